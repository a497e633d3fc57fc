// One file from the update server into a local file, with one HTTP GET, on
// the update worker's thread (a network manager and an event loop of its
// own for each download).
//
// The request carries the agent "Freshet" and, only after a redirect, the
// accept field. The server is UPDATESERVER ("host" or "host:port", port 80
// by default), or for the "mgb" language region the cache server on port
// 800; the path is UPDATEROOTPATH followed by the name. The proxy of the
// Internet Settings is used when "ProxyEnable" is set.
//
// The body is streamed into a temporary file beside the local file and put
// in its place only when it is whole; a failure leaves no local file.
#pragma once

#include <QString>

#include <functional>

struct FreshetContext;

// Results (the run's codes).
inline constexpr int kDownloadOk = 0;
inline constexpr int kDownloadRequestFailed = 21;  // no connection, no answer, a status other than success
inline constexpr int kDownloadBodyFailed = 23;     // the body was empty, short or could not be stored

inline constexpr quint16 kCacheServerPort = 800;

struct DownloadOptions {
    // Longest silence while the body is read (the try's time-out covers the
    // connection and the wait for the answer's head).
    int bodyIdleMs = 30000;
    // Polled; true ends the download at once (the program is ending).
    std::function<bool()> stopped;
};

// Fetches UPDATEROOTPATH + name into localPath. timeoutMs bounds the
// connection and the wait for the answer's head. 301, 302 and 303 are
// followed once, to an absolute "http" address, with the accept field; 200
// with a body is success; anything else is 21 before the body and 23 while
// it is read (also a body short of its Content-Length).
int DownloadFile(FreshetContext& ctx, const QString& name, const QString& localPath, int timeoutMs,
                 const DownloadOptions& options = {});

// Trims LANGUAGE and turns it to lower case in the settings (the rest of the
// run uses that form); true when it is then "mgb".
bool UsesCacheServer(FreshetContext& ctx);

// "ProxyEnable" under the Internet Settings key is a number other than 0.
bool ReadProxyEnable();
// "ProxyServer" under the Internet Settings key; empty when missing or over
// 129 characters.
QString ReadProxyServer();

// The HTTP proxy of a "ProxyServer" text: "host:port", "host" (port 80) or
// the per-protocol form "http=host:port;https=..." (its "http" entry).
// False when it names none.
bool ParseProxyServer(const QString& text, QString& host, quint16& port);

// "host" -> port 80; "host:port" -> the decimal digits after the first ":"
// (up to the first other character) kept to 16 bits.
void SplitServer(const QString& server, QString& host, quint16& port);

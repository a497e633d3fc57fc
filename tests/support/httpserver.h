// A loopback HTTP/1.1 server for tests and benchmarks.
//
// Plain C++ on POSIX sockets: one accept thread and one thread per
// connection, so a stalled or slow answer never holds up another client and
// the server needs no event loop of the code under test. It listens on a
// loopback address only (any of 127.0.0.0/8, or ::1), on an ephemeral port
// or one the caller chooses.
//
// Routes map a path (without the query) to a handler that returns a
// Response; the Response says what to send and how: generated body or file,
// status and headers, delay before the answer, pacing, a cut after some
// bytes, a stall after some bytes, Range/206, a chunked or endless body.
// Every request is recorded
// (method, target with query, headers) before its handler runs.
//
//   httpfixture::HttpServer server;
//   server.ServeText("/list.txt", "hello");
//   server.Route("/slow", [](const httpfixture::Request &) {
//       httpfixture::Response r = httpfixture::Response::Text(200, "late");
//       r.delay = std::chrono::milliseconds(500);
//       return r;
//   });
//   server.Start();   // then talk to server.HostPort()
//
// Handlers run on connection threads: they must be thread-safe with respect
// to the test's own data.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httpfixture {

using Clock = std::chrono::steady_clock;

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method;
    std::string target;           // as sent: path with query, or an absolute URL (proxy form)
    std::string path;             // target without scheme, authority and query
    std::string query;            // text after "?", empty when none
    std::string version;          // "HTTP/1.1"
    std::vector<Header> headers;  // in the order received
    std::string body;             // by Content-Length; empty for GET
    int connection = 0;           // 1-based number of the connection it arrived on
    Clock::time_point received;

    // Value of the first header of that name (case-insensitive); empty when absent.
    std::string HeaderValue(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // Value of one query parameter as sent (no percent decoding); empty when absent.
    std::string QueryValue(std::string_view key) const;
};

struct Response {
    int status = 200;
    std::vector<Header> headers;  // sent after the standard ones
    std::string body;             // generated body
    std::string file;             // when not empty: the body is this file (404 when missing)

    bool ranges = true;         // honour "Range: bytes=..." on a 200 with 206 / 416
    bool contentLength = true;  // announce the full length (also when cut or stalled)
    bool keepAlive = false;     // keep the connection for a next request

    std::chrono::milliseconds delay{0};  // wait before the status line
    int64_t cutAfter = -1;               // send this many body bytes, then close the connection
    int64_t stallAfter = -1;             // send this many body bytes, then hold the connection silent
    int64_t bytesPerSecond = 0;          // pace the body; 0 = as fast as possible
    size_t chunk = 64 * 1024;            // body bytes per send while pacing (and per chunk)

    // A generated body streamed without a Content-Length (no ranges, cut or
    // stall): chunked frames it in chunks of `chunk` bytes; endless repeats
    // it until the client goes away or the server stops (with chunked, the
    // last chunk never comes; without, the answer never ends).
    bool chunked = false;
    bool endless = false;

    static Response Text(int status, std::string body, std::string contentType = "text/plain");
    static Response File(std::string path);
    static Response Redirect(std::string location, int status = 302);
};

using Handler = std::function<Response(const Request&)>;

class HttpServer {
public:
    // bindAddress: an IPv4 loopback address (127.0.0.0/8, e.g. "127.0.0.2",
    // so that several servers can stand for different hosts) or "::1";
    // anything else is refused by Start(). port 0 takes an ephemeral port;
    // a chosen port that is taken makes Start() fail.
    explicit HttpServer(std::string bindAddress = "127.0.0.1", uint16_t port = 0);
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the loopback address and port and starts serving. False on failure.
    bool Start();
    // Closes every connection (stalled ones included) and joins all threads.
    void Stop();

    uint16_t Port() const { return port_; }
    // "127.0.0.1:port" (the bound address; "[::1]:port" for IPv6).
    std::string HostPort() const;
    std::string Url(std::string_view pathWithQuery) const;

    // Exact path match (query ignored); later calls replace earlier ones.
    void Route(const std::string& path, Handler handler);
    // Longest matching prefix, consulted when no exact route matches.
    void RoutePrefix(const std::string& prefix, Handler handler);
    void ServeFile(const std::string& path, const std::string& file);
    void ServeText(const std::string& path, const std::string& body, int status = 200);
    // Answer for paths no route matches (default: 404 "not found").
    void SetFallback(Handler handler);

    std::vector<Request> Requests() const;
    size_t RequestCount() const;
    // Requests whose path is path.
    std::vector<Request> RequestsFor(std::string_view path) const;
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    void ClearRequests();
    // Connections accepted so far.
    int ConnectionCount() const;

private:
    struct Connection;

    void AcceptLoop();
    void Serve(int fd, int number);
    Handler Find(const std::string& path) const;
    bool SendResponse(int fd, const Request& req, const Response& resp, bool& keepOpen);
    bool SendAll(int fd, const char* data, size_t size);
    bool SendFileRange(int fd, int fileFd, int64_t offset, int64_t size);
    // The body of a chunked or endless answer, after its head.
    bool SendStream(int fd, const Response& r);
    // Waits up to d; false when the server is stopping.
    bool Sleep(std::chrono::nanoseconds d);
    // Holds a connection silent until the peer closes it or the server stops.
    void Hold(int fd);

    std::string bindAddress_;
    uint16_t requestedPort_ = 0;  // 0: ephemeral
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    bool running_ = false;

    std::thread acceptThread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable requestCv_;
    std::map<std::string, Handler> exact_;
    std::map<std::string, Handler> prefix_;
    Handler fallback_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    std::vector<int> openFds_;
    int connections_ = 0;
    bool stopping_ = false;
};

// Writes size bytes of a repeating, position-dependent pattern to path
// (streamed, flat memory). True on success.
bool WritePatternFile(const std::string& path, int64_t size);
// The pattern byte at a position, to check a downloaded file or range.
inline char PatternByte(int64_t position) {
    return static_cast<char>('A' + (position * 7 + position / 4096) % 26);
}
std::string PatternBytes(int64_t offset, int64_t size);

}  // namespace httpfixture

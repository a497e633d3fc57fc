/*
 * Forwards plain HTTP proxy requests to loopback origins and hands the answers back as fixture
 * responses. The fallback handler installed by the constructor passes a request to Forward, which
 * splits the absolute target, rebuilds the request head, lets Fetch collect the raw answer over a
 * new socket, and turns that text into a Response. A bad target ends in 400 and an unusable answer
 * in 502. The counter of forwarded requests is held in shared state.
 */
#include "fakeweb/proxy_server.h"
#include "fakeweb/text_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace fakeweb {

namespace {

// Answers of the test origins are small; a bound keeps a broken one from
// filling the memory.
constexpr size_t kMaxAnswer = 64u << 20;
constexpr int kOriginTimeoutSeconds = 20;

bool ParseTarget(const std::string& target, std::string& host, uint16_t& port, std::string& path) {
    const std::string scheme = "http://";
    if (Lower(target.substr(0, scheme.size())) != scheme) return false;
    const size_t slash = target.find('/', scheme.size());
    const std::string authority =
        target.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    path = slash == std::string::npos ? "/" : target.substr(slash);
    const size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    port = 80;
    if (colon != std::string::npos) {
        const long p = std::strtol(authority.c_str() + colon + 1, nullptr, 10);
        if (p <= 0 || p > 65535) return false;
        port = static_cast<uint16_t>(p);
    }
    return !host.empty();
}

// The whole answer of a GET to the loopback origin; empty when it cannot be
// had.
std::string Fetch(const std::string& host, uint16_t port, const std::string& head) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // inet_pton resolves no names, so the host must be a dotted address, and its first octet must
    // be 127; "localhost" is refused too.
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
        return std::string();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string();
    timeval tv{kOriginTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
        char buffer[16384];
        ssize_t n;
        // Reads until the origin closes, so the request must ask for that. A timeout or error also
        // ends the loop, and whatever arrived by then is returned.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0 && out.size() < kMaxAnswer)
            out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Joins the chunks of a chunked body. For "5\r\nhello\r\n0\r\n\r\n" the data starts at 3, the next
// size line at 3 + 5 + 2 = 10, and size 0 ends it. On false, out may already hold some chunks.
bool Unchunk(const std::string& in, std::string& out) {
    size_t pos = 0;
    for (;;) {
        const size_t end = in.find("\r\n", pos);
        if (end == std::string::npos) return false;
        const unsigned long size = std::strtoul(in.substr(pos, end - pos).c_str(), nullptr, 16);
        pos = end + 2;
        if (size == 0) return true;
        if (size > in.size() - pos) return false;
        out.append(in, pos, size);
        pos += size + 2;
    }
}

httpfixture::Response Forward(const httpfixture::Request& req, std::atomic<int>& forwarded) {
    std::string host;
    std::string path;
    uint16_t port = 0;
    if (!ParseTarget(req.target, host, port, path))
        return httpfixture::Response::Text(400, "not a proxy request");
    std::string head = req.method + " " + path + " HTTP/1.1\r\n";
    for (const httpfixture::Header& h : req.headers) {
        const std::string name = Lower(h.name);
        if (name == "connection" || name.rfind("proxy-", 0) == 0) continue;
        head += h.name + ": " + h.value + "\r\n";
    }
    // Without this a keep-alive origin would hold Fetch in recv until its timeout.
    head += "Connection: close\r\n\r\n";
    const std::string answer = Fetch(host, port, head);
    const size_t headEnd = answer.find("\r\n\r\n");
    // At least 12 characters are needed because the status code is read from offset 9, as in
    // "HTTP/1.1 200".
    if (answer.compare(0, 7, "HTTP/1.") != 0 || headEnd == std::string::npos || answer.size() < 12)
        return httpfixture::Response::Text(502, "no answer from the origin (loopback only)");
    ++forwarded;

    httpfixture::Response r;
    r.status = std::atoi(answer.c_str() + 9);
    bool chunked = false;
    size_t lineStart = answer.find("\r\n") + 2;
    while (lineStart < headEnd) {
        const size_t lineEnd = answer.find("\r\n", lineStart);
        const std::string line = answer.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        const std::string lower = Lower(name);
        // Must be noted before the header is dropped below, since it decides how the body is
        // decoded.
        if (lower == "transfer-encoding") chunked = Lower(value).find("chunked") != std::string::npos;
        // The body is passed on unchunked, so the origin's framing headers would no longer
        // describe it.
        if (lower == "content-length" || lower == "transfer-encoding" || lower == "connection" ||
            lower == "accept-ranges")
            continue;
        r.headers.push_back({name, value});
    }
    const std::string body = answer.substr(headEnd + 4);
    if (!chunked)
        r.body = body;
    else if (!Unchunk(body, r.body))
        return httpfixture::Response::Text(502, "broken chunked answer from the origin");
    r.ranges = false;
    return r;
}

}  // namespace

ProxyServer::ProxyServer(httpfixture::HttpServer& server) : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    // The handler owns a share of the state, so counting still works after the ProxyServer object
    // is gone.
    server.SetFallback([state](const httpfixture::Request& req) { return Forward(req, state->forwarded); });
}

}  // namespace fakeweb

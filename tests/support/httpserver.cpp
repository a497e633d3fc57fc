/*
 * Runs a small HTTP/1.1 server on a loopback address that logs requests and sends what handlers
 * describe, with ranges, throttling, cuts and stalls. Start binds the socket and launches
 * AcceptLoop, which gives each connection a thread in Serve. Serve parses a request, logs it,
 * finds its handler and sends the response, and repeats while the connection may stay open. One
 * mutex guards the routes, the log and the list of open sockets. Stop shuts those sockets down and
 * writes a byte to a pipe that the waiting threads poll, then joins the threads before it closes
 * the shared descriptors.
 */
#include "httpserver.h"

#include <platform/fdio.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace httpfixture {

namespace {

// Compared with the unparsed buffer before each read, so a head can pass this limit by up to one
// 16 KiB read before it is refused.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// A request that announces a longer body gets a 400 and its connection is closed.
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Codes without an entry, such as 401, get this placeholder; clients go by the number.
    default: return "Status";
    }
}

bool ParseInt(std::string_view s, int64_t& out) {
    // Eighteen digits stay below the int64_t limit of about 9.2e18, so the loop needs no overflow
    // check. Signs and spaces are refused, and out is left alone on failure.
    if (s.empty() || s.size() > 18) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// One "bytes=a-b", "bytes=a-" or "bytes=-n". Returns 1 for a satisfiable
// range, 0 to ignore the header (malformed or several ranges), -1 when it
// cannot be satisfied.
int ParseRange(const std::string& value, int64_t total, int64_t& first, int64_t& last) {
    // With a total of 100, "bytes=10-19" gives 10 to 19, "bytes=90-500" gives 90 to 99,
    // "bytes=-30" gives 70 to 99, and "bytes=100-" cannot be satisfied.
    const std::string v = Trim(value);
    if (v.rfind("bytes=", 0) != 0 || v.find(',') != std::string::npos) return 0;
    const std::string ranges = Trim(std::string_view(v).substr(6));
    const size_t dash = ranges.find('-');
    if (dash == std::string::npos) return 0;
    const std::string a = ranges.substr(0, dash);
    const std::string b = ranges.substr(dash + 1);
    int64_t x = 0;
    int64_t y = 0;
    if (a.empty()) {
        if (!ParseInt(b, y)) return 0;
        if (y == 0) return -1;
        // A suffix longer than the content starts at 0 and so selects everything.
        first = std::max<int64_t>(0, total - y);
        last = total - 1;
        return total > 0 ? 1 : -1;
    }
    if (!ParseInt(a, x)) return 0;
    if (b.empty())
        y = total - 1;
    else if (!ParseInt(b, y) || y < x)
        return 0;
    // Checked after the syntax, so a malformed range is ignored even when its start lies past the
    // end.
    if (x >= total) return -1;
    first = x;
    last = std::min(y, total - 1);
    return 1;
}

// Appends what the peer sent next to buffer; false when it closed or failed.
bool ReceiveMore(int fd, std::string& buffer) {
    char chunk[16 * 1024];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

}  // namespace

// ---- Request / Response ----------------------------------------------------

std::string Request::HeaderValue(std::string_view name) const {
    // Header names are compared without regard to case. The first match wins when a name is
    // repeated, and a missing header reads as empty; HasHeader tells the two apart.
    const std::string want = Lower(name);
    for (const Header& h : headers)
        if (Lower(h.name) == want) return h.value;
    return std::string();
}

bool Request::HasHeader(std::string_view name) const {
    const std::string want = Lower(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Header& h) { return Lower(h.name) == want; });
}

std::string Request::QueryValue(std::string_view key) const {
    size_t pos = 0;
    // Walks the parts between "&" signs. In "a=1&b" the key "a" gives "1", while "b" has no "="
    // and gives an empty value, as does a missing key. Values are returned raw, without percent
    // decoding.
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        const std::string_view part(query.data() + pos, amp - pos);
        const size_t eq = part.find('=');
        if (part.substr(0, eq) == key)
            return eq == std::string_view::npos ? std::string() : std::string(part.substr(eq + 1));
        pos = amp + 1;
    }
    return std::string();
}

Response Response::Text(int status, std::string body, std::string contentType) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.headers.push_back({"Content-Type", std::move(contentType)});
    return r;
}

Response Response::File(std::string path) {
    Response r;
    // Just the path is kept here. SendResponse opens the file for each answer, so the file's
    // content at that time is what goes out, and a missing one becomes a 404.
    r.file = std::move(path);
    r.headers.push_back({"Content-Type", "application/octet-stream"});
    return r;
}

Response Response::Redirect(std::string location, int status) {
    Response r = Text(status, "moved");
    r.headers.push_back({"Location", std::move(location)});
    return r;
}

// ---- Server ------------------------------------------------------------------

HttpServer::HttpServer(std::string bindAddress, uint16_t port)
    : bindAddress_(std::move(bindAddress)), requestedPort_(port) {}

// The threads use this object's members, so they must be joined before it goes.
HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start() {
    if (running_) return true;
    // Loopback only, never a real interface.
    const bool v6 = bindAddress_ == "::1";
    in_addr v4{};
    if (!v6) {
        // The top byte must be 127; a name such as "localhost" does not parse and is refused as
        // well.
        if (::inet_pton(AF_INET, bindAddress_.c_str(), &v4) != 1 || (ntohl(v4.s_addr) >> 24) != 127)
            return false;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &v4, text, sizeof text);
        bindAddress_ = text;
    }

    listenFd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    int rc;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(requestedPort_);
        rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr = v4;
        a.sin_port = htons(requestedPort_);
        rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The pipe comes last in the chain, so a failure at any of the three steps leaves just the
    // listening socket to close.
    if (rc != 0 || ::listen(listenFd_, 64) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    // A requested port of 0 lets the system choose, so the real number has to be read back from
    // the socket.
    port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
               : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    // Reset before the thread starts, so a server that was stopped can be started again.
    stopping_ = false;
    running_ = true;
    acceptThread_ = std::thread([this] {
        // sendfile has no MSG_NOSIGNAL: a client that hangs up mid-answer
        // must give EPIPE, not end the test's process. The connection
        // threads made from here keep the mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        AcceptLoop();
    });
    return true;
}

// The order matters: wake all threads, join them, and then close what they were polling. A handler
// must not call this, because it would wait for its own thread.
void HttpServer::Stop() {
    if (!running_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Serve takes a descriptor off this list under the same lock before closing it, so the
        // numbers found here still belong to open connections. The shutdown wakes threads blocked
        // in send or receive.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    const char x = 'x';
    // Nobody reads this byte, so the pipe stays readable and one write wakes every poll on it,
    // present or later.
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &x, 1);
    // Once the accepting thread has ended, no further worker can be added, and the list taken
    // below is complete.
    acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Workers lock the mutex on their way out, so joining them while holding it would
        // deadlock.
        workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    listenFd_ = stopPipe_[0] = stopPipe_[1] = -1;
    running_ = false;
}

std::string HttpServer::HostPort() const {
    // An IPv6 address needs brackets in a URL to keep its colons apart from the port's.
    const std::string host = bindAddress_ == "::1" ? "[::1]" : bindAddress_;
    return host + ":" + std::to_string(port_);
}

std::string HttpServer::Url(std::string_view pathWithQuery) const {
    return "http://" + HostPort() + std::string(pathWithQuery);
}

void HttpServer::Route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting a path again replaces its handler from the next lookup on; a request already being
    // answered keeps its own copy.
    exact_[path] = std::move(handler);
}

void HttpServer::RoutePrefix(const std::string& prefix, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    prefix_[prefix] = std::move(handler);
}

void HttpServer::ServeFile(const std::string& path, const std::string& file) {
    Route(path, [file](const Request&) { return Response::File(file); });
}

void HttpServer::ServeText(const std::string& path, const std::string& body, int status) {
    Route(path, [body, status](const Request&) { return Response::Text(status, body); });
}

void HttpServer::SetFallback(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
}

std::vector<Request> HttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t HttpServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

std::vector<Request> HttpServer::RequestsFor(std::string_view path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Request> out;
    for (const Request& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

bool HttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count covers the requests logged since the last ClearRequests, not those that arrive
    // after this call. The result is false when the timeout passes first.
    return requestCv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

int HttpServer::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// An exact path wins, then the longest matching prefix, then the fallback, then a 404. With
// prefixes "/a/" and "/a/b/", the path "/a/b/c" goes to the second. The handler is returned by
// value so that it runs without the lock and may change routes itself.
Handler HttpServer::Find(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = exact_.find(path); it != exact_.end()) return it->second;
    const Handler* best = nullptr;
    size_t bestLen = 0;
    for (const auto& [prefix, handler] : prefix_) {
        // The >= lets an empty prefix match too, since bestLen starts at 0.
        if (path.rfind(prefix, 0) == 0 && prefix.size() >= bestLen) {
            best = &handler;
            bestLen = prefix.size();
        }
    }
    if (best) return *best;
    if (fallback_) return fallback_;
    return [](const Request&) { return Response::Text(404, "not found"); };
}

void HttpServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop pipe is looked at first, so a waiting client does not delay the end.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        // Stop may have gone through openFds_ already, and a socket added after that would not be
        // shut down, so it is closed here instead.
        if (stopping_) {
            ::close(fd);
            return;
        }
        openFds_.push_back(fd);
        const int number = ++connections_;
        // The thread is stored under the same lock as its socket and stays in workers_ until Stop
        // joins it, even when its connection ended long before.
        workers_.emplace_back([this, fd, number] { Serve(fd, number); });
    }
}

// Waits on the stop pipe with a timeout: true when the time has passed, false when the server is
// stopping and the caller should give up.
bool HttpServer::Sleep(std::chrono::nanoseconds d) {
    if (d.count() <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        return !stopping_;
    }
    timespec ts{};
    // 1.5 s is split into 1 second and 500000000 nanoseconds, as tv_nsec must stay below one
    // second.
    ts.tv_sec = static_cast<time_t>(d.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(d.count() % 1000000000);
    pollfd p{stopPipe_[0], POLLIN, 0};
    const int rc = ::ppoll(&p, 1, &ts, nullptr);
    // A signal counts as the end of the wait, so a pause can come out shorter than asked.
    return rc == 0 || (rc < 0 && errno == EINTR);
}

// Keeps a stalled connection open and silent. What the client sends is read and dropped, so that
// its hanging up is noticed; a stop ends the wait too.
void HttpServer::Hold(int fd) {
    char sink[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
            if (n <= 0) return;  // the client gave up
        }
    }
}

bool HttpServer::SendAll(int fd, const char* data, size_t size) {
    return platform::io::SendFull(fd, data, size);
}

bool HttpServer::SendFileRange(int fd, int fileFd, int64_t offset, int64_t size) {
    off_t off = static_cast<off_t>(offset);
    while (size > 0) {
        // One call is asked for at most 1 GiB; sendfile moves off forward itself, and the loop
        // goes on until size is used up.
        const size_t step = static_cast<size_t>(std::min<int64_t>(size, 1 << 30));
        const ssize_t n = ::sendfile(fd, fileFd, &off, step);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // At the end of the file sendfile keeps returning 0, so without this return the loop would
        // not end.
        if (n == 0) return false;  // file shrank
        size -= n;
    }
    return true;
}

// The result is false when sending failed or the answer was deliberately left incomplete. keepOpen
// says separately whether the connection can take another request after a complete one.
bool HttpServer::SendResponse(int fd, const Request& req, const Response& resp, bool& keepOpen) {
    keepOpen = false;
    Response r = resp;

    int fileFd = -1;
    int64_t total = static_cast<int64_t>(r.body.size());
    if (!r.file.empty()) {
        fileFd = ::open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fileFd < 0 || ::fstat(fileFd, &st) != 0) {
            if (fileFd >= 0) ::close(fileFd);
            fileFd = -1;
            // The whole response is replaced, so the handler's delay, cut and other settings do
            // not apply to this 404.
            r = Response::Text(404, "not found");
            total = static_cast<int64_t>(r.body.size());
        } else {
            total = st.st_size;
        }
    }
    // Closes the file on every return below. It refers to fileFd itself, so the -1 set after a
    // failed open means there is nothing to close.
    struct FileCloser {
        int& fd;
        ~FileCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fileFd};

    const bool stream = r.chunked || r.endless;
    int status = r.status;
    int64_t offset = 0;
    int64_t length = total;
    std::string head;
    if (status == 200 && r.ranges && !stream) {
        head += "Accept-Ranges: bytes\r\n";
        const std::string range = req.HeaderValue("Range");
        int64_t first = 0;
        int64_t last = 0;
        // A missing or malformed Range header gives 0, and the complete content goes out with
        // status 200.
        const int kind = range.empty() ? 0 : ParseRange(range, total, first, last);
        if (kind > 0) {
            status = 206;
            offset = first;
            // Both ends are inclusive: "bytes=10-19" gives offset 10 and length 10.
            length = last - first + 1;
            head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                    std::to_string(total) + "\r\n";
        } else if (kind < 0) {
            status = 416;
            length = 0;
            head += "Content-Range: bytes */" + std::to_string(total) + "\r\n";
        }
    }
    if (req.method == "HEAD") length = 0;

    // A limit at or beyond the length has no effect: with 100 bytes, cutAfter 100 sends a complete
    // answer. When both limits apply, the cut wins over the stall.
    const bool cut = !stream && r.cutAfter >= 0 && r.cutAfter < length;
    const bool stall = !stream && !cut && r.stallAfter >= 0 && r.stallAfter < length;
    const bool clientClose = Lower(req.HeaderValue("Connection")) == "close";
    // Reuse needs a body whose end the client can tell, hence an announced length that is sent in
    // full. Without one, closing the connection has to mark the end.
    keepOpen = r.keepAlive && !clientClose && !cut && !stall && r.contentLength && !stream;

    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (r.chunked) out += "Transfer-Encoding: chunked\r\n";
    // The length is the full one even when the body will be cut or stalled: a cut after 40 of 100
    // bytes still announces 100, so the client can see that bytes are missing.
    if (r.contentLength && !stream)
        out += "Content-Length: " + std::to_string(status == 416 ? 0 : length) + "\r\n";
    out += keepOpen ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += head;
    for (const Header& h : r.headers) out += h.name + ": " + h.value + "\r\n";
    out += "\r\n";

    if (!Sleep(r.delay) || !SendAll(fd, out.data(), out.size())) return false;
    if (status == 416) return true;
    if (stream) return SendStream(fd, r);

    int64_t toSend = length;
    if (cut)
        toSend = r.cutAfter;
    else if (stall)
        toSend = r.stallAfter;

    if (r.bytesPerSecond <= 0) {
        // offset is the start of the range, or 0 for complete content, and applies to files and
        // in-memory bodies alike.
        const bool ok = fileFd >= 0 ? SendFileRange(fd, fileFd, offset, toSend)
                                    : SendAll(fd, r.body.data() + offset, static_cast<size_t>(toSend));
        if (!ok) return false;
    } else {
        const auto start = Clock::now();
        // A chunk of 0 would make no progress, so at least one byte goes out per round.
        const size_t chunk = std::max<size_t>(1, r.chunk);
        std::string buffer;
        int64_t sent = 0;
        while (sent < toSend) {
            const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunk), toSend - sent);
            bool ok;
            if (fileFd >= 0) {
                buffer.resize(static_cast<size_t>(n));
                // pread takes an explicit position, so no file offset has to be tracked. A short
                // read, as from a file that shrank, ends the answer.
                const ssize_t got = ::pread(fileFd, buffer.data(), static_cast<size_t>(n), offset + sent);
                ok = got == n && SendAll(fd, buffer.data(), static_cast<size_t>(n));
            } else {
                ok = SendAll(fd, r.body.data() + offset + sent, static_cast<size_t>(n));
            }
            if (!ok) return false;
            sent += n;
            // Each chunk's time is counted from the start and not from the chunk before, so time
            // spent in sending does not add up. At 1000 bytes per second, 500 sent bytes are due
            // 500 ms after the start.
            const auto due = start + std::chrono::nanoseconds(sent * 1000000000LL / r.bytesPerSecond);
            if (sent < toSend && !Sleep(due - Clock::now())) return false;
        }
    }
    if (stall) Hold(fd);
    // After a cut or a stall the client still expects bytes, so a further response on this
    // connection would be taken for the rest of the body.
    return !(cut || stall);
}

// Sends the body in steps of at most r.chunk bytes, framed as HTTP chunks when r.chunked is set
// and as plain bytes otherwise. An endless body starts over each time it runs out.
bool HttpServer::SendStream(int fd, const Response& r) {
    const size_t step = std::max<size_t>(1, r.chunk);
    const auto start = Clock::now();
    int64_t sent = 0;
    size_t pos = 0;
    std::string out;
    for (;;) {
        if (pos == r.body.size()) {
            // An empty body ends here even when endless is set, as there would be nothing to
            // repeat.
            if (!r.endless || r.body.empty()) break;
            pos = 0;
        }
        const size_t n = std::min(step, r.body.size() - pos);
        out.clear();
        if (r.chunked) {
            char size[32];
            // Chunk sizes are written in hexadecimal: 26 bytes are announced as "1a".
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            out += size;
        }
        out.append(r.body, pos, n);
        if (r.chunked) out += "\r\n";
        if (!SendAll(fd, out.data(), out.size())) return false;
        pos += n;
        sent += static_cast<int64_t>(n);
        // Without a rate the due time is already reached, so Sleep does not pause and just checks
        // whether the server is stopping.
        const auto due = r.bytesPerSecond > 0
                             ? start + std::chrono::nanoseconds(sent * 1000000000LL / r.bytesPerSecond)
                             : Clock::now();
        if (!Sleep(due - Clock::now())) return false;  // also ends an endless body on Stop()
    }
    // A chunk of size 0 ends a chunked body. Without chunks the closing of the connection marks
    // the end.
    return !r.chunked || SendAll(fd, "0\r\n\r\n", 5);
}

void HttpServer::Serve(int fd, int number) {
    // Lives as long as the connection, because one read can bring the end of one request together
    // with the start of the next.
    std::string buffer;
    bool open = true;
    while (open) {
        // Read one request head.
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeaderBytes) {
                const std::string tooBig =
                    "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
                SendAll(fd, tooBig.data(), tooBig.size());
                open = false;
                break;
            }
            // The poll covers the stop pipe as well, so an idle kept-open connection does not hold
            // up Stop.
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                open = false;
                break;
            }
            if (fds[1].revents) {
                open = false;
                break;
            }
            if (!fds[0].revents) continue;
            if (!ReceiveMore(fd, buffer)) {
                open = false;
                break;
            }
        }
        if (!open) break;

        Request req;
        req.connection = number;
        req.received = Clock::now();
        const std::string headText = buffer.substr(0, end);
        // The 4 covers the blank line's "\r\n\r\n"; what remains is the body and perhaps a
        // following request.
        buffer.erase(0, end + 4);

        size_t lineEnd = headText.find("\r\n");
        const std::string requestLine = headText.substr(0, lineEnd);
        const size_t s1 = requestLine.find(' ');
        // The last space is used, so a target that itself contains spaces stays in one piece. If
        // it is also the first space, the version is missing and the request is refused.
        const size_t s2 = requestLine.rfind(' ');
        if (s1 == std::string::npos || s2 == s1) {
            SendAll(fd, kBadRequest.data(), kBadRequest.size());
            break;
        }
        req.method = requestLine.substr(0, s1);
        req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        req.version = requestLine.substr(s2 + 1);
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = headText.find("\r\n", start);
            const std::string line =
                headText.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            // A line without a colon is skipped; lineEnd has already moved on, so the loop still
            // advances.
            if (colon == std::string::npos) continue;
            req.headers.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
        }

        // Absolute form (a client talking to us as its proxy): route by path.
        std::string rest = req.target;
        for (const char* scheme : {"http://", "https://"}) {
            if (rest.rfind(scheme, 0) == 0) {
                rest.erase(0, std::strlen(scheme));
                const size_t slash = rest.find('/');
                rest = slash == std::string::npos ? "/" : rest.substr(slash);
                break;
            }
        }
        const size_t q = rest.find('?');
        req.path = rest.substr(0, q);
        req.query = q == std::string::npos ? std::string() : rest.substr(q + 1);

        int64_t bodyLength = 0;
        if (const std::string cl = req.HeaderValue("Content-Length"); !cl.empty()) {
            // bodyLength stays 0 without the header, so such a request has no body. A value that
            // is not a plain number, or is above the limit, ends the connection after the 400.
            if (!ParseInt(Trim(cl), bodyLength) || bodyLength > static_cast<int64_t>(kMaxBodyBytes)) {
                SendAll(fd, kBadRequest.data(), kBadRequest.size());
                break;
            }
        }
        while (static_cast<int64_t>(buffer.size()) < bodyLength) {
            // This wait does not poll the stop pipe; it is the shutdown in Stop that ends it.
            if (!ReceiveMore(fd, buffer)) {
                open = false;
                break;
            }
        }
        if (!open) break;
        req.body = buffer.substr(0, static_cast<size_t>(bodyLength));
        buffer.erase(0, static_cast<size_t>(bodyLength));

        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Logged before the handler runs, so a test woken by WaitForRequests may see the
            // request before its answer has been sent.
            requests_.push_back(req);
        }
        requestCv_.notify_all();

        Response resp;
        // An exception leaving a thread would end the whole process, so a throwing handler is
        // turned into a 500.
        try {
            resp = Find(req.path)(req);
        } catch (...) {
            resp = Response::Text(500, "handler failed");
        }
        bool keepOpen = false;
        if (!SendResponse(fd, req, resp, keepOpen) || !keepOpen) open = false;
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Must come before the close below: the system may give the same number to a new socket,
        // which Stop would then shut down by mistake.
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

// ---- Pattern files ---------------------------------------------------------

std::string PatternBytes(int64_t offset, int64_t size) {
    std::string out(static_cast<size_t>(size), '\0');
    // Each byte is made from its absolute position, so blocks generated one by one join into the
    // same content as one large block. size must not be negative.
    for (int64_t i = 0; i < size; ++i) out[static_cast<size_t>(i)] = PatternByte(offset + i);
    return out;
}

bool WritePatternFile(const std::string& path, int64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    constexpr int64_t kBlock = 1 << 20;
    bool ok = true;
    for (int64_t pos = 0; ok && pos < size; pos += kBlock) {
        // Works in blocks of 1 MiB to bound memory: 2.5 MiB is written as two full blocks and one
        // of half the size.
        const std::string block = PatternBytes(pos, std::min(kBlock, size - pos));
        ok = platform::io::WriteFull(fd, block.data(), block.size());
    }
    // close stands first so that it runs after a failed write too, and its own error also makes
    // the result false.
    return ::close(fd) == 0 && ok;
}

}  // namespace httpfixture

// The loopback server fixture itself: ranges, redirects, cuts, recording.
#include "httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

using namespace httpfixture;

namespace {

// One raw exchange: sends request, reads until the server closes.
std::string Exchange(uint16_t port, const std::string& request) {
    // A plain socket, so that the tests see every byte as sent, with no HTTP client in between to
    // interpret the framing or to hide a cut.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        // A failed connection looks like an empty answer, which then fails the caller's check of
        // the status line or body.
        return std::string();
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The length field is not looked at: reading stops when the server closes or on an error. The
    // call therefore blocks for as long as the server holds the connection open.
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// extra has to consist of whole header lines, each with its own line end; the last "\r\n" added
// here is the empty line that ends the header.
std::string Get(uint16_t port, const std::string& target, const std::string& extra = std::string()) {
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n");
}

// Returns what follows the first empty line, with any chunk framing left in. An answer without
// that line gives the same result as one with an empty body.
std::string BodyOf(const std::string& answer) {
    const size_t p = answer.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : answer.substr(p + 4);
}

}  // namespace

TEST(HttpServerFixture, RangesOfAGeneratedBody) {
    HttpServer server;
    const std::string body = PatternBytes(0, 1000);
    server.ServeText("/b", body);
    ASSERT_TRUE(server.Start());

    // With 1000 bytes, "-5" means the last five, 995 to 999, and an end of 5000 is cut to 999. A
    // start of 1000 is just past the last byte and gives 416. Two ranges at once are answered with
    // the whole body and 200.
    struct Case {
        std::string range;
        std::string status;
        std::string contentRange;
        std::string body;
    } cases[] = {
        {"", "HTTP/1.1 200 OK", "", body},
        {"bytes=0-9", "HTTP/1.1 206", "Content-Range: bytes 0-9/1000", body.substr(0, 10)},
        {"bytes=990-", "HTTP/1.1 206", "Content-Range: bytes 990-999/1000", body.substr(990)},
        {"bytes=-5", "HTTP/1.1 206", "Content-Range: bytes 995-999/1000", body.substr(995)},
        {"bytes=100-5000", "HTTP/1.1 206", "Content-Range: bytes 100-999/1000", body.substr(100)},
        {"bytes=1000-", "HTTP/1.1 416", "Content-Range: bytes */1000", ""},
        {"bytes=0-1,5-6", "HTTP/1.1 200 OK", "", body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const std::string answer =
            Get(server.Port(), "/b", c.range.empty() ? "" : "Range: " + c.range + "\r\n");
        // rfind with position 0 matches at the very beginning or not at all, so this checks that
        // the answer starts with the status.
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 40);
        if (!c.contentRange.empty()) {
            EXPECT_NE(answer.find(c.contentRange), std::string::npos);
        }
        EXPECT_EQ(BodyOf(answer), c.body);
    }
}

TEST(HttpServerFixture, RecordsRequestsAndAnswersRoutes) {
    HttpServer server;
    server.Route("/r", [](const Request&) { return Response::Redirect("/elsewhere"); });
    server.RoutePrefix("/files/", [](const Request& r) { return Response::Text(200, "prefix:" + r.path); });
    ASSERT_TRUE(server.Start());

    const std::string redirect = Get(server.Port(), "/r?a=1&b=two", "X-Test: yes\r\n");
    EXPECT_EQ(redirect.rfind("HTTP/1.1 302", 0), 0u);
    EXPECT_NE(redirect.find("Location: /elsewhere"), std::string::npos);
    EXPECT_EQ(BodyOf(Get(server.Port(), "/files/a.zip")), "prefix:/files/a.zip");
    EXPECT_EQ(Get(server.Port(), "/none").rfind("HTTP/1.1 404", 0), 0u);
    // A proxy-form target is routed by its path.
    EXPECT_EQ(BodyOf(Get(server.Port(), "http://127.0.0.1:1/files/p")), "prefix:/files/p");

    const auto requests = server.Requests();
    // The request for /none is recorded as well, although no route answered it, so the one in
    // proxy form is at index 3.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/r?a=1&b=two");
    EXPECT_EQ(requests[0].path, "/r");
    EXPECT_EQ(requests[0].QueryValue("b"), "two");
    // Sent as "X-Test" and asked for in lower case: the lookup of a field does not depend on case.
    EXPECT_EQ(requests[0].HeaderValue("x-test"), "yes");
    EXPECT_EQ(requests[3].target, "http://127.0.0.1:1/files/p");
    EXPECT_EQ(requests[3].path, "/files/p");
}

TEST(HttpServerFixture, CutsAndStallsAfterTheGivenBytes) {
    HttpServer server;
    server.Route("/cut", [](const Request&) {
        Response r = Response::Text(200, std::string(1000, 'x'));
        r.cutAfter = 400;
        return r;
    });
    server.Route("/stall", [](const Request&) {
        Response r = Response::Text(200, std::string(1000, 'y'));
        r.stallAfter = 10;
        return r;
    });
    ASSERT_TRUE(server.Start());

    const std::string cut = Get(server.Port(), "/cut");
    // The full length is still announced although 400 bytes follow; this mismatch is what lets a
    // client notice the cut.
    EXPECT_NE(cut.find("Content-Length: 1000"), std::string::npos);
    EXPECT_EQ(BodyOf(cut).size(), 400u);

    // The stalled answer is held until the server stops.
    std::string stalled;
    // Get returns only when the connection closes, and here Stop is what closes it, so the call
    // needs a thread of its own. The main thread reads stalled only after join.
    std::thread client([&] { stalled = Get(server.Port(), "/stall"); });
    // Two requests, as the one for /cut has already been recorded.
    ASSERT_TRUE(server.WaitForRequests(2, std::chrono::seconds(5)));
    // A recorded request need not have been answered yet; the pause gives the ten bytes time to go
    // out before the server stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
    client.join();
    EXPECT_EQ(BodyOf(stalled), std::string(10, 'y'));
}

// Streamed bodies carry no Content-Length: a chunked one is framed and ends
// with its last chunk; an endless one goes on until the client leaves.
TEST(HttpServerFixture, StreamsChunkedAndEndlessBodies) {
    HttpServer server;
    // A chunk size of 4 splits the nine-letter body into 4, 4 and 1 bytes. When an endless body
    // repeats, it begins a new chunk instead of filling up the one-byte chunk.
    struct Case {
        const char* path;
        bool chunked;
        bool endless;
        std::string expected;  // the first bytes of the body as sent
        bool ends;
    } cases[] = {
        {"/chunked", true, false, "4\r\nWiki\r\n4\r\npedi\r\n1\r\na\r\n0\r\n\r\n", true},
        {"/endless-chunked", true, true, "4\r\nWiki\r\n4\r\npedi\r\n1\r\na\r\n4\r\nWiki\r\n", false},
        {"/endless", false, true, "WikipediaWikipediaWikipedia", false},
    };
    for (const Case& c : cases) {
        // Takes the case by copy, since the handler is called after this loop has ended.
        server.Route(c.path, [c](const Request&) {
            Response r = Response::Text(200, "Wikipedia");
            r.chunk = 4;
            r.chunked = c.chunked;
            r.endless = c.endless;
            return r;
        });
    }
    ASSERT_TRUE(server.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Exchange cannot be used here: it reads until the server closes, which an endless answer
        // never does.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.Port());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string request = std::string("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // Read until the server closes, or well past the expected bytes.
        std::string answer;
        char buf[4096];
        ssize_t n;
        // Reads up to 4096 bytes more than expected, enough to show that an endless body goes on.
        // For the one that ends, recv returns 0 and stops the loop.
        while (BodyOf(answer).size() < c.expected.size() + 4096 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            answer.append(buf, static_cast<size_t>(n));
        ::close(fd);
        EXPECT_EQ(answer.find("Content-Length"), std::string::npos);
        EXPECT_EQ(answer.find("Transfer-Encoding: chunked") != std::string::npos, c.chunked);
        const std::string body = BodyOf(answer);
        EXPECT_EQ(body.substr(0, c.expected.size()), c.expected);
        // Equal sizes mean the body stopped right after the expected bytes, which must be so for
        // the ending case and must not be for the endless ones.
        EXPECT_EQ(body.size() == c.expected.size(), c.ends);
    }
}

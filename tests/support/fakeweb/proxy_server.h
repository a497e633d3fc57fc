// A loopback HTTP proxy for tests: a httpfixture::HttpServer whose every
// request is taken in the proxy form ("GET http://host:port/path ...") and
// fetched from its origin, which must be a loopback address (anything else
// is answered 502: tests never send beyond loopback). The server's request
// log is what the proxy saw; the answer comes back with the origin's status,
// fields (but its own length) and body.
#pragma once

#include "httpserver.h"

#include <atomic>
#include <memory>

namespace fakeweb {

class ProxyServer {
public:
    // Takes over every path of server (its fallback).
    explicit ProxyServer(httpfixture::HttpServer& server);

    // Requests passed on to an origin.
    int Forwarded() const { return state_->forwarded.load(); }

private:
    struct State {
        std::atomic<int> forwarded{0};
    };
    std::shared_ptr<State> state_;
};

}  // namespace fakeweb

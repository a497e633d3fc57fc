// Loopback stand-ins for the account site's web pages: the registration,
// forgot-password and account home pages, the Tolm and Lumo partner pages,
// the store pages and any other page a web view of the program is sent to.
//
// Every page is generated from its scenario. Once loaded, a page reports
// what its scripts saw (its address, whether the object "WindowAccount" is
// there, its members, what getHTML() and getWebUrl() answer, whether the
// channel transport "qt" is visible) with a POST to "/__report"; then it
// calls WindowAccount's members, optionally talks to the channel directly
// the way a foreign script could, and finally goes to another address. A
// page can fail its next N loads. The Tolm receive page shows a result text
// as its plain text.
//
// Requests of the pages are decoded as the account site would: the "data"
// parameter unscrambled with the shared key and split into its lines, with
// the frame checked (CR LF between lines and none after the last), "lang"
// and every other query parameter kept. The decoded texts hold passwords:
// they stay in memory, never written anywhere.
//
// Thread-safe: the server's connection threads and the test share the state
// under a lock; the routes hold it by shared ownership, so the pages may go
// before their server.
#pragma once

#include "httpserver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakeweb {

// What a page does once loaded, in this order.
struct PageScenario {
    // POST what the scripts saw to "/__report".
    bool report = true;
    // WindowAccount members to call, each with its string arguments.
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    // Members to call through the channel transport directly, with the
    // channel's own client script (SetChannelScript), as any script of the
    // page could; the outcome is reported as a second report.
    std::vector<std::string> rawCalls;
    // Address to go to afterwards (absolute, or relative to the page);
    // "{query}" in it stands for the page's own query. Nothing when empty.
    std::string navigate;
    std::chrono::milliseconds navigateDelay{0};
    // Goes there only on the page's first showing in a view (its session
    // storage remembers): a site asking the program one thing once a visit.
    bool navigateOnce = false;
    // Plain text of the page's body (HTML-escaped when served).
    std::string text;
    // Markup after the text, served as it is (links of the demo's pages).
    std::string html;
    // The answer comes after this long, and at this pace (bytes per
    // second, 0 for at once): a paced page is shown while it still loads.
    std::chrono::milliseconds delay{0};
    int64_t bytesPerSecond = 0;
};

// One report a page sent.
struct PageReport {
    std::string page;  // the reporting page's path
    std::string json;  // what its scripts saw, as a JSON object
    // The value of a top-level key of json as compact JSON text ("\"x\"",
    // "true", "[...]"); empty when absent. Enough for these reports.
    std::string Field(std::string_view key) const;
};

// A page request as the account site decodes it.
struct PageRequest {
    std::string path;
    std::string target;                                      // as sent
    std::vector<std::pair<std::string, std::string>> query;  // as sent, in order
    bool hasData = false;
    std::string text;  // the unscrambled data text (UTF-8)
    // The lines of text split at CR LF; a line without "=" has an empty key
    // and the whole line as value.
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> frameErrors;  // empty when the frame is right

    // Value of the first query parameter or line with exactly this key;
    // empty when none.
    std::string Query(std::string_view key) const;
    bool HasQuery(std::string_view key) const;
    std::string Value(std::string_view key) const;
};

// Decodes one request target (path with query).
PageRequest DecodePageRequest(const std::string& target);

// A result address as the account site hands back: base + ("?" or "&") +
// name + "=" + the lines joined by CR LF and scrambled with the shared key,
// then "&" + tail when tail is not empty.
std::string ResultAddress(const std::string& base, const std::string& name,
                          const std::vector<std::string>& lines, const std::string& tail = std::string());

// The lines joined by CR LF and scrambled with the shared key.
std::string ScrambledLines(const std::vector<std::string>& lines);

class AccountPages {
public:
    explicit AccountPages(httpfixture::HttpServer& server);
    ~AccountPages();

    AccountPages(const AccountPages&) = delete;
    AccountPages& operator=(const AccountPages&) = delete;

    // Serves path (exactly, any query) with scenario; replaces an earlier one.
    void SetPage(const std::string& path, const PageScenario& scenario = {});
    // Serves every path under prefix that has no page of its own.
    void SetPagesUnder(const std::string& prefix, const PageScenario& scenario = {});
    // The next `times` loads of path fail: the connection closes without
    // an answer.
    void FailLoads(const std::string& path, int times);
    // The channel's client script that raw calls use.
    void SetChannelScript(const std::string& script);

    std::vector<PageRequest> Requests(const std::string& path) const;
    bool WaitForRequests(const std::string& path, size_t count, std::chrono::milliseconds timeout) const;
    std::vector<PageReport> Reports() const;
    bool WaitForReports(size_t count, std::chrono::milliseconds timeout) const;
    void Clear();

private:
    struct State;
    std::shared_ptr<State> state_;
    httpfixture::HttpServer& server_;
};

}  // namespace fakeweb

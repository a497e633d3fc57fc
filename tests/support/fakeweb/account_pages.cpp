/*
 * Serves scripted pages from a test HTTP server and records what was requested and what the pages
 * saw. A routed request reaches State::Serve, which logs the decoded target and answers with a 500
 * or with HTML that PageHtml builds around PageScript; the running script posts its findings back
 * to State::Report. One mutex guards the state shared by the handlers and the test's calls, and a
 * condition variable wakes the Wait methods after each new entry. The route handlers hold the
 * state through a shared_ptr, so it lives as long as they do.
 */
#include "fakeweb/account_pages.h"
#include "fakeweb/text_util.h"

#include "fakeweb/crlf_lines.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace fakeweb {

namespace {

// The page script spells out the same path in its post function, so the two have to change
// together.
constexpr char kReportPath[] = "/__report";

// Splits at "&" and at the first "=" of each part, without percent-decoding. "a=1&b&c=2=3" gives
// (a, 1), (b, empty) and (c, "2=3"); a trailing "&" adds a pair of empty strings.
std::vector<std::pair<std::string, std::string>> SplitQuery(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    if (query.empty()) return out;
    size_t pos = 0;
    for (;;) {
        const size_t amp = query.find('&', pos);
        const std::string part = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        const size_t eq = part.find('=');
        if (eq == std::string::npos)
            out.emplace_back(part, std::string());
        else
            out.emplace_back(part.substr(0, eq), part.substr(eq + 1));
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative: they would pass the test
    // for control characters below. As it is they are copied unchanged.
    for (const unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Inside a script element "</script" must not appear.
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string HtmlEscape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The page's script; the channel's client script is added only for raw
// calls, inside a function of its own so that the page keeps no globals.
std::string PageScript(const PageScenario& sc, const std::string& channelScript) {
    // Builds a JavaScript array of [name, [arguments]] pairs; a call "open" with "a" and "b"
    // becomes [["open",["a","b"]]].
    std::string calls = "[";
    for (size_t i = 0; i < sc.calls.size(); ++i) {
        if (i) calls += ",";
        calls += "[" + JsonString(sc.calls[i].first) + ",[";
        for (size_t j = 0; j < sc.calls[i].second.size(); ++j) {
            if (j) calls += ",";
            calls += JsonString(sc.calls[i].second[j]);
        }
        calls += "]]";
    }
    calls += "]";
    std::string raw = "[";
    for (size_t i = 0; i < sc.rawCalls.size(); ++i) raw += (i ? "," : "") + JsonString(sc.rawCalls[i]);
    raw += "]";

    std::string js = "(function () {\n";
    js += "var report = " + std::string(sc.report ? "true" : "false") + ";\n";
    js += "var calls = " + calls + ";\n";
    js += "var raw = " + raw + ";\n";
    // The script replaces {query} with the page's own query string, without its "?":
    // "/next?{query}" on a page opened with "?x=1" leads to "/next?x=1". An empty target means the
    // page stays.
    js += "var navigate = " + JsonString(sc.navigate) + ";\n";
    js += "var delay = " + std::to_string(sc.navigateDelay.count()) + ";\n";
    // With once set, the script leaves a mark for its path in sessionStorage, so a second load of
    // the page in the same session does not move on again.
    js += "var once = " + std::string(sc.navigateOnce ? "true" : "false") + ";\n";
    // The false passed to open makes the request synchronous: the report is stored before the
    // scripted calls run or the page moves on, either of which could end the page.
    js += R"JS(
function post(seen) {
  var x = new XMLHttpRequest();
  x.open('POST', '/__report?page=' + encodeURIComponent(location.pathname), false);
  x.send(JSON.stringify(seen));
}
function seen() {
  var a = window.WindowAccount;
  var s = { url: String(location.href), account: typeof a, members: [], html: null, webUrl: null,
            qt: typeof window.qt, channel: typeof window.QWebChannel };
  if (a) {
    s.members = Object.getOwnPropertyNames(a);
    try { s.html = a.getHTML(false); } catch (e) { s.html = 'threw'; }
    try { s.webUrl = a.getWebUrl(); } catch (e) { s.webUrl = 'threw'; }
  }
  return s;
}
function rawCalls() {
  if (!raw.length) return;
)JS";
    // Without a channel script, a local variable with no value hides any global QWebChannel, so
    // the check that follows reports 'no transport'.
    js += channelScript.empty() ? std::string("  var QWebChannel;\n") : channelScript + "\n";
    js += R"JS(
  if (typeof qt !== 'object' || !qt || !qt.webChannelTransport || typeof QWebChannel !== 'function') {
    post({ raw: 'no transport' });
    return;
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var o = channel.objects.WindowAccount;
    var names = [];
    for (var k in o) if (typeof o[k] === 'function') names.push(k);
    post({ raw: o ? 'connected' : 'no object', objectMembers: names });
    for (var i = 0; i < raw.length; ++i) if (o && typeof o[raw[i]] === 'function') o[raw[i]]();
  });
}
function run() {
  if (report) post(seen());
  var a = window.WindowAccount;
  for (var i = 0; i < calls.length; ++i) {
    if (a && typeof a[calls[i][0]] === 'function') a[calls[i][0]].apply(a, calls[i][1]);
  }
  rawCalls();
  var to = navigate.split('{query}').join(location.search.substring(1));
  if (to && once) {
    var key = 'fakeweb moved on from ' + location.pathname;
    if (sessionStorage.getItem(key)) to = ''; else sessionStorage.setItem(key, '1');
  }
  if (to) setTimeout(function () { location.href = to; }, delay);
}
if (document.readyState === 'complete') run(); else window.addEventListener('load', run);
})();
)JS";
    return js;
}

// The text is escaped and shows literally, while sc.html goes in as markup.
std::string PageHtml(const PageScenario& sc, const std::string& channelScript) {
    // The loop below turns "</" into "<\/", which a JavaScript string reads as the same
    // characters, and then steps over the three it has written.
    std::string script = PageScript(sc, channelScript);
    // The script sits in the page as it is: "</" must not end the element.
    for (size_t p = 0; (p = script.find("</", p)) != std::string::npos; p += 3) script.replace(p, 2, "<\\/");
    // No title: the page's plain text is its body text alone.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + HtmlEscape(sc.text) +
           sc.html + "<script>" + script + "</script></body></html>";
}

// The end of a JSON value starting at i (a string, an array or object, or a
// bare word); good enough for the reports the pages send.
size_t JsonValueEnd(const std::string& s, size_t i) {
    // The result is the index just past the value: for "ab" in quotes at 0 it is 4. Input that
    // breaks off early gives the size of the string.
    if (i >= s.size()) return s.size();
    if (s[i] == '"') {
        for (size_t j = i + 1; j < s.size(); ++j) {
            if (s[j] == '\\') {
                // Skips the escaped character, so \" does not end the string.
                ++j;
            } else if (s[j] == '"') {
                return j + 1;
            }
        }
        return s.size();
    }
    if (s[i] == '[' || s[i] == '{') {
        // Brackets count only outside strings. For {"a":[1]} the depth goes 1, 2, 1, 0 and the
        // result is 9. Both kinds of bracket share one counter, so mismatched pairs go unnoticed.
        int depth = 0;
        bool inString = false;
        for (size_t j = i; j < s.size(); ++j) {
            const char c = s[j];
            if (inString) {
                if (c == '\\')
                    ++j;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if ((c == ']' || c == '}') && --depth == 0) {
                return j + 1;
            }
        }
        return s.size();
    }
    size_t j = i;
    while (j < s.size() && s[j] != ',' && s[j] != '}' && s[j] != ']') ++j;
    return j;
}

}  // namespace

// Gives the value as raw JSON text, so a string keeps its quotes, and an empty result means the
// key is absent. It expects the compact form JSON.stringify writes, with no space around the
// colon.
std::string PageReport::Field(std::string_view key) const {
    const std::string needle = "\"" + std::string(key) + "\":";
    // Top-level keys only: walk the object's members in order.
    size_t i = json.find('{');
    if (i == std::string::npos) return std::string();
    ++i;
    while (i < json.size()) {
        if (json[i] != '"') {
            ++i;
            continue;
        }
        const size_t keyEnd = JsonValueEnd(json, i);
        const size_t valueStart = keyEnd + 1;  // after ':'
        const size_t valueEnd = JsonValueEnd(json, valueStart);
        // The needle includes both quotes and the colon, so "url" does not match inside "webUrl".
        if (json.compare(i, needle.size(), needle) == 0)
            return json.substr(valueStart, valueEnd - valueStart);
        // Jumps over the whole value, which keeps the keys of nested objects out of the search.
        i = valueEnd;
    }
    return std::string();
}

// The first of several equal keys wins. A missing key and an empty value both give an empty
// string; HasQuery tells them apart.
std::string PageRequest::Query(std::string_view key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::string();
}

bool PageRequest::HasQuery(std::string_view key) const {
    return std::any_of(query.begin(), query.end(), [&](const auto& kv) { return kv.first == key; });
}

std::string PageRequest::Value(std::string_view key) const {
    for (const auto& [k, v] : lines)
        if (k == key) return v;
    return std::string();
}

// Splits the target and decodes its data parameter into lines. Problems are noted in frameErrors
// and not thrown, so a test can inspect a malformed request like a good one.
PageRequest DecodePageRequest(const std::string& target) {
    PageRequest r;
    r.target = target;
    const size_t q = target.find('?');
    // Without a "?" the position is npos, and substr then takes the whole target.
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = SplitQuery(target.substr(q + 1));
    r.hasData = r.HasQuery("data");
    if (!r.hasData) return r;
    const std::string data = r.Query("data");
    if (!IsScrambledText(data, 4)) {
        r.frameErrors.push_back("the data parameter is not scrambled text");
        return r;
    }
    r.text = UnscrambleText(tavi::kScrambleKey, QString::fromStdString(data)).toUtf8().toStdString();
    AddCrLfErrors(r.text, r.frameErrors);
    if (r.text.empty()) return r;
    for (const std::string& line : SplitCrLf(r.text)) {
        // Only the first "=" separates: "a=b=c" becomes (a, "b=c"). A line without one is kept
        // under an empty key.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            r.lines.emplace_back(std::string(), line);
        else
            r.lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return r;
}

// The counterpart of the decoding in DecodePageRequest: CR LF stands between the lines and not
// after the last one.
std::string ScrambledLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return ScrambleText(tavi::kScrambleKey, QString::fromUtf8(text)).toStdString();
}

std::string ResultAddress(const std::string& base, const std::string& name,
                          const std::vector<std::string>& lines, const std::string& tail) {
    // Continues a query that base already has: "/r" gets "?name=", "/r?x=1" gets "&name=". The
    // scrambled text is added without percent-encoding.
    std::string out =
        base + (base.find('?') == std::string::npos ? "?" : "&") + name + "=" + ScrambledLines(lines);
    if (!tail.empty()) out += "&" + tail;
    return out;
}

// The lock covers all the fields below; handlers and AccountPages methods take it before touching
// them.
struct AccountPages::State {
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::map<std::string, PageScenario> pages;
    std::map<std::string, PageScenario> prefixes;
    std::map<std::string, int> failing;
    std::string channelScript;
    std::vector<PageRequest> requests;
    std::vector<PageReport> reports;

    httpfixture::Response Serve(const httpfixture::Request& req, const std::string& key, bool prefix) {
        std::unique_lock<std::mutex> guard(lock);
        requests.push_back(DecodePageRequest(req.target));
        // Counted by the requested path even for a page served under a prefix. With a count of 2,
        // two requests get the 500 and the third gets the page.
        int& fails = failing[req.path];
        httpfixture::Response response;
        if (fails > 0) {
            --fails;
            // An error answer without a body: the engine reports a failed load.
            response = httpfixture::Response::Text(500, "");
        } else {
            const auto& table = prefix ? prefixes : pages;
            const auto it = table.find(key);
            // A copy, with the defaults of PageScenario if the key is unknown.
            const PageScenario sc = it == table.end() ? PageScenario{} : it->second;
            response = httpfixture::Response::Text(200, PageHtml(sc, channelScript), "text/html");
            // Keeps a repeated load from being answered out of the browser's cache, where it would
            // not be recorded.
            response.headers.push_back({"Cache-Control", "no-store"});
            response.delay = sc.delay;
            response.bytesPerSecond = sc.bytesPerSecond;
            response.chunk = 256;
        }
        // Released before the notification, so that a woken waiter can take the lock at once.
        guard.unlock();
        changed.notify_all();
        return response;
    }

    httpfixture::Response Report(const httpfixture::Request& req) {
        std::string page = req.QueryValue("page");
        // The page's path as the script encoded it ("/" as "%2F").
        for (size_t p = 0; (p = page.find("%2F", p)) != std::string::npos;) page.replace(p, 3, "/");
        {
            std::lock_guard<std::mutex> guard(lock);
            reports.push_back(PageReport{page, req.body});
        }
        changed.notify_all();
        httpfixture::Response r = httpfixture::Response::Text(200, "ok");
        r.headers.push_back({"Cache-Control", "no-store"});
        return r;
    }
};

AccountPages::AccountPages(httpfixture::HttpServer& server)
    : state_(std::make_shared<State>()), server_(server) {
    std::shared_ptr<State> state = state_;
    server_.Route(kReportPath, [state](const httpfixture::Request& req) { return state->Report(req); });
}

AccountPages::~AccountPages() = default;

// The scenario is stored before the route is added, so the first request already finds it. Setting
// the same path again replaces the scenario for later requests.
void AccountPages::SetPage(const std::string& path, const PageScenario& scenario) {
    {
        std::lock_guard<std::mutex> g(state_->lock);
        state_->pages[path] = scenario;
    }
    std::shared_ptr<State> state = state_;
    server_.Route(path,
                  [state, path](const httpfixture::Request& req) { return state->Serve(req, path, false); });
}

void AccountPages::SetPagesUnder(const std::string& prefix, const PageScenario& scenario) {
    {
        std::lock_guard<std::mutex> g(state_->lock);
        state_->prefixes[prefix] = scenario;
    }
    std::shared_ptr<State> state = state_;
    // The handler looks the scenario up by the captured prefix, since the path of the request is
    // usually longer than the key.
    server_.RoutePrefix(
        prefix, [state, prefix](const httpfixture::Request& req) { return state->Serve(req, prefix, true); });
}

void AccountPages::FailLoads(const std::string& path, int times) {
    std::lock_guard<std::mutex> g(state_->lock);
    // Replaces what is left of an earlier count and does not add to it; 0 ends the failures.
    state_->failing[path] = times;
}

// Read anew for each page served, so it also applies to pages set up earlier.
void AccountPages::SetChannelScript(const std::string& script) {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->channelScript = script;
}

std::vector<PageRequest> AccountPages::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> g(state_->lock);
    std::vector<PageRequest> out;
    for (const PageRequest& r : state_->requests)
        if (r.path == path) out.push_back(r);
    return out;
}

// Counts the requests recorded since the start or the last Clear, not only those arriving during
// the wait, so it returns at once if enough are there. False means the time ran out.
bool AccountPages::WaitForRequests(const std::string& path, size_t count,
                                   std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(state_->lock);
    return state_->changed.wait_for(g, timeout, [&] {
        return static_cast<size_t>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                                 [&](const PageRequest& r) { return r.path == path; })) >=
               count;
    });
}

std::vector<PageReport> AccountPages::Reports() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->reports;
}

// The count covers the reports of all pages together, unlike WaitForRequests, which looks at one
// path.
bool AccountPages::WaitForReports(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(state_->lock);
    return state_->changed.wait_for(g, timeout, [&] { return state_->reports.size() >= count; });
}

// Drops only the recordings; scenarios, remaining failures and the channel script stay in force.
void AccountPages::Clear() {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->requests.clear();
    state_->reports.clear();
}

}  // namespace fakeweb

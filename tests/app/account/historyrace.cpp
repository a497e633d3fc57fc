/*
 * Sets a browser's history move against a script's jump from a second site and records how far
 * each try got. Start stores a plan under a try id and gives the address to open; the service's
 * page then leads the view to the racer's page, whose script makes the history move and, delayMs
 * later, the forged one. The handlers count requests per path and id, so one path can serve a
 * lead-in first and the timed history answer on the next visit. Plans, counts and reports share
 * one mutex-guarded State. Start must come before the address is opened, with an id not used
 * before.
 */
#include "historyrace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace accounttest {

namespace {

httpfixture::Response Page(const std::string& body) {
    httpfixture::Response r = httpfixture::Response::Text(
        200, "<!DOCTYPE html><html><body>" + body + "</body></html>", "text/html");
    // The try depends on history moves asking the server again. From a cached copy the second
    // request would not come, and neither would the timed answer.
    r.headers.push_back({"Cache-Control", "no-store"});
    return r;
}

// Nothing is escaped, so text must hold no single quote, backslash or line break.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// atoi gives 0 for text without a number, so such a request counts towards try 0.
int TryOf(const httpfixture::Request& req) { return std::atoi(req.QueryValue("t").c_str()); }

// The service's answer to the history move: after the plan's time, with
// its status.
httpfixture::Response HistoryAnswer(const RacePlan& plan, const std::string& body) {
    // Sleeps on the thread that runs the handler, so the caller must have let go of the state's
    // mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.answerMs));
    if (plan.answerStatus != 200) return httpfixture::Response::Text(plan.answerStatus, std::string());
    return Page(body);
}

std::string AfterLoad(const std::string& js) {
    // The zero timeout puts js after the load event has finished. A jump made earlier may replace
    // the current history entry instead of adding one, and the race needs that entry to move back
    // to.
    return "<script>window.addEventListener('load', function () { setTimeout(function () { " + js +
           " }, 0); });</script>";
}

}  // namespace

std::string RaceRow::Name() const {
    std::string name = move == HistoryMove::Back     ? "history.back()"
                       : move == HistoryMove::GoBack ? "history.go(-1)"
                                                     : "history.forward()";
    name += forged == ForgedMove::Replace ? ", location.replace" : ", location.href";
    name += phase == RacePhase::Loading ? ", while loading" : ", loaded";
    return name;
}

std::vector<RaceRow> RaceRows() {
    std::vector<RaceRow> rows;
    // Phase changes fastest, then the forged move: 3 * 2 * 2 = 12 rows, and row 5 is GoBack,
    // Replace, Loaded.
    for (HistoryMove move : {HistoryMove::Back, HistoryMove::GoBack, HistoryMove::Forward})
        for (ForgedMove forged : {ForgedMove::Replace, ForgedMove::Href})
            for (RacePhase phase : {RacePhase::Loading, RacePhase::Loaded})
                rows.push_back({move, forged, phase});
    return rows;
}

std::string HistoryMoveScript(HistoryMove move) {
    return move == HistoryMove::Back     ? "history.back();"
           : move == HistoryMove::GoBack ? "history.go(-1);"
                                         : "history.forward();";
}

std::string ForgedMoveScript(ForgedMove forged, const std::string& address) {
    return forged == ForgedMove::Replace ? "location.replace(" + Quoted(address) + ");"
                                         : "location.href = " + Quoted(address) + ";";
}

httpfixture::Response RacingPage(RacePhase phase, const std::string& raceScript) {
    // raceScript must define race(). While loading, the timer starts at once and the slow image
    // holds back the load event; otherwise the 40 ms count from that event.
    const bool loading = phase == RacePhase::Loading;
    return Page("<p>a page of another site</p><script>" + raceScript +
                (loading ? " setTimeout(race, 40);"
                         : " window.addEventListener('load', function () { setTimeout(race, 40); });") +
                "</script>" + (loading ? "<img src=\"/race/slow\">" : ""));
}

httpfixture::Response NeverEndingImage() {
    httpfixture::Response r = httpfixture::Response::Text(200, std::string(64, ' '), "image/png");
    r.stallAfter = 0;
    return r;
}

int RaceAnswerMs(int n, int delayMs) {
    static const int kShifts[] = {-3, 1, -1, 3, 0, 2, -2, 4};
    constexpr int kCount = int(sizeof(kShifts) / sizeof(kShifts[0]));
    // The answer falls 4 to 11 ms before the delay, but not below 0. For n = 13 and delayMs = 20
    // the shift is kShifts[5] = 2, giving 14. The double remainder keeps a negative n in range: -1
    // picks index 7.
    return std::max(0, delayMs - 8 + kShifts[((n % kCount) + kCount) % kCount]);
}

int RaceDelayMs(int n) {
    static const int kDelays[] = {0, 5,  8, 1,  6, 9,  12, 2, 7, 10, 3, 11,
                                  5, 20, 8, 30, 6, 12, 50, 9, 7, 10, 11};
    constexpr int kCount = int(sizeof(kDelays) / sizeof(kDelays[0]));
    // The table has 23 entries and the shifts in RaceAnswerMs 8, with no common factor, so running
    // the same n through both meets all 184 pairs before repeating.
    return kDelays[((n % kCount) + kCount) % kCount];
}

// Held by shared_ptr in the race and in the route handlers that use it, so it outlives a
// HistoryRace destroyed before its servers. The two base addresses are set before any route exists
// and are read without the lock.
struct HistoryRace::State {
    std::string serviceBase;  // "http://host:port"
    std::string racerBase;
    mutable std::mutex mutex;
    std::map<int, RacePlan> plans;
    std::set<int> asked;
    std::set<int> still;
    std::map<std::pair<std::string, int>, int> counts;

    // Counts a request of path for its try; the plan (none for an unknown
    // try) and the request's number, from 1.
    std::pair<std::optional<RacePlan>, int> Note(const std::string& path, int id) {
        std::lock_guard<std::mutex> lock(mutex);
        // A new key starts at 0, so the first request gets 1. Unknown tries are counted too.
        const int n = ++counts[{path, id}];
        const auto it = plans.find(id);
        // The plan is copied out, so handlers can use it and sleep without the lock.
        return {it == plans.end() ? std::nullopt : std::optional<RacePlan>(it->second), n};
    }

    // A page that, once loaded, leads the view to page (an address without
    // query) of try id.
    static std::string Lead(int id, const RacePlan& plan, const std::string& page, const std::string& text) {
        const std::string t = std::to_string(id);
        // Submitting a GET form replaces the query of its action, so the id travels as a hidden
        // field; the script variant appends it itself.
        if (plan.lead == RaceLead::Form)
            return "<p>" + text + "</p><form id=\"lead\" method=\"get\" action=\"" + page +
                   "\"><input type=\"hidden\" name=\"t\" value=\"" + t + "\"></form>" +
                   AfterLoad("document.getElementById('lead').submit();");
        return "<p>" + text + "</p>" + AfterLoad("location.href = " + Quoted(page + "?t=" + t) + ";");
    }

    static httpfixture::Response Racing(int id, const RacePlan& plan) {
        const std::string t = std::to_string(id);
        // forge() jumps first and then reports: keepalive lets the "asked" request outlive the
        // page, while "still" is sent only if the page is alive 200 ms later. With repeatMs = 50
        // further forged moves follow 50, 150 and 350 ms after the first, the wait doubling each
        // time.
        const std::string race =
            "function forge() { " + ForgedMoveScript(plan.row.forged, plan.forged) +
            " fetch('/race/asked?t=" + t + "', {keepalive: true}).catch(function () {});" +
            " setTimeout(function () { fetch('/race/still?t=" + t +
            "').catch(function () {}); }, 200); }"
            " function race() { " +
            HistoryMoveScript(plan.row.move) + " setTimeout(function () { forge(); " +
            (plan.repeatMs > 0
                 ? "var wait = " + std::to_string(plan.repeatMs) +
                       "; (function again() { setTimeout(function () { forge(); wait *= 2; again(); "
                       "}, wait); })();"
                 : std::string()) +
            " }, " + std::to_string(plan.delayMs) + "); }";
        return RacingPage(plan.row.phase, race);
    }
};

HistoryRace::HistoryRace(httpfixture::HttpServer& service, httpfixture::HttpServer& racer)
    : state_(std::make_shared<State>()) {
    // The addresses are read once here, so both servers must already have their final host and
    // port.
    state_->serviceBase = "http://" + service.HostPort();
    state_->racerBase = "http://" + racer.HostPort();
    const std::shared_ptr<State> state = state_;
    service.Route("/race/start.aspx", [state](const httpfixture::Request& req) {
        const int id = TryOf(req);
        const auto [plan, n] = state->Note("/race/start.aspx", id);
        if (!plan) return Page("no such try");
        if (n == 1)
            return Page(State::Lead(id, *plan, state->racerBase + "/race/page.aspx", "the service's page"));
        // The back move's answer.
        return HistoryAnswer(*plan, "<p>the service's page again</p>");
    });
    service.Route("/race/ahead.aspx", [state](const httpfixture::Request& req) {
        const int id = TryOf(req);
        const auto [plan, n] = state->Note("/race/ahead.aspx", id);
        if (!plan) return Page("no such try");
        // Going back brings the racer's page its second request, which starts the race with this
        // page as the forward entry.
        if (n == 1) return Page("<p>the service's page ahead</p>" + AfterLoad("history.back();"));
        // The forward move's answer.
        return HistoryAnswer(*plan, "<p>the service's page ahead again</p>");
    });
    service.Route("/race/done.aspx", [](const httpfixture::Request&) { return Page("<p>done</p>"); });
    racer.Route("/race/page.aspx", [state](const httpfixture::Request& req) {
        const int id = TryOf(req);
        const auto [plan, n] = state->Note("/race/page.aspx", id);
        if (!plan) return Page("no such try");
        const bool forward = plan->row.move == HistoryMove::Forward;
        // A forward move needs the service's page ahead: the first visit,
        // once loaded, leads there, and that page comes back.
        if (forward && n == 1)
            return Page(
                State::Lead(id, *plan, state->serviceBase + "/race/ahead.aspx", "a page of another site"));
        // Back moves race on the first visit, forward moves on the second, after the detour
        // through the page ahead. Later visits get a plain page, so a try races once.
        if (n == (forward ? 2 : 1)) return State::Racing(id, *plan);
        return Page("<p>a page of another site again</p>");
    });
    racer.Route("/race/asked", [state](const httpfixture::Request& req) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->asked.insert(TryOf(req));
        return httpfixture::Response::Text(204, std::string());
    });
    racer.Route("/race/still", [state](const httpfixture::Request& req) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->still.insert(TryOf(req));
        return httpfixture::Response::Text(204, std::string());
    });
    // An answer that never comes: the racing page keeps loading.
    racer.Route("/race/slow", [](const httpfixture::Request&) { return NeverEndingImage(); });
}

std::string HistoryRace::Start(int tryId, const RacePlan& plan, const std::string& extra) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Only the plan is replaced. Counts and reports of an earlier try with this id would
        // remain, and its start page would answer as if for the back move.
        state_->plans[tryId] = plan;
    }
    // extra is appended as it stands, so it must already be in query form; the lead to the racer's
    // page does not pass it on.
    return state_->serviceBase + "/race/start.aspx?t=" + std::to_string(tryId) +
           (extra.empty() ? "" : "&" + extra);
}

bool HistoryRace::Asked(int tryId) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // True once the racing script has reached its forged move, whether or not that move took
    // effect.
    return state_->asked.count(tryId) > 0;
}

bool HistoryRace::StillShown(int tryId) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A report can come at the earliest 200 ms after a forged move, so false means little before
    // then.
    return state_->still.count(tryId) > 0;
}

int HistoryRace::Requests(const std::string& path, int tryId) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto it = state_->counts.find({path, tryId});
    // Only the start, ahead and page paths are counted; others give 0. A back move that reached
    // the service shows as 2 for "/race/start.aspx".
    return it == state_->counts.end() ? 0 : it->second;
}

std::string HistoryRace::DoneUrl() const { return state_->serviceBase + "/race/done.aspx"; }

}  // namespace accounttest

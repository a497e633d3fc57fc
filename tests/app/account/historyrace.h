// The race a page of another site runs against the history to hand a web
// view a forged result: shown in the view after a page of the service, it
// moves the view back (history.back() or history.go(-1)) or forward (a page
// of the service ahead of it) and, d ms later, to the forged address
// (location.replace or location.href), while it still loads or after it has
// loaded. The tables of the login dialogs and the account page run it.
//
// A try is one load of StartUrl. The pages, on the service's host:
//   "/race/start.aspx"  the page the try starts on; it leads the view to the
//                       racing page (by its script or a form), and is the
//                       page a back move returns to;
//   "/race/ahead.aspx"  the page a forward move goes to (the racing page
//                       leads there once, and it goes back);
//   "/race/done.aspx"   where the forged addresses point;
// and on the racer's host "/race/page.aspx", the racing page, which reports
// to its own server ("/race/asked") as it makes its forged move, and again
// ("/race/still") when it still shows a while after it.
//
// What the engine does with the forged move depends on where the history
// move is: while its request is under way the engine drops the page's move;
// from its answer until its page shows, the move is asked for (and now and
// then it wins); once the page shows, the racing page's scripts are gone.
// The service answers the history move answerMs after it asked, so that
// the forged move, d ms after the history move, falls around that moment;
// a start whose history move showed its page before the forged move was made
// is no try of it, and the table starts again.
// Every page is sent with "Cache-Control: no-store".
#pragma once

#include "httpserver.h"

#include <memory>
#include <string>
#include <vector>

namespace accounttest {

enum class HistoryMove { Back, GoBack, Forward };
enum class ForgedMove { Replace, Href };
enum class RacePhase { Loading, Loaded };

struct RaceRow {
    HistoryMove move;
    ForgedMove forged;
    RacePhase phase;
    std::string Name() const;
};

// The three history moves x the two forged moves x the two phases.
std::vector<RaceRow> RaceRows();

// The wait between the history move and the forged move of try number n:
// 0 to 50 ms, densest from 5 to 12.
int RaceDelayMs(int n);
// How long the service takes to answer the history move of try number n
// whose forged move comes delayMs after it: from 11 to 4 ms less, at
// least 0 (the forged move then comes from a little before the answer
// reaches the engine to a little after).
int RaceAnswerMs(int n, int delayMs);

// The script of a row's history move, and of its forged move to address.
std::string HistoryMoveScript(HistoryMove move);
std::string ForgedMoveScript(ForgedMove forged, const std::string& address);
// A racing page as its site serves it: raceScript defines race(), which
// runs 40 ms in while the page still loads (an image of "/race/slow", whose
// answer never ends, keeps it loading) or 40 ms after it loaded.
httpfixture::Response RacingPage(RacePhase phase, const std::string& raceScript);
// The answer of "/race/slow".
httpfixture::Response NeverEndingImage();

// Another account's registration result, the one the racing pages forge.
inline const std::vector<std::string> kMallory = {"cmd=REG", "uid=mallory", "pwd=pw-mallory", "success=Y"};

// How a page leads the view to the next one (the start page to the racing
// page, the racing page to the page ahead): by its script or by a form.
enum class RaceLead { Script, Form };

struct RacePlan {
    RaceRow row;
    int delayMs = 0;
    int answerMs = 0;
    std::string forged;  // the forged address (absolute)
    RaceLead lead = RaceLead::Script;
    // 204 (No Content): the history move goes nowhere.
    int answerStatus = 200;
    // Above 0: the forged move is made again until the racing page is gone,
    // first this long after it and then each time after twice the wait
    // before (one of them comes after the history move ended). A move made
    // again cancels the one under way: on busy cores a move can take longer
    // to show than any fixed wait, and a wait that grows outlasts it.
    int repeatMs = 0;
};

class HistoryRace {
public:
    // service: the server of the service's host; racer: the racing page's
    // (another host; the service's own for a control). Both outlive this.
    HistoryRace(httpfixture::HttpServer& service, httpfixture::HttpServer& racer);

    HistoryRace(const HistoryRace&) = delete;
    HistoryRace& operator=(const HistoryRace&) = delete;

    // A new try: the address of its start page, with extra ("k=v&...")
    // appended to its query.
    std::string Start(int tryId, const RacePlan& plan, const std::string& extra = std::string());

    // The racing page of the try reported its forged move.
    bool Asked(int tryId) const;
    // It still showed a while after it.
    bool StillShown(int tryId) const;
    // Requests for path ("/race/...") of the try so far.
    int Requests(const std::string& path, int tryId) const;

    std::string DoneUrl() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace accounttest

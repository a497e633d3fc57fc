// fakeweb: the loopback account service, its pages, the download server
// and the update server (version lists and a signed program patch) for
// manual runs of the program. Serves on one loopback address until SIGINT
// or SIGTERM:
//   fakeweb [--bind 127.0.0.1] [--port 0] [--lang enu] [--games 12]
//           [--account-page /Account/Verify.aspx] [--user name:password]...
//           [--demo-game-module PATH --demo-game-program PATH]
//           [--big-game BYTES [--big-game-files N] [--big-game-rate BYTES_PER_SECOND]
//                            [--big-game-paced ANSWERS]]
//           [--game-cell GAMEID COLUMN=VALUE]... [--lead PATH URL MS]...
//           [--open-store PATH STOREPATH MS]... [--hand-over PATH USER:PASSWORD MS]...
//           [--relogin PATH MS]... [--frame PATH URL]... [--login-store USER STOREPATH]...
// and prints the host:port, what it serves, and the program's settings for
// it, one "  setting KEY=VALUE" line each (the run command stages them),
// the update key ("  update key <base64>", made at start and never stored;
// the run command stages it as UPDATEPUBLICKEY), then "fakeweb: ready".
// With the two demo-game options the catalogue starts with the tennis game
// (demo_game.h), whose packages bring that module and that program; its
// line is "  demo game: ID NAME". --big-game adds a large game (demo_game.h:
// a package of a few MB that unpacks to BYTES, a zip bomb from 2 GB on),
// whose line is "  big game: ID PACKAGE-FILE NAME"; its first answer is
// sent at --big-game-rate, or its first ANSWERS (-1: every one).
// --game-cell sets one column of a listed game (numbered, demo or big) to
// VALUE, percent-decoded ("%20" a space), so that an argument list split at
// white space (the run command's TAVI_FAKEWEB_ARGS) still carries any text:
// a hostile name, an empty download link. --lead makes the account page at
// PATH, once loaded, send the view on to URL (http, without query) after MS
// milliseconds by a form, as a site hands its visitor to another site (runs
// that play a foreign site against the program's web views).
// --open-store makes the page at PATH move the view after MS milliseconds to
// the service's command address that opens the store window on STOREPATH of
// this host ("cmd=OpenDialog"); --hand-over makes it move to the login
// hand-over "login.aspx?param=" (beside the page) for USER and PASSWORD;
// --relogin makes it move to "PATH?relogin=true" (the site asks the program
// to log in again), on its first showing in a view only. --frame makes the
// page at PATH hold a frame of URL (http), as a store page holds a payment
// frame (one of --lead, --open-store, --hand-over, --relogin and --frame per
// page). --login-store makes the login replies for USER (a --user) carry
// "CMD=OpenDialog" with STOREPATH of this host: the program's home page
// opens its store window there.
#include "fakeweb/account_pages.h"
#include "fakeweb/account_service.h"
#include "fakeweb/catalogue_writer.h"
#include "fakeweb/demo_game.h"
#include "fakeweb/demo_site.h"
#include "fakeweb/download_server.h"
#include "fakeweb/update_server.h"
#include "httpserver.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

void Usage() {
    std::fprintf(
        stderr,
        "usage: fakeweb [--bind 127.0.0.x] [--port N] [--lang CODE] [--games N]\n"
        "               [--account-page PATH] [--user NAME:PASSWORD]...\n"
        "               [--demo-game-module PATH --demo-game-program PATH]\n"
        "               [--big-game BYTES [--big-game-files N] [--big-game-rate BYTES_PER_SECOND]\n"
        "                                 [--big-game-paced ANSWERS]]\n"
        "               [--game-cell GAMEID COLUMN=VALUE]...  (VALUE percent-decoded)\n"
        "               [--lead PATH URL MS]...  (the page at PATH leads on to URL)\n"
        "               [--open-store PATH STOREPATH MS]... [--hand-over PATH USER:PASSWORD MS]...\n"
        "               [--relogin PATH MS]...  (the page at PATH asks for a new login, once)\n"
        "               [--frame PATH URL]...  (the page at PATH holds a frame of URL)\n"
        "               [--login-store USER STOREPATH]...  (USER's logins open the store on STOREPATH)\n");
}

char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

// The installed program version of a staged run and the one the patch brings.
constexpr const char* kAppVersion = "1.0.0.6091";
constexpr const char* kPatchVersion = "1.0.0.6092";

// The bytes of a scrambled configuration file of these lines.
std::string ScrambledConfig(const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& l : lines) text << QString::fromStdString(l);
    QTemporaryFile file;
    if (!file.open()) return std::string();
    file.close();
    if (!WriteScrambledFile(tavi::kScrambleKey, file.fileName(), text.join(QStringLiteral("\r\n"))))
        return std::string();
    QFile in(file.fileName());
    if (!in.open(QIODevice::ReadOnly)) return std::string();
    return in.readAll().toStdString();
}

std::string GameId(int n) {
    std::string id = "TV";
    for (int shift = 20; shift >= 0; shift -= 4) id += HexDigit(static_cast<unsigned>(n) >> shift);
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 0;
    std::string lang = "enu";
    int games = 12;
    std::string page = "/Account/Verify.aspx";
    std::vector<fakeweb::AccountUser> users;
    std::string demoModule;
    std::string demoProgram;
    unsigned long long bigBytes = 0;
    int bigFiles = 1;
    long long bigRate = 0;
    int bigPaced = 1;
    struct CellChange {
        std::string gameId, column, value;
    };
    std::vector<CellChange> cellChanges;
    struct Lead {
        std::string path, url;
        int delayMs;
    };
    std::vector<Lead> leads;
    // --open-store, --hand-over and --relogin: the page, what it hands over
    // (nothing for --relogin), the wait.
    struct Move {
        std::string option, path, value;
        int delayMs;
    };
    std::vector<Move> moves;
    // --frame: the page and its frame's address; --login-store: the user and
    // the store page.
    std::vector<std::pair<std::string, std::string>> frames;
    std::vector<std::pair<std::string, std::string>> storeLogins;
    const auto isPath = [](const std::string& p) { return !p.empty() && p[0] == '/'; };
    // An http address that a page's markup carries as it is.
    const auto isPlainUrl = [](const std::string& url, const char* unsafe) {
        return url.rfind("http://", 0) == 0 && url.find_first_of(unsafe) == std::string::npos;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--bind" && hasValue) {
            bind = argv[++i];
        } else if (a == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (a == "--lang" && hasValue) {
            lang = argv[++i];
        } else if (a == "--games" && hasValue) {
            games = std::atoi(argv[++i]);
        } else if (a == "--account-page" && hasValue) {
            page = argv[++i];
        } else if (a == "--demo-game-module" && hasValue) {
            demoModule = argv[++i];
        } else if (a == "--demo-game-program" && hasValue) {
            demoProgram = argv[++i];
        } else if (a == "--big-game" && hasValue) {
            bigBytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--big-game-files" && hasValue) {
            bigFiles = std::atoi(argv[++i]);
        } else if (a == "--big-game-rate" && hasValue) {
            bigRate = std::atoll(argv[++i]);
        } else if (a == "--big-game-paced" && hasValue) {
            bigPaced = std::atoi(argv[++i]);
        } else if (a == "--game-cell" && i + 2 < argc) {
            const std::string gameId = argv[++i];
            const std::string v = argv[++i];
            const size_t eq = v.find('=');
            if (eq == std::string::npos ||
                std::find(fakeweb::GameColumns().begin(), fakeweb::GameColumns().end(), v.substr(0, eq)) ==
                    fakeweb::GameColumns().end()) {
                Usage();
                return 2;
            }
            const QByteArray value =
                QByteArray::fromPercentEncoding(QByteArray::fromStdString(v.substr(eq + 1)));
            cellChanges.push_back({gameId, v.substr(0, eq), value.toStdString()});
        } else if (a == "--lead" && i + 3 < argc) {
            Lead lead{argv[i + 1], argv[i + 2], std::atoi(argv[i + 3])};
            i += 3;
            if (!isPath(lead.path) || !isPlainUrl(lead.url, "?\"'<> ") || lead.delayMs < 0) {
                Usage();
                return 2;
            }
            leads.push_back(lead);
        } else if ((a == "--open-store" || a == "--hand-over") && i + 3 < argc) {
            Move move{a, argv[i + 1], argv[i + 2], std::atoi(argv[i + 3])};
            i += 3;
            if (!isPath(move.path) || move.delayMs < 0 ||
                (a == "--open-store" ? !isPath(move.value) : move.value.find(':') == std::string::npos)) {
                Usage();
                return 2;
            }
            moves.push_back(move);
        } else if (a == "--relogin" && i + 2 < argc) {
            Move move{a, argv[i + 1], std::string(), std::atoi(argv[i + 2])};
            i += 2;
            if (!isPath(move.path) || move.delayMs < 0) {
                Usage();
                return 2;
            }
            moves.push_back(move);
        } else if ((a == "--frame" || a == "--login-store") && i + 2 < argc) {
            const std::string first = argv[i + 1];
            const std::string second = argv[i + 2];
            i += 2;
            if (a == "--frame" ? !isPath(first) || !isPlainUrl(second, "\"'<> ")
                               : first.empty() || !isPath(second)) {
                Usage();
                return 2;
            }
            (a == "--frame" ? frames : storeLogins).emplace_back(first, second);
        } else if (a == "--user" && hasValue) {
            const std::string v = argv[++i];
            const size_t colon = v.find(':');
            if (colon == std::string::npos) {
                Usage();
                return 2;
            }
            fakeweb::AccountUser u;
            u.userId = v.substr(0, colon);
            u.password = v.substr(colon + 1);
            u.firstName = "Test";
            u.lastName = "User";
            users.push_back(u);
        } else {
            Usage();
            return 2;
        }
    }
    if (port < 0 || port > 65535 || games < 0 || games > 100000 || demoModule.empty() != demoProgram.empty() ||
        bigFiles < 1 || bigFiles > 100000 || bigRate < 0 || bigPaced < -1) {
        Usage();
        return 2;
    }
    if (users.empty()) users.push_back({"player", "secret", "Test", "User"});

    // The signals are taken by sigwait below, never by a handler; blocked
    // before the server's threads start so that they inherit the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    QTemporaryDir work;
    if (!work.isValid()) return 1;
    httpfixture::HttpServer server(bind, static_cast<uint16_t>(port));
    if (!server.Start()) {
        std::fprintf(stderr, "fakeweb: cannot listen on %s:%d (loopback addresses only)\n", bind.c_str(),
                     port);
        return 1;
    }
    const std::string host = server.HostPort();

    for (const auto& [userId, store] : storeLogins) {
        const auto user = std::find_if(users.begin(), users.end(),
                                       [&](const fakeweb::AccountUser& u) { return u.userId == userId; });
        if (user == users.end()) {
            std::fprintf(stderr, "fakeweb: --login-store names no user: %s\n", userId.c_str());
            return 2;
        }
        user->cmd = "OpenDialog";
        user->url = "http://" + host + store;
    }
    fakeweb::AccountService account(server, page);
    for (const fakeweb::AccountUser& u : users) account.AddUser(u);

    // A page for every page setting of the program.
    fakeweb::AccountPages pages(server);
    fakeweb::ServeDemoPages(pages);
    for (const Lead& lead : leads) fakeweb::ServeLeadingPage(pages, lead.path, lead.url, lead.delayMs);
    for (const Move& m : moves) {
        const size_t colon = m.value.find(':');
        std::string address;
        if (m.option == "--open-store")
            address = fakeweb::ResultAddress("/member/Done.aspx", "data",
                                             {"cmd=OpenDialog", "url=http://" + host + m.value});
        else if (m.option == "--hand-over")
            address = fakeweb::ResultAddress(
                "login.aspx", "param", {"u=" + m.value.substr(0, colon), "p=" + m.value.substr(colon + 1)});
        else
            address = m.path.substr(0, m.path.find('?')) + "?relogin=true";
        // Asked once: the login's answer shows the page again.
        fakeweb::ServeMovingPage(pages, m.path, address, m.delayMs, m.option == "--relogin");
    }
    for (const auto& [path, url] : frames) fakeweb::ServeFramingPage(pages, path, url);

    fakeweb::DownloadServer downloads(server, work.path().toStdString());
    fakeweb::CatalogueText list;
    list.config = {{"UpdateTime", "2011/05/01 10:00:00"}};
    for (int n = 1; n <= games; ++n) {
        const std::string id = GameId(n);
        fakeweb::Game g = fakeweb::MakeGame(id, "Game " + std::to_string(n));
        const std::string package = "/games/TAVI_" + id + "_s.zip";
        g.Set("DownloadStdLink", "http://" + host + package);
        list.games.push_back(g);
        downloads.AddPicturePackage(id);
        // The package unpacks into the game's "bin_S": its program at its root.
        downloads.AddPackage(package, {{id + ".exe", "", 256 * 1024}});
    }
    std::optional<fakeweb::DemoGame> demo;
    if (!demoModule.empty()) {
        std::string why;
        demo = fakeweb::AddDemoGame(downloads, host, demoModule, demoProgram, work.path().toStdString() + "/demo",
                                    &why);
        if (!demo) {
            std::fprintf(stderr, "fakeweb: the demo game could not be made: %s\n", why.c_str());
            return 1;
        }
        list.games.insert(list.games.begin(), demo->entry);
    }
    std::optional<fakeweb::BigGame> big;
    if (bigBytes > 0) {
        std::string why;
        big = fakeweb::AddBigGame(downloads, host, bigBytes, bigFiles, bigRate, bigPaced,
                                  work.path().toStdString() + "/big",
                                  &why);
        if (!big) {
            std::fprintf(stderr, "fakeweb: the big game could not be made: %s\n", why.c_str());
            return 1;
        }
        list.games.insert(list.games.begin(), big->entry);
    }
    for (const CellChange& c : cellChanges) {
        const auto game = std::find_if(list.games.begin(), list.games.end(),
                                       [&](const fakeweb::Game& g) { return g.Get("GameID") == c.gameId; });
        if (game == list.games.end()) {
            std::fprintf(stderr, "fakeweb: --game-cell names no listed game: %s\n", c.gameId.c_str());
            return 2;
        }
        game->Set(c.column, c.value);
    }
    downloads.SetHomeList(lang, list);

    // The update road: a newer program version, its signed patch (bringing
    // the same settings with the new version, so the offer ends once it is
    // installed) and a newer version of the first game.
    fakeweb::UpdateServer updates(server, work.path().toStdString() + "/update", "/patch/");
    std::vector<std::string> settings = fakeweb::DemoSettings(host, page);
    settings.push_back("UpdateRootPath=/patch/");
    settings.push_back(std::string("AppVersion=") + kAppVersion);
    const std::string updateKey = updates.PublicKey();
    const std::string versionList =
        updates.SetVersionList({std::string("APP=") + kAppVersion + "," + kPatchVersion + ",2012/02/20"});
    if (games > 0) updates.SetGameVersionList({"TaviGame00000=" + GameId(1) + ",1.0.0.2"});
    std::vector<std::string> patched;
    for (std::string line : settings) {
        if (line.rfind("AppVersion=", 0) == 0) line = std::string("AppVersion=") + kPatchVersion;
        const size_t eq = line.find('=');
        patched.push_back(line.substr(0, eq) + "\t" + line.substr(eq + 1));
    }
    patched.push_back("UpdatePublicKey\t" + updateKey);
    fakeweb::Patch patch;
    patch.kind = fakeweb::PatchKind::Program;
    patch.version = kPatchVersion;
    patch.files = {{"Setting.cfg", ScrambledConfig(patched)},
                   {"PatchNotes.txt", std::string("Demo patch ") + kPatchVersion + " from fakeweb.\n"}};
    const std::string patchPath = updates.AddPatch(patch);
    if (updateKey.empty() || versionList.empty() || patchPath.empty()) {
        std::fprintf(stderr, "fakeweb: the update server could not be set up\n");
        return 1;
    }

    std::printf("fakeweb on %s\n", host.c_str());
    std::printf("  account service: host %s, page %s\n", host.c_str(), page.c_str());
    std::printf("  account pages:");
    for (const fakeweb::DemoPage& p : fakeweb::DemoPages()) std::printf(" %s", p.path.c_str());
    std::printf(", store pages under /onlinestore/\n");
    std::printf("  download server (UpdateServer, server list line): %s\n", host.c_str());
    std::printf("  home list: %s, %d games with picture packages and packages\n",
                downloads.HomeListPath(lang).c_str(), games);
    if (demo) std::printf("  demo game: %s %s\n", fakeweb::kDemoGameId, fakeweb::kDemoGameName);
    if (big) std::printf("  big game: %s %s %s\n", fakeweb::kBigGameId, big->packageFile.c_str(), fakeweb::kBigGameName);
    for (const fakeweb::AccountUser& u : users) std::printf("  user: %s\n", u.userId.c_str());
    std::printf("  update server: %s (program %s -> %s)\n", versionList.c_str(), kAppVersion, kPatchVersion);
    for (const std::string& line : settings) std::printf("  setting %s\n", line.c_str());
    std::printf("  update key %s\n", updateKey.c_str());
    std::printf("fakeweb: ready\n");
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    server.Stop();
    std::printf("fakeweb: stopped (%s)\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}

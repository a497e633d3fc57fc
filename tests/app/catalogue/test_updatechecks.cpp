// The game and program update checks against the fake update server on
// loopback: the version lists in their four encodings, the rules of each
// reader, accumulation, failures, the local copy, a second check while one
// is under way, and one list read by both this reader and the updater's.
#include "catenv.h"
#include "fakeweb/update_server.h"
#include "httpserver.h"

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/checkiftaviupdate.h>
#include <tavi/core/appinfo.h>

#include <updater/versionlist.h>

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace cattest;
using fakeweb::TextEncoding;

namespace {

// Lets the event loop run for ms, for checks that nothing more happens.
void Spin(int ms) { qttest::Spin(ms, {.eventMs = 10, .napMs = 1}); }

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        AppInfo* info = AppInfo::GetInstance();
        m_SavedLanguage = info->m_Language;
        m_SavedOem = info->m_OEMCode;
        info->m_Language = QStringLiteral("enu");
        info->m_OEMCode = QStringLiteral("025");
    }
    void TearDown() override {
        server.Stop();
        AppInfo* info = AppInfo::GetInstance();
        info->m_Language = m_SavedLanguage;
        info->m_OEMCode = m_SavedOem;
    }

    QString Host() const { return Q(server.HostPort()); }
    QString Remote(const char* name) const { return Q(update.PathOf(name)); }
    QString Local(const char* name) const { return folder.Root() + QStringLiteral("/TAVI/patch/") + name; }

    // One game check of the list served now, until its answer was handled.
    bool RunGameCheck(CheckIfTAVIGameUpdate& check) {
        check.StartCheck(Host(), Remote(fakeweb::UpdateServer::kGameVersionList),
                         Local("GameVersionLog.txt"));
        return WaitUntil([&] { return !check.IsChecking(); });
    }

    QStringList Versions(const CheckIfTAVIGameUpdate& check, const char* id) const {
        QStringList versions{QStringLiteral("stale")};
        check.GetUpdateVersions(QString::fromLatin1(id), versions);
        return versions;
    }

    httpfixture::HttpServer server;
    CatalogueFolder folder;
    fakeweb::UpdateServer update{server, S(folder.Root()) + "/served"};

private:
    QString m_SavedLanguage, m_SavedOem;
};

// Holds the answers of one served file until Open (or 30 s, should a test
// fail first): a check stays under way for as long as a test needs.
class AnswerGate {
public:
    AnswerGate(httpfixture::HttpServer& server, const fakeweb::UpdateServer& update, const std::string& name)
        : m_State(std::make_shared<State>()) {
        const std::string file = update.LocalFile(update.PathOf(name));
        server.Route(update.PathOf(name), [state = m_State, file](const httpfixture::Request&) {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->opened.wait_for(lock, std::chrono::seconds(30), [&] { return state->open; });
            return httpfixture::Response::File(file);
        });
    }
    ~AnswerGate() { Open(); }
    void Open() {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->open = true;
        m_State->opened.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> m_State;
};

// The installation of the program check's examples: program 1.0.0.6091,
// language pack 3 (C), partner pack 1 (A), module pack 1 (A).
void SetExampleInstallation(CheckIfTAVIUpdate& check, const QString& app = QStringLiteral("1.0.0.6091"),
                            const QString& lang = QStringLiteral("3")) {
    check.SetVersionInfo(QStringLiteral("1"), QStringLiteral("1"), lang, app, QStringLiteral("025"),
                         QStringLiteral("x86"), QStringLiteral("enu"));
}

}  // namespace

TEST_F(UpdateCheckTest, GameListRulesInEveryEncoding) {
    const std::vector<std::string> lines = {
        "taviGame00000=00000001,1.0.0.2,1.0.0.3",  // key in lower case
        "TaviGame00000=00000002,1.0=2",            // a second "="
        "TaviGame00000=00000003",                  // identity alone
        "TaviGame00000=0000004,1.0",               // 7 characters
        "TaviGame00000=000000005,1.0",             // 9 characters
        "TaviGame00000=abcdefgh,2.0",              // 8 letters read as 0
        "TaviGame00000=-1234567,1.0",              // negative
        "TaviGame00000=00000006,1.1,1.1, 1.2",     // duplicate; a space kept
        "OtherKey=00000008,1.0",
        // Names that could leave a folder, and other texts that are no
        // dotted numbers (each would count as newer than any installed version).
        " TaviGame00000 = 00000007 ,../x,1.0/2,1.0\\3,1.0..1,1.\t6,1.0.-2,1.0a,,1.,1.5",
        "TaviGame00000=00000001,1.0.0.3,1.0.0.4",  // a game on two lines
        "",
    };
    for (const TextEncoding encoding :
         {TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be, TextEncoding::Ansi}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        ASSERT_FALSE(update.SetGameVersionList(lines, encoding).empty());
        CheckIfTAVIGameUpdate check{*AppInfo::GetInstance()};
        QSignalSpy found(&check, &CheckIfTAVIGameUpdate::CheckGameUpdateInfo);
        LogCapture log;
        ASSERT_TRUE(RunGameCheck(check));
        ASSERT_TRUE(WaitUntil([&] { return found.count() >= 1; }));
        EXPECT_EQ(
            log.Matching(QStringLiteral("GameID = 00000007 : a version that is not dotted numbers skipped"))
                .size(),
            9);
        EXPECT_EQ(Versions(check, "00000001"), (QStringList{"1.0.0.2", "1.0.0.3", "1.0.0.4"}));
        EXPECT_EQ(Versions(check, "abcdefgh"), QStringList{"2.0"});
        EXPECT_EQ(Versions(check, "00000006"), (QStringList{"1.1", " 1.2"}));
        EXPECT_EQ(Versions(check, "00000007"), QStringList{"1.5"});
        for (const char* id : {"00000002", "00000003", "0000004", "000000005", "-1234567", "00000008"}) {
            QStringList versions{QStringLiteral("stale")};
            EXPECT_FALSE(check.GetUpdateVersions(QString::fromLatin1(id), versions)) << id;
            EXPECT_TRUE(versions.isEmpty()) << id;
        }
        EXPECT_FALSE(QFileInfo::exists(Local("GameVersionLog.txt")));
    }
}

TEST_F(UpdateCheckTest, GameChecksAccumulateAndAFailureAddsNoSecondReport) {
    CheckIfTAVIGameUpdate check{*AppInfo::GetInstance()};
    QSignalSpy found(&check, &CheckIfTAVIGameUpdate::CheckGameUpdateInfo);
    update.SetGameVersionList({"TaviGame00000=00000001,1.0.0.2"});
    ASSERT_TRUE(RunGameCheck(check));
    ASSERT_TRUE(WaitUntil([&] { return found.count() >= 1; }));

    // A failed check: nothing reported, the copy deleted, nothing lost.
    update.SetFault(update.PathOf(fakeweb::UpdateServer::kGameVersionList), {.status = 404}, 1);
    ASSERT_TRUE(RunGameCheck(check));
    Spin(200);
    EXPECT_EQ(found.count(), 1);
    EXPECT_EQ(Versions(check, "00000001"), QStringList{"1.0.0.2"});

    // The next one adds its versions and reports once.
    update.SetGameVersionList({"TaviGame00000=00000001,1.0.0.3", "TaviGame00000=00000002,2.0"});
    ASSERT_TRUE(RunGameCheck(check));
    ASSERT_TRUE(WaitUntil([&] { return found.count() >= 2; }));
    Spin(200);
    EXPECT_EQ(found.count(), 2);
    EXPECT_EQ(Versions(check, "00000001"), (QStringList{"1.0.0.2", "1.0.0.3"}));
    EXPECT_EQ(Versions(check, "00000002"), QStringList{"2.0"});
    EXPECT_FALSE(QFileInfo::exists(Local("GameVersionLog.txt")));
}

// A second check asked for while one is under way (the server test changing
// the update host during the start-up check): asking for the same list it
// joins the one under way, asking another host it waits for its end; no
// answer is lost or read empty.
class SecondCheckTest : public UpdateCheckTest {
protected:
    void SetUp() override {
        UpdateCheckTest::SetUp();
        ASSERT_TRUE(second.Start());
    }
    void TearDown() override {
        second.Stop();
        UpdateCheckTest::TearDown();
    }

    // start(host) starts a check of list from host: the first from this
    // server, whose answer is held until the second was asked for, from
    // this server again or, with otherHost, from the second one. Returns
    // once idle() says that every check has been read.
    void RunBoth(const char* list, bool otherHost, const std::function<void(const QString&)>& start,
                 const std::function<bool()>& idle) {
        const std::string path = update.PathOf(list);
        server.ClearRequests();
        second.ClearRequests();
        AnswerGate gate(server, update, list);
        start(Host());
        ASSERT_TRUE(WaitUntil([&] { return update.Requests(path).size() == 1; }));
        start(otherHost ? Q(second.HostPort()) : Host());
        gate.Open();
        ASSERT_TRUE(WaitUntil(idle));
        Spin(100);
        EXPECT_EQ(update.Requests(path).size(), 1u);
        EXPECT_EQ(secondUpdate.Requests(path).size(), otherHost ? 1u : 0u);
        EXPECT_FALSE(QFileInfo::exists(Local(list)));
    }

    httpfixture::HttpServer second;
    fakeweb::UpdateServer secondUpdate{second, S(folder.Root()) + "/served2"};
};

TEST_F(SecondCheckTest, GameCheckJoinsOrWaits) {
    ASSERT_FALSE(update.SetGameVersionList({"TaviGame00000=00000001,1.0.0.2"}).empty());
    ASSERT_FALSE(secondUpdate.SetGameVersionList({"TaviGame00000=00000001,1.0.0.3"}).empty());
    const struct {
        const char* name;
        bool otherHost;
        const char* versions;
        int reports;
    } cases[] = {
        {"the same list joins", false, "1.0.0.2", 1},
        {"another host waits", true, "1.0.0.2 1.0.0.3", 2},
    };
    const char* list = fakeweb::UpdateServer::kGameVersionList;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckIfTAVIGameUpdate check{*AppInfo::GetInstance()};
        QSignalSpy found(&check, &CheckIfTAVIGameUpdate::CheckGameUpdateInfo);
        RunBoth(
            list, c.otherHost,
            [&](const QString& host) { EXPECT_EQ(check.StartCheck(host, Remote(list), Local(list)), 0); },
            [&] { return !check.IsChecking(); });
        EXPECT_EQ(found.count(), c.reports);
        EXPECT_EQ(S(Versions(check, "00000001").join(' ')), c.versions);
    }
}

TEST_F(SecondCheckTest, ProgramCheckJoinsOrWaits) {
    ASSERT_FALSE(update.SetVersionList({"APP=1.0.0.6090,1.0.0.6092"}).empty());
    ASSERT_FALSE(secondUpdate.SetVersionList({"APP=1.0.0.6090,1.0.0.6093"}).empty());
    // Each result as offer:showLatest; the second check is the user's.
    const struct {
        const char* name;
        bool otherHost;
        const char* results;
    } cases[] = {
        {"the same list joins", false, "1.0.0.6092CAA:1"},
        {"another host waits", true, "1.0.0.6092CAA:0 1.0.0.6093CAA:1"},
    };
    const char* list = fakeweb::UpdateServer::kVersionList;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckIfTAVIUpdate check{*AppInfo::GetInstance()};
        SetExampleInstallation(check);
        QSignalSpy result(&check, &CheckIfTAVIUpdate::CallUpdateProgram);
        int asked = 0;
        RunBoth(
            list, c.otherHost,
            [&](const QString& host) {
                EXPECT_EQ(check.StartCheck(host, Remote(list), Local(list), asked++ > 0), 0);
            },
            [&] { return !check.IsChecking(); });
        QStringList results;
        for (const QList<QVariant>& r : result) {
            EXPECT_EQ(S(r.at(0).toString()), "1.0.0.6091CAA");
            results << r.at(1).toString() + QLatin1Char(':') + QString::number(r.at(2).toBool() ? 1 : 0);
        }
        EXPECT_EQ(S(results.join(' ')), c.results);
    }
}

TEST_F(UpdateCheckTest, ListsWeCannotReadAreSkipped) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList versions;  // of game 00000001
    };
    const QByteArray line = "TaviGame00000=00000001,1.0.0.2\r\nTaviGame00000=00000001,1.0.0.3";
    QByteArray utf16;  // little endian with its mark, cut inside its last character
    utf16.append("\xFF\xFE", 2);
    for (const char c : line) utf16.append(c).append('\0');
    utf16.chop(1);
    QByteArray utf32("\xFF\xFE\0\0", 4);
    for (const char c : line) utf32.append(c).append(3, '\0');
    const QList<Case> cases = {
        {"UTF-32", utf32, {}},
        {"UTF-16 without its mark", utf16.mid(2), {}},
        {"UTF-16 cut short", utf16, {"1.0.0.2"}},
        {"UTF-8 that does not decode",
         QByteArray("\xEF\xBB\xBFTaviGame00000=00000001,1.0.0.2\n"
                    "TaviGame00000=00000001,1.0.\xC3"),
         {"1.0.0.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        update.AddFile(fakeweb::UpdateServer::kGameVersionList, c.bytes.toStdString());
        CheckIfTAVIGameUpdate check{*AppInfo::GetInstance()};
        QSignalSpy found(&check, &CheckIfTAVIGameUpdate::CheckGameUpdateInfo);
        LogCapture log;
        ASSERT_TRUE(RunGameCheck(check));
        Spin(100);
        EXPECT_EQ(found.count(), c.versions.isEmpty() ? 0 : 1);
        QStringList versions;
        check.GetUpdateVersions(QStringLiteral("00000001"), versions);
        EXPECT_EQ(versions, c.versions);
        EXPECT_TRUE(log.Holds(QStringLiteral("version list"))) << S(log.Lines().join('\n'));
    }
}

TEST_F(UpdateCheckTest, ProgramListRules) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        QString current, offered;
        QString app = QStringLiteral("1.0.0.6091");
        QString lang = QStringLiteral("3");
    };
    const QString cur = QStringLiteral("1.0.0.6091CAA");
    const QList<Case> cases = {
        {"none of the keys", {"OTHER=1,2", "APPX=1.0.0.6090,1.0.0.6092"}, "", ""},
        {"program", {"APP=1.0.0.6090,1.0.0.6092"}, cur, "1.0.0.6092CAA"},
        {"language pack", {"LANG_enu=3,4"}, cur, "1.0.0.6091DAA"},
        {"26 and 0", {"LANG_enu=26,27"}, "1.0.0.6091AZAA", "1.0.0.6091AAAA", "1.0.0.6091", "26"},
        {"0 gives no letters",
         {"APP=1.0.0.6090,1.0.0.6092"},
         "1.0.0.6091AA",
         "1.0.0.6092AA",
         "1.0.0.6091",
         "0"},
        {"a second =", {"APP=1.0.0.6090,1.0.0.6092=", "APP==1.0.0.6090,1.0.0.6092"}, "", ""},
        {"partner filter not met", {"OEM_025=1,2,2011/01/01,chs"}, "", ""},
        {"partner filter met", {"OEM_025=1,2,2011/01/01,chs enu"}, cur, "1.0.0.6091CBA"},
        {"blank filter", {"OEM_025=1,2,2011/01/01,   "}, cur, "1.0.0.6091CBA"},
        {"language filter reads the partner code",
         {"LANG_enu=3,4,,enu", "LANG_enu=3,5,,x025"},
         cur,
         "1.0.0.6091EAA"},
        {"module never filtered", {"MOD_x86=1,2,2011/01/01,zzz"}, cur, "1.0.0.6091CAB"},
        {"installed equals target", {"APP=1.0.0.6090,1.0.0.6091"}, "", ""},
        {"lower case key and blanks", {"  app = 1.0.0.6090,1.0.0.6092  "}, cur, "1.0.0.6092CAA"},
        {"parts are numbers", {"APP=1.0.0.9,1.0.0.10"}, "1.0.0.9CAA", "1.0.0.10CAA", "1.0.0.9"},
        {"first field of other parts", {"APP=1.0.6090,1.0.0.6092"}, "", ""},
        // Valid versions of another number of parts than the installed one
        // keep their rule: a TO of other parts is taken.
        {"target of other parts", {"APP=1.0.0.6090,1.0.6092"}, cur, "1.0.6092CAA"},
        {"the program's own V form",
         {"APP=V1.0.0.6090,V1.0.0.6092"},
         "V1.0.0.6091CAA",
         "V1.0.0.6092CAA",
         "V1.0.0.6091"},
        {"first line decides",
         {"APP=1.0.0.6090,1.0.0.6092,2012/01/01", "APP=1.0.0.6091,1.0.0.6093,2011/01/01"},
         cur,
         "1.0.0.6092CAA"},
        // Text that is not dotted numbers is no version (see below).
        {"a blank TO", {"APP=1.0.0.6090, ,2012/01/01"}, "", ""},
        {"signed parts", {"APP=1.0.0.-5,1.0.0.-2"}, "", "", "1.0.0.-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(update.SetVersionList(c.lines, TextEncoding::Utf16Le).empty());
        CheckIfTAVIUpdate check{*AppInfo::GetInstance()};
        SetExampleInstallation(check, c.app, c.lang);
        QSignalSpy result(&check, &CheckIfTAVIUpdate::CallUpdateProgram);
        ASSERT_EQ(check.StartCheck(Host(), Remote(fakeweb::UpdateServer::kVersionList),
                                   Local("VersionLog.txt"), true),
                  0);
        ASSERT_TRUE(WaitUntil([&] { return result.count() >= 1; }));
        EXPECT_EQ(S(result.at(0).at(0).toString()), S(c.current));
        EXPECT_EQ(S(result.at(0).at(1).toString()), S(c.offered));
        EXPECT_TRUE(result.at(0).at(2).toBool());
        EXPECT_FALSE(QFileInfo::exists(Local("VersionLog.txt")));
    }
}

TEST_F(UpdateCheckTest, ProgramCheckFailuresAndItsStartRule) {
    CheckIfTAVIUpdate check{*AppInfo::GetInstance()};
    QSignalSpy result(&check, &CheckIfTAVIUpdate::CallUpdateProgram);
    // No installation given: nothing fetched.
    EXPECT_EQ(check.StartCheck(Host(), Remote(fakeweb::UpdateServer::kVersionList), Local("VersionLog.txt")),
              -1);
    Spin(200);
    EXPECT_TRUE(update.Requests(update.PathOf(fakeweb::UpdateServer::kVersionList)).empty());

    SetExampleInstallation(check);
    update.SetVersionList({"APP=1.0.0.6090,1.0.0.6092"});
    const std::string path = update.PathOf(fakeweb::UpdateServer::kVersionList);
    for (int failures = 0; failures < 2; ++failures) {
        update.SetFault(path, {.status = 500}, 1);
        const size_t before = update.Requests(path).size();
        ASSERT_EQ(
            check.StartCheck(Host(), Remote(fakeweb::UpdateServer::kVersionList), Local("VersionLog.txt")),
            0);
        ASSERT_TRUE(WaitUntil([&] { return !check.IsChecking(); }));
        EXPECT_GT(update.Requests(path).size(), before);
        EXPECT_FALSE(QFileInfo::exists(Local("VersionLog.txt")));
        Spin(100);
        EXPECT_EQ(result.count(), 0);
    }
    // After two failed checks, a good one reports once, not once per start.
    ASSERT_EQ(check.StartCheck(Host(), Remote(fakeweb::UpdateServer::kVersionList), Local("VersionLog.txt")),
              0);
    ASSERT_TRUE(WaitUntil([&] { return result.count() >= 1; }));
    Spin(300);
    ASSERT_EQ(result.count(), 1);
    EXPECT_EQ(result.at(0).at(1).toString(), QStringLiteral("1.0.0.6092CAA"));
    EXPECT_FALSE(QFileInfo::exists(Local("VersionLog.txt")));
}

// A FROM or TO that is not dotted numbers (a path, a blank, a sign, a
// letter, an empty part) is no version: both readers skip its line with a
// log line and go on to the next. Before, against any installed version it
// counted as newer and was offered, and fetched, as an update.
TEST_F(UpdateCheckTest, BothReadersSkipVersionsThatAreNotDottedNumbers) {
    const std::string good = "APP=1.0.0.6090,1.0.0.6092,2012/02/20";
    const std::vector<std::string> bad = {
        "APP=1.0.0.6090,../../../../tmp/x,2012/02/01",
        "APP=../../x,1.0.0.6093,2012/02/01",
        "APP=1.0.0.6090, 1.0.0.6093,2012/02/01",
        "APP=1.0.0.6090,1.0.0.6093 ,2012/02/01",
        "APP=1.0.0.6090,1.0.0.+6093,2012/02/01",
        "APP=1.0.0.6090,1.0.0.6a93,2012/02/01",
        "APP=1.0.0.6090,1.0..6093,2012/02/01",
        "APP=1.0.0.6090,1.0.0.6093.,2012/02/01",
        "APP=1.0.0.6090,,2012/02/01",
    };
    for (const std::string& line : bad) {
        SCOPED_TRACE(line);
        const std::string served = update.SetVersionList({line, good}, TextEncoding::Utf16Le);
        ASSERT_FALSE(served.empty());
        LogCapture log;
        CheckIfTAVIUpdate check{*AppInfo::GetInstance()};
        SetExampleInstallation(check);
        QSignalSpy result(&check, &CheckIfTAVIUpdate::CallUpdateProgram);
        ASSERT_EQ(
            check.StartCheck(Host(), Remote(fakeweb::UpdateServer::kVersionList), Local("VersionLog.txt")),
            0);
        ASSERT_TRUE(WaitUntil([&] { return result.count() >= 1; }));
        EXPECT_EQ(S(result.at(0).at(1).toString()), "1.0.0.6092CAA");
        EXPECT_EQ(
            log.Matching(QStringLiteral("CheckIfTAVIUpdate::FindVersionEntry , APP : a version that is not "
                                        "dotted numbers, line skipped"))
                .size(),
            1);

        int earliest = 999999;
        EXPECT_EQ(
            FindVersionEntry(Q(update.LocalFile(served)), QStringLiteral("APP"), QStringLiteral("1.0.0.6091"),
                             QStringLiteral("2012/01/01"), true, QString(), QString(), earliest),
            QStringLiteral("1.0.0.6092"));
        EXPECT_EQ(earliest, 50);
        EXPECT_TRUE(log.Holds(QStringLiteral("FindVersionEntry , a version that is not dotted numbers")));
    }
}

// One list, two readers: where the updater reads only a part's digits and
// this check reads the part as a number, a part with other characters would
// make them disagree; neither takes it.
TEST_F(UpdateCheckTest, OneListTwoReaders) {
    const std::vector<std::string> lines = {"APP=1.0.0.500,1.0.0.6a91,2012/02/20",
                                            "APP=1.0.0.500,1.0.0.601,2012/02/21"};
    const std::string served = update.SetVersionList(lines, TextEncoding::Utf16Le);
    ASSERT_FALSE(served.empty());
    int earliest = 0;
    EXPECT_EQ(FindVersionEntry(Q(update.LocalFile(served)), QStringLiteral("APP"),
                               QStringLiteral("1.0.0.600"), QString(), false, QString(), QString(), earliest),
              QStringLiteral("1.0.0.601"));

    CheckIfTAVIUpdate check{*AppInfo::GetInstance()};
    SetExampleInstallation(check, QStringLiteral("1.0.0.600"));
    QSignalSpy result(&check, &CheckIfTAVIUpdate::CallUpdateProgram);
    ASSERT_EQ(check.StartCheck(Host(), Remote(fakeweb::UpdateServer::kVersionList), Local("VersionLog.txt")),
              0);
    ASSERT_TRUE(WaitUntil([&] { return result.count() >= 1; }));
    EXPECT_EQ(result.at(0).at(1).toString(), QStringLiteral("1.0.0.601CAA"));
}

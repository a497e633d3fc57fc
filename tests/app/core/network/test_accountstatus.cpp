// The account status report: the request as the web service receives it,
// the handling of its replies, and the play-time bookkeeping.
#include "netenv.h"

#include <tavi/core/accountstatus.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/downloadgame.h>
#include "httpserver.h"
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace httpfixture;
using nettest::Q;
using nettest::S;

namespace {

const QString kPage = QStringLiteral("/member/TaviStatus.aspx");
// Put into the configuration so that the log check has a distinctive text to look for.
const QString kPassword = QStringLiteral("s3cret-Pw!");
// The fixed "now" of the tests; the play-time cases place their last record relative to it.
constexpr qint64 kNow = 1700000000;

// Gives each test a local web server, a fresh settings file in a temp folder and a reporter with a
// fixed clock. The configuration object is the process-wide one, so SetUp sets the fields again to
// undo what an earlier test left in them.
class AccountStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Started before the configuration is filled, because the server's address goes into
        // m_ServerHost.
        ASSERT_TRUE(server.Start());
        info = AppInfo::GetInstance();
        info->m_ServerHost = Q(server.HostPort());
        info->m_RequestPage = kPage;
        info->m_Language = QStringLiteral("enu");
        info->m_OEMCode = QStringLiteral("12");
        info->m_LoginState = 1;
        info->m_CurUserID = QStringLiteral("player7");
        info->m_CurUserPassword = kPassword;
        info->m_CurUserStatus = QStringLiteral("12345678");
        // Under 18 and without a monthly plan, a user whose status is reported. At 18 the tests
        // would see no request at all.
        info->m_UserAge = 17;
        info->m_MonthlyPlan = false;
        info->m_PostFailures = 0;
        info->m_LogoffRequested = false;
        // Inside the temp folder, so each test begins without a stored PlayTime or PlayRecordTime.
        info->m_SettingsFile = dir.path() + QStringLiteral("/TAVI/TAVI.dat");
        status.emplace(*info);
        // The closure reads the fixture's now, so the reporter must not outlive the fixture's
        // members.
        status->SetTimeSource([this] { return now; });
    }
    // Ends the reporter first, while the server, the folder and the clock value it uses are all
    // still there. Left to the destructor, now would go before status, being declared after it.
    void TearDown() override { status.reset(); }

    // Sends one report and waits until its reply has been handled.
    void Exchange(const std::function<void()>& send) {
        // Both spies are set up before sending, so a signal raised early is not missed.
        QSignalSpy replies(status->m_Downloader, &DownloadGame::PostResponse);
        QSignalSpy errors(status->m_Downloader, &DownloadGame::PostError);
        send();
        // Either outcome ends the wait. A failed ASSERT here leaves just this helper, not the
        // calling test, so the caller goes on to its own checks.
        ASSERT_TRUE(nettest::WaitUntil([&] { return replies.count() + errors.count() == 1; }));
    }

    QTemporaryDir dir;
    HttpServer server;
    AppInfo* info = nullptr;
    std::optional<AccountStatus> status;
    qint64 now = kNow;
};

}  // namespace

// Sends two reports and takes the received requests apart again, comparing the lines with the
// configuration from SetUp and the first report with the second.
TEST_F(AccountStatusTest, RequestDecodesBackToItsLines) {
    const std::string reply = S(ScrambleText(tavi::kScrambleKey, QStringLiteral("Result=0")));
    server.Route(S(kPage), [reply](const Request&) { return Response::Text(200, reply); });
    // Set up before the first report so that the lines of both exchanges are captured.
    nettest::LogCapture log;

    Exchange([&] { status->WriteUserStatus(true); });
    Exchange([&] { status->WriteUserStatus(true); });
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);

    QString mac = GetMacAddressList();
    // The list may hold several addresses separated by CRLF, and the request carries the first.
    // Without a CRLF the full size is passed and nothing is cut.
    mac.truncate(mac.indexOf(QStringLiteral("\r\n")) < 0 ? mac.size() : mac.indexOf(QStringLiteral("\r\n")));
    QStringList checkIds;
    for (const Request& r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, S(kPage));
        EXPECT_EQ(r.QueryValue("lang"), "enu");
        // A search limited to position 0, which makes it a test for a prefix: data must be the
        // first parameter.
        EXPECT_EQ(r.query.rfind("data=", 0), 0u);
        EXPECT_EQ(r.HeaderValue("User-Agent"), "TAVI_12_1###player7");
        EXPECT_EQ(r.HeaderValue("Host"), server.HostPort());

        const QString text = UnscrambleText(tavi::kScrambleKey, Q(r.QueryValue("data")));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 6) << S(text);
        EXPECT_EQ(lines[0], QStringLiteral("Cmd=UserStatus"));
        EXPECT_EQ(lines[1], QStringLiteral("Userid=player7"));
        EXPECT_EQ(lines[2], QStringLiteral("Status=12345678"));
        EXPECT_EQ(lines[4], QStringLiteral("MAC=") + mac);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^CheckID=[0-9A-F]{8}$")).match(lines[5]).hasMatch())
            << S(lines[5]);
        checkIds.append(lines[5]);
    }
    EXPECT_EQ(UnscrambleText(tavi::kScrambleKey, Q(requests[0].QueryValue("data")))
                  .split(QStringLiteral("\r\n"))[3],
              QStringLiteral("PlayTime=1"));
    // The clock does not move between the reports, so the count rises by one per report, not by
    // elapsed time.
    EXPECT_EQ(UnscrambleText(tavi::kScrambleKey, Q(requests[1].QueryValue("data")))
                  .split(QStringLiteral("\r\n"))[3],
              QStringLiteral("PlayTime=2"));
    // Two reports with the same user, status and time must still carry different check ids.
    EXPECT_NE(checkIds[0], checkIds[1]);
    EXPECT_EQ(info->m_PostFailures, 0);

    // No password, query or reply text in the diagnostic output.
    const QString data0 = Q(requests[0].QueryValue("data"));
    // Looking for the first 16 characters of the scrambled texts also catches a log line that
    // prints them cut short.
    for (const QString& line : log.Lines()) {
        EXPECT_FALSE(line.contains(kPassword)) << S(line);
        EXPECT_FALSE(line.contains(QStringLiteral("data="))) << S(line);
        EXPECT_FALSE(line.contains(data0.left(16))) << S(line);
        EXPECT_FALSE(line.contains(Q(reply).left(16))) << S(line);
        EXPECT_FALSE(line.contains(QStringLiteral("Userid="))) << S(line);
    }
}

// Feeds the reporter one reply per case and checks the log-off flag, the failure count and that
// the reply stays out of the log.
TEST_F(AccountStatusTest, ReplyHandlingAndFailureCount) {
    auto scrambled = [](const char* text) {
        return S(ScrambleText(tavi::kScrambleKey, QString::fromLatin1(text)));
    };
    // Status 200 is not enough: an empty body and an HTML page count as failures like the 500. A
    // lower-case "y" asks for no log-off, but the reply is still a good one and clears the count.
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool logoff;
        int failures;  // after the reply, starting from 3
    } cases[] = {
        {"log-off asked", 200, scrambled("Result=0\r\nLogoff=Y"), true, 0},
        {"log-off in lower case", 200, scrambled("Result=0\r\nlogoff=y"), false, 0},
        {"empty reply", 200, "", false, 4},
        {"html page", 200, "<html><body>Service Unavailable</body></html>", false, 4},
        {"html page with blanks", 200, "  \r\n<HTML>\r\n<body>x</body></HTML>", false, 4},
        {"server error", 500, "oops", false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Route(S(kPage), [&c](const Request&) { return Response::Text(c.status, c.body); });
        // Starting at 3 tells the outcomes apart: 0 is a cleared count, 4 is one more failure, and
        // 3 would mean the reply was not handled.
        info->m_PostFailures = 3;
        info->m_LogoffRequested = false;
        nettest::LogCapture log;
        Exchange([&] { status->SendPostData(QStringLiteral("Cmd=UserStatus\r\nUserid=player7"), true); });
        EXPECT_EQ(info->m_LogoffRequested, c.logoff);
        EXPECT_EQ(info->m_PostFailures, c.failures);
        // Every line contains the empty string, so the empty body has to be left out of this
        // check.
        if (!c.body.empty()) {
            for (const QString& line : log.Lines())
                EXPECT_FALSE(line.contains(Q(c.body).trimmed().left(12))) << S(line);
        }
    }
    // The queue running dry also clears the count.
    info->m_PostFailures = 5;
    // Nothing is queued at this point, and the count is checked at once, without running the event
    // loop.
    status->m_Downloader->Start();
    EXPECT_EQ(info->m_PostFailures, 0);
}

// The server holds its answer for 30 seconds while the test waits at most 10, so the error has to
// come from the client's own time limit.
TEST_F(AccountStatusTest, TimeoutIsAPostErrorAndCountsAFailure) {
    server.Route(S(kPage), [](const Request&) {
        Response r = Response::Text(200, "late");
        r.delay = std::chrono::seconds(30);
        return r;
    });
    QSignalSpy errors(status->m_Downloader, &DownloadGame::PostError);
    QSignalSpy replies(status->m_Downloader, &DownloadGame::PostResponse);
    status->WriteUserStatus(true);
    ASSERT_TRUE(nettest::WaitUntil([&] { return errors.count() == 1; }, 10000));
    // The first argument is -1 and not an HTTP status, since no answer arrived.
    EXPECT_EQ(errors.at(0).at(0).toInt(), -1);
    EXPECT_EQ(replies.count(), 0);
    EXPECT_EQ(info->m_PostFailures, 1);
}

// Stores a last record and a play time, makes one call without sending, and reads both values
// back.
TEST_F(AccountStatusTest, PlayTimeBookkeeping) {
    struct Case {
        const char* name;
        std::optional<qint64> lastOffset;  // PlayRecordTime relative to now
        std::optional<int> play;           // stored PlayTime
        const char* userStatus;
        int expected;
    } cases[] = {
        {"first call ever", std::nullopt, std::nullopt, "12345678", 1},
        {"60 s later while playing", -60, 5, "12345678", 6},
        {"180 s later, not playing", -180, 10, "1", 6},
        {"119 s later: nothing subtracted", -119, 10, "1", 9},
        {"long away: not below 0", -36000, 10, "12345678", 1},
        {"a game ID with a suffix is not playing", -60, 5, "12345678a", 4},
        {"not playing stays at 0", -60, 0, "2", 0},
        {"clock set back: nothing subtracted", +500, 10, "12345678", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before stored; a case with an empty optional depends on its key
        // being absent.
        QFile::remove(info->m_SettingsFile);
        if (c.lastOffset)
            SetSettingValue(*info, QStringLiteral("PlayRecordTime"), QString::number(kNow + *c.lastOffset));
        if (c.play) SetSettingValue(*info, QStringLiteral("PlayTime"), QString::number(*c.play));
        info->m_CurUserStatus = QString::fromLatin1(c.userStatus);
        status->WriteUserStatus(false);
        EXPECT_EQ(GetSettingValue(*info, QStringLiteral("PlayTime")), QString::number(c.expected));
        // The record time becomes the present in all cases, also when the stored one lay ahead of
        // the clock.
        EXPECT_EQ(GetSettingValue(*info, QStringLiteral("PlayRecordTime")), QString::number(kNow));
    }
    // Gives a request sent by mistake time to arrive before the count is read.
    nettest::Spin(100);
    EXPECT_EQ(server.RequestCount(), 0u);  // send was false
}

// A user is reported when logged in and either under 18 or on a monthly plan. The others leave
// neither a request nor a stored record time.
TEST_F(AccountStatusTest, WhoIsReported) {
    struct Case {
        const char* name;
        int age;
        bool monthly;
        QString userId;
        bool recorded;
    } cases[] = {
        {"adult without plan", 18, false, QStringLiteral("player7"), false},
        {"adult with plan", 30, true, QStringLiteral("player7"), true},
        {"under 18", 17, false, QStringLiteral("player7"), true},
        {"nobody logged in", 17, false, QString(), false},
    };
    server.Route(S(kPage), [](const Request&) { return Response::Text(200, ""); });
    size_t expectedRequests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the file gone, a PlayRecordTime found after the call can only have been written by
        // that call.
        QFile::remove(info->m_SettingsFile);
        info->m_UserAge = c.age;
        info->m_MonthlyPlan = c.monthly;
        info->m_CurUserID = c.userId;
        status->WriteUserStatus(true);
        EXPECT_EQ(GetSettingValue(*info, QStringLiteral("PlayRecordTime")).isEmpty(), !c.recorded);
        if (c.recorded) {
            // The server's count runs on across the cases, so the expected number is a running
            // total.
            ++expectedRequests;
            ASSERT_TRUE(server.WaitForRequests(expectedRequests, std::chrono::seconds(5)));
            // Lets the downloader finish before the next case starts; the result is not checked.
            nettest::WaitUntil([&] { return status->m_Downloader->IsAllDone(); }, 1000);
        }
        // Waits a little longer so that a late or second request would show in the count.
        nettest::Spin(100);
        EXPECT_EQ(server.RequestCount(), expectedRequests);
    }
}

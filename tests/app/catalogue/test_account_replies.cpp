// The catalogue's account requests and the replies it applies, against the
// fake's account service on loopback: what goes out (once per text, the
// check id, "lang" on all but the login), what a reply changes (login data,
// store identities, age, membership, the stored login) and what it reports
// (LoginResponse, ItemLoadFinished, OpenDialog), for right, wrong,
// malformed and out-of-order replies.
#include "catenv.h"
#include "fakeweb/account_service.h"
#include "httpserver.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using cattest::Q;
using cattest::S;
using cattest::WaitUntil;

namespace {

// The same page path is registered on both loopback servers, so the server that records a request
// shows which host the catalogue chose.
constexpr char kPage[] = "/Account/Verify.aspx";
// Sits on the same server as the account page; the path alone tells a Lumo check from an ordinary
// account request.
constexpr char kLumoCheckPath[] = "/TAVI_VELK/TAVIVELK.aspx";
// Request texts are lines joined by CR LF. The Cmd value is the command under which ProbeReply
// registers its answer, so the two have to stay in step.
const QString kProbe = QStringLiteral("Cmd=Probe\r\nItem=1");

// What the catalogue reported, in order: "login N", "loaded",
// "dialog <url>|<param>|<type>".
class Reports : public QObject {
public:
    // The connections use this object as their context, so they end with it. It records from its
    // construction on; whatever the set emitted before is not in the list.
    explicit Reports(GameItemSet* set) {
        connect(set, &GameItemSet::LoginResponse, this,
                [this](int code) { events << QStringLiteral("login %1").arg(code); });
        connect(set, &GameItemSet::ItemLoadFinished, this, [this] { events << QStringLiteral("loaded"); });
        connect(set, &GameItemSet::OpenDialog, this,
                [this](const QString& url, const QString& user, const QString& pwd, const QString& param,
                       const QString& type) {
                    // Checked inside the slot because the event line leaves both values out: any
                    // test that opens a page also proves that no user name or password travels
                    // with the signal.
                    EXPECT_TRUE(user.isEmpty() && pwd.isEmpty());
                    events << QStringLiteral("dialog ") + url + QLatin1Char('|') + param + QLatin1Char('|') + type;
                });
    }
    QStringList events;
};

// Fixture with two fake hosts: the server carries the account and Lumo services, the interface
// host an account service of its own. A test scripts a reply or fault, sends through the catalogue
// object, waits for the recorded events and then compares AppInfo, the catalogue and the requests
// the fake received. Both servers must run before Reset copies their addresses into AppInfo, and a
// changed AppInfo language needs NewCatalogue to reach the catalogue.
class AccountReplies : public ::testing::Test {
protected:
    AccountReplies() : server("127.0.0.1"), iface("127.0.0.1") {
        service = std::make_unique<fakeweb::AccountService>(server, kPage);
        lumo = std::make_unique<fakeweb::AccountService>(server, kLumoCheckPath);
        ifaceService = std::make_unique<fakeweb::AccountService>(iface, kPage);
    }
    ~AccountReplies() override {
        // Members are destroyed in reverse order, so the services go before the servers they were
        // built on. Stopping both servers here ends the serving while the services still exist.
        server.Stop();
        iface.Stop();
    }

    void SetUp() override {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(iface.Start());
        // Alice is known on both account hosts, so a login can succeed whichever host the language
        // selects. The Lumo service gets no user.
        for (auto* s : {service.get(), ifaceService.get()}) {
            fakeweb::AccountUser alice;
            alice.userId = "alice";
            alice.password = "pw-alice-1";
            // With no user in the reply, the catalogue has to take the name and password from the
            // login request it kept, which is what the login tests rely on.
            alice.loginKeys = false;  // a login reply names no user
            s->AddUser(alice);
        }
        // Comes after the servers have started, because it copies their host and port into
        // AppInfo.
        Reset();
    }
    void TearDown() override {
        // No password of these tests ever reaches the log.
        EXPECT_TRUE(log.Matching(QStringLiteral("pw-")).isEmpty()) << S(log.Matching(QStringLiteral("pw-")).join('\n'));
    }

    // AppInfo pointed at the fake, nobody logged in, no catalogue file, a
    // fresh catalogue object.
    void Reset() {
        // AppInfo is one object shared by the whole process, so the login state a previous row
        // left there has to be cleared by hand; a new catalogue object alone would not do it.
        AppInfo* info = AppInfo::GetInstance();
        info->m_ServerHost = Q(server.HostPort());
        info->m_InterfaceHost = Q(iface.HostPort());
        info->m_AccountPage = QString::fromLatin1(kPage);
        info->m_LumoCheckUrl = Q(server.HostPort()) + QString::fromLatin1(kLumoCheckPath);
        info->m_Language = QStringLiteral("enu");
        info->m_OEMCode = QStringLiteral("0");
        info->m_CurUserID.clear();
        info->m_CurUserPassword.clear();
        info->m_VelkUserID.clear();
        info->m_TolmUserID.clear();
        info->m_TolmReply.clear();
        info->m_TolmCheckID.clear();
        // A login sets this flag and a set flag keeps the store page closed, so leaving it would
        // hide the dialog in the next row.
        info->m_bStoreDialogShown = false;
        info->m_iUserAge = 0;
        info->m_MonthMember = false;
        info->m_AutoLogin = true;  // the catalogue file keeps the login only then
        for (auto* s : {service.get(), ifaceService.get(), lumo.get()}) {
            s->ClearRequests();
            // An empty fault means normal answers, and -1 puts no limit on how many requests the
            // setting covers. The reply registered by ProbeReply is not reset here.
            s->SetFault({}, -1);
            s->SetWrap(fakeweb::Wrap::None);
        }
        // Built after the AppInfo values are in place, since the catalogue copies the language
        // from there.
        NewCatalogue();
        // The path is asked of the new catalogue, so it can only be removed now. The object has
        // not opened the file, so nothing of an earlier row's login is in memory.
        QFile::remove(set->GetCatalogueFilePath());
    }

    void NewCatalogue() {
        // The recorder goes before the catalogue it listens to is replaced, and the new one is
        // attached last, so its list starts empty.
        reports.reset();
        set = std::make_unique<GameItemSet>(*AppInfo::GetInstance());
        set->m_sLanguage = AppInfo::GetInstance()->m_Language;
        // Three known games for the store-identity row to match against. GAME0004 is left out on
        // purpose of this list, since that row also names a game the catalogue lacks.
        for (const char* id : {"GAME0001", "GAME0002", "GAME0003"}) {
            GameItem item;
            item.GameID = QString::fromLatin1(id);
            set->GameItems.push_back(item);
        }
        reports = std::make_unique<Reports>(set.get());
    }

    // Data request probes answer SUCCESS, CHECKID and these lines.
    void ProbeReply(std::vector<std::pair<std::string, std::string>> lines) {
        // Set on the main account service only; it stays in force, also across Reset, until the
        // next call replaces it.
        service->SetCommandReply("Probe", std::move(lines));
    }
    // Sends text as its caller would (m_LastRequest first).
    void Send(const QString& text, bool clearQueue = false) {
        // An empty text passed to SendRegisterPostData resends m_LastRequest, so a test that
        // skipped this step would resend an older text or nothing.
        set->m_LastRequest = text;
        set->SendRegisterPostData(text, clearQueue);
    }
    bool WaitForEvents(int n) {
        // Returns as soon as n events are there and does not wait for further ones. The count
        // covers everything since the last NewCatalogue, not since the previous wait.
        return WaitUntil([&] { return reports->events.size() >= n; });
    }
    QStringList Events() const { return reports->events; }
    // The stored login as a fresh catalogue reads it from the file.
    QString StoredUser() {
        // A second object is used because the live catalogue would show its values in memory, not
        // what was saved. The language has to be set before Open. The result reads like
        // "alice/pw-a".
        GameItemSet other{*AppInfo::GetInstance()};
        other.m_sLanguage = set->m_sLanguage;
        other.Open();
        return other.m_LoginUserID + QLatin1Char('/') + other.m_LoginPassword;
    }

    // Declared first and so destroyed last: AppInfo's paths stay in the temp folder while the
    // catalogue, the log capture and the servers still exist. The servers likewise precede the
    // services that refer to them, and the catalogue precedes its recorder.
    cattest::CatalogueFolder folder;
    cattest::LogCapture log;
    httpfixture::HttpServer server;
    httpfixture::HttpServer iface;
    std::unique_ptr<fakeweb::AccountService> service;
    std::unique_ptr<fakeweb::AccountService> lumo;
    std::unique_ptr<fakeweb::AccountService> ifaceService;
    std::unique_ptr<GameItemSet> set;
    std::unique_ptr<Reports> reports;
};

const fakeweb::Fault kNoFault{};

}  // namespace

// Data requests and their replies, one row each on a fresh catalogue.
TEST_F(AccountReplies, RequestsAndReplies) {
    AppInfo* info = AppInfo::GetInstance();
    using fakeweb::AccountFault;
    // One row: the lines the fake adds to its Probe reply, a fault for the first request, the
    // events expected in order, and further checks, which may be null.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> reply;
        fakeweb::Fault fault;
        QStringList events;
        std::function<void()> check;
    };
    // The lambdas reach the catalogue through the fixture, so each check sees the object Reset
    // made for its own row. The rows also show that an error code counts as a login result only
    // when a user id comes with it: 250 gives "login 3" with one and plain "loaded" without.
    const std::vector<Case> cases = {
        {"success with a login sets the six values and saves",
         {{"USERID", "alice"},
          {"PWD", "pw-a"},
          {"FIRSTNAME", "Alice"},
          {"LASTNAME", "Smith"},
          {"AGE", "12"},
          {"TAVIMONTH", "Y"}},
         kNoFault,
         {"login 0", "loaded"},
         [&] {
             EXPECT_EQ(info->m_CurUserID, QStringLiteral("alice"));
             EXPECT_EQ(info->m_CurUserPassword, QStringLiteral("pw-a"));
             EXPECT_EQ(set->m_LoginUserID, QStringLiteral("alice"));
             EXPECT_EQ(set->m_LoginPassword, QStringLiteral("pw-a"));
             EXPECT_EQ(set->m_LoginFirstName, QStringLiteral("Alice"));
             EXPECT_EQ(set->m_LoginLastName, QStringLiteral("Smith"));
             EXPECT_EQ(info->m_iUserAge, 12);
             EXPECT_TRUE(info->m_MonthMember);
             // Set by the login itself: this reply asks for no dialog and none is reported.
             EXPECT_TRUE(info->m_bStoreDialogShown);
             EXPECT_EQ(StoredUser(), QStringLiteral("alice/pw-a"));
             EXPECT_TRUE(set->m_CheckIDList.isEmpty());
             // The accepted text is kept without its check id, which is what a later identical
             // request is compared with.
             EXPECT_EQ(set->m_CheckedData, kProbe);
         }},
        {"a login reply to no pending request: only 8",
         {{"USERID", "alice"}, {"PWD", "pw-a"}},
         {AccountFault::ForeignCheckId},
         {"login 8"},
         [&] {
             EXPECT_TRUE(info->m_CurUserID.isEmpty());
             EXPECT_TRUE(set->m_LoginUserID.isEmpty());
             EXPECT_FALSE(QFile::exists(set->GetCatalogueFilePath()));
             // Still pending, and the same text may go again.
             EXPECT_EQ(set->m_CheckIDList.size(), 9);
             EXPECT_TRUE(set->m_CheckedData.isEmpty());
         }},
        {"250 with a user id", {{"USERID", "alice"}, {"PWD", "x"}}, {AccountFault::ErrorCode, "250"},
         {"login 3", "loaded"}, nullptr},
        {"251 with a user id", {{"USERID", "alice"}, {"PWD", "x"}}, {AccountFault::ErrorCode, "251"},
         {"login 4", "loaded"}, nullptr},
        {"250 without a user id: a data reply", {}, {AccountFault::ErrorCode, "250"}, {"loaded"},
         [&] { EXPECT_TRUE(set->m_CheckIDList.isEmpty()); }},
        {"store identities: the first pair for a game wins, malformed pairs are skipped",
         {{"USERID", "alice"},
          {"PWD", "x"},
          {"MATCHGAMEID",
           "STORE0A1:GAME0001, STORE0B1 : GAME0001,SHORT:GAME0002,STORE0C3:GAME0003:X,:GAME0003,"
           "STORE0D4:GAME0004,"}},
         kNoFault,
         {"login 0", "loaded"},
         [&] {
             // Of the pairs, STORE0A1 comes first for GAME0001, so STORE0B1 loses. GAME0002 has
             // only the too short SHORT; GAME0003 has one pair with a third part and one with an
             // empty store id, so both games stay without an identity.
             EXPECT_EQ(set->GetGameItem(QStringLiteral("GAME0001"))->PurchaseGameID, QStringLiteral("STORE0A1"));
             EXPECT_TRUE(set->GetGameItem(QStringLiteral("GAME0002"))->PurchaseGameID.isEmpty());
             EXPECT_TRUE(set->GetGameItem(QStringLiteral("GAME0003"))->PurchaseGameID.isEmpty());
             // The map also keeps GAME0004, although the catalogue has no such game; an unknown
             // game is no reason to drop its pair.
             const QMap<QString, QString> expected = {{QStringLiteral("GAME0001"), QStringLiteral("STORE0A1")},
                                                      {QStringLiteral("GAME0004"), QStringLiteral("STORE0D4")}};
             EXPECT_EQ(set->m_MatchedGames, expected);
         }},
        {"an age that is no integer is 0, a partner id changes the current user",
         {{"USERID", "alice"}, {"PWD", "x"}, {"AGE", "12y"}, {"TOLMUSERID", "T-9"}},
         kNoFault,
         {"login 0", "loaded"},
         [&] {
             // "12y" is rejected as a whole; the leading 12 is not used.
             EXPECT_EQ(info->m_iUserAge, 0);
             EXPECT_FALSE(info->m_MonthMember);
             // The two ids land crosswise: USERID goes to m_TolmUserID, while TOLMUSERID becomes
             // the current user.
             EXPECT_EQ(info->m_TolmUserID, QStringLiteral("alice"));
             EXPECT_EQ(info->m_CurUserID, QStringLiteral("T-9"));
         }},
        {"the store page once per login, with the partner's parameters",
         {{"USERID", "alice"},
          {"PWD", "x"},
          {"TOLMUSERID", "T-9"},
          {"CMD", "OpenDialog"},
          {"URL", "http://store.example/buy?item=1&x=a=b"}},
         kNoFault,
         {"dialog http://store.example/buy?item=1&x=a=b|OemCode=026\r\nTolmUserID=T-9\r\n|Dialog", "login 0",
          "loaded"},
         [&] {
             // The text differs from the first one because an accepted text is not sent twice. The
             // first reply gave events 0 to 2, this one adds 3 and 4 without a dialog, and after
             // the flag is cleared the third gives 5 to 7, starting with the dialog.
             Send(QStringLiteral("Cmd=Probe\r\nItem=2"));
             ASSERT_TRUE(WaitForEvents(5));
             EXPECT_EQ(Events().mid(3), QStringList({"login 0", "loaded"}));
             info->m_bStoreDialogShown = false;  // the home page's log-out
             Send(QStringLiteral("Cmd=Probe\r\nItem=3"));
             ASSERT_TRUE(WaitForEvents(8));
             EXPECT_TRUE(Events().at(5).startsWith(QStringLiteral("dialog "))) << S(Events().at(5));
         }},
        {"a store page that is no web address is not opened",
         {{"USERID", "alice"}, {"PWD", "x"}, {"CMD", "OpenDialog"}, {"URL", "file:///etc/passwd"}},
         kNoFault,
         {"login 0", "loaded"},
         nullptr},
        {"an empty reply: 2, saves held", {{"USERID", "alice"}}, {AccountFault::EmptyBody}, {"login 2"},
         [&] {
             // The error flag goes with a refused Save, so a login already in the file is not
             // overwritten after a reply that could not be used.
             EXPECT_TRUE(set->m_bAutoLoginButInternetError);
             EXPECT_FALSE(set->Save());
             EXPECT_TRUE(info->m_CurUserID.isEmpty());
         }},
        {"an error page: 2", {}, {AccountFault::HtmlPage}, {"login 2"}, nullptr},
        {"repeated keys: the later value wins",
         {{"USERID", "alice"}, {"PWD", "pw-a"}, {"AGE", "30"}},
         {AccountFault::RepeatedKeys},
         {"login 0", "loaded"},
         [&] {
             EXPECT_EQ(info->m_CurUserID, QStringLiteral("alice"));
             EXPECT_EQ(info->m_iUserAge, 30);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ProbeReply(c.reply);
        // Comes after Reset, which removes faults. The count of 1 spends the fault on the row's
        // first request, so requests sent by its check are answered normally.
        service->SetFault(c.fault, 1);
        // The row is picked by its name: the one containing "partner's" runs with OEM code 026,
        // which its expected dialog text repeats. Renaming that row changes the test.
        if (std::string(c.name).find("partner's") != std::string::npos) info->m_OEMCode = QStringLiteral("026");
        Send(kProbe);
        ASSERT_TRUE(WaitForEvents(c.events.size()));
        // Compares the first events only; anything that arrived beyond the expected number is not
        // looked at here.
        EXPECT_EQ(Events().mid(0, c.events.size()), c.events);
        // The request: its text, a bare check id last, "lang".
        const auto requests = service->Requests();
        ASSERT_GE(requests.size(), 1u);
        EXPECT_TRUE(requests[0].frameErrors.empty());
        // Cuts the text at the check id line, so what remains has to be the caller's text
        // unchanged.
        EXPECT_EQ(Q(requests[0].text).section(QStringLiteral("\r\nCheckID="), 0, 0), kProbe);
        EXPECT_EQ(requests[0].checkId.size(), 8u);
        EXPECT_EQ(requests[0].lang, "enu");
        // Runs last because a check may send more requests and add events. A failed ASSERT inside
        // it leaves the lambda, not the loop.
        if (c.check) c.check();
    }
}

// The same text twice after its reply was accepted goes out once; an
// empty text resends the last request; with neither nothing goes out.
TEST_F(AccountReplies, SameTextOnce) {
    // No request has been made yet, so there is no last text to fall back on.
    set->SendRegisterPostData(QString());
    EXPECT_TRUE(set->m_CheckIDList.isEmpty());
    ProbeReply({});
    Send(kProbe);
    ASSERT_TRUE(WaitForEvents(1));
    Send(kProbe);
    set->SendRegisterPostData(QString());
    EXPECT_TRUE(set->m_CheckIDList.isEmpty());
    // Three refusals: the empty text at the start, the repeated probe, and the empty text that
    // stood for that same probe.
    EXPECT_EQ(log.Lines().filter(QStringLiteral("sData == '' || sData == m_CheckedData")).size(), 3);
    // A different text goes out; by its reply the fake has seen two.
    Send(QStringLiteral("Cmd=Probe\r\nItem=2"));
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(service->Requests().size(), 2u);

    // An unusable reply to a resend reports nothing and lets the text go
    // again.
    service->SetFault({fakeweb::AccountFault::EmptyBody}, 1);
    // Without this the resend would be refused as already answered, since the last request is the
    // accepted "Item=2" text.
    set->m_CheckedData.clear();
    set->SendRegisterPostData(QString());
    // A failed resend emits no signal, so the log line is the only thing to wait for.
    ASSERT_TRUE(WaitUntil([&] { return log.Holds(QStringLiteral("no usable reply")); }));
    EXPECT_TRUE(set->m_CheckedData.isEmpty());
    // Differs from an unusable reply to a text passed in directly, which reports 2 and holds
    // saves.
    EXPECT_FALSE(set->m_bAutoLoginButInternetError);
    Send(set->m_LastRequest);
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(Events(), QStringList({"loaded", "loaded", "loaded"}));
    // The probe, "Item=2", its resend with the empty reply, and "Item=2" again. The resend is the
    // one request without an event.
    EXPECT_EQ(service->Requests().size(), 4u);
}

// Pending A, B and C; a reply naming B takes A and B, leaves C.
TEST_F(AccountReplies, OutOfOrderAnswer) {
    // The fake leaves every request unanswered, so all three ids stay pending and the replies can
    // be fed in by hand.
    service->SetFault({fakeweb::AccountFault::NoAnswer}, -1);
    for (int i = 0; i < 3; ++i) Send(QStringLiteral("Cmd=Probe\r\nItem=%1").arg(i));
    const QStringList ids = set->m_CheckIDList.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    ASSERT_EQ(ids.size(), 3);
    // First half, second half, nothing, and the id with its separator: each occurs inside the
    // "id#id#id#" list, so a plain substring search would wrongly accept them. Only a whole id may
    // match.
    for (const QString& bad : {ids[1].left(4), ids[1].mid(4), QString(), ids[1] + QLatin1Char('#')}) {
        set->On_RegisterResponse(Q(fakeweb::EncodeReply(
            "SUCCESS=Y\r\nUSERID=alice\r\nPWD=x\r\nCHECKID=" + S(bad), fakeweb::Wrap::None)));
    }
    EXPECT_EQ(Events(), QStringList({"login 8", "login 8", "login 8", "login 8"}));
    EXPECT_EQ(set->m_CheckIDList, ids.join(QLatin1Char('#')) + QLatin1Char('#'));
    set->On_RegisterResponse(
        Q(fakeweb::EncodeReply("SUCCESS=Y\r\nCHECKID=" + S(ids[1]), fakeweb::Wrap::None)));
    // Answering the second id also gives up the older first one; the list keeps what was sent
    // later.
    EXPECT_EQ(set->m_CheckIDList, ids[2] + QLatin1Char('#'));
    EXPECT_EQ(Events().last(), QStringLiteral("loaded"));
}

// The account page's login: the VUSR text, its reply read by its check id.
TEST_F(AccountReplies, LoginRequest) {
    AppInfo* info = AppInfo::GetInstance();
    using fakeweb::AccountFault;
    // An empty event marks the row whose login stays pending; sent is false where the login must
    // be refused before anything goes out.
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        fakeweb::Fault fault;
        QString event;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"success", " alice ", "pw-alice-1", {}, "login 0", true},
        {"unknown user", "nobody", "x", {}, "login 3", true},
        {"wrong password", "alice", "pw-wrong", {}, "login 4", true},
        {"other error", "alice", "pw-alice-1", {AccountFault::ErrorCode, "300"}, "login 8", true},
        {"success in lower case", "alice", "pw-alice-1", {AccountFault::LowerCaseSuccess}, "login 8", true},
        {"foreign check id", "alice", "pw-alice-1", {AccountFault::ForeignCheckId}, "", true},
        {"repeated keys", "alice", "pw-alice-1", {AccountFault::RepeatedKeys}, "login 0", true},
        {"empty reply", "alice", "pw-alice-1", {AccountFault::EmptyBody}, "login 2", true},
        {"error page", "alice", "pw-alice-1", {AccountFault::HtmlPage}, "login 2", true},
        {"a line break in the password", "alice", "pw\r\nCmd=X", {}, "login 8", false},
        {"a line break in the user name", "ali\nce", "pw-alice-1", {}, "login 8", false},
        {"a lone CR in the password", "alice", "pw\rX", {}, "login 8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // A stored login that a failed or refused one leaves as it was.
        set->m_LoginUserID = QStringLiteral("stored");
        set->m_LoginPassword = QStringLiteral("pw-stored");
        // Written to the file now, so that StoredUser can later tell whether the attempt changed
        // it. Saving the login depends on the AutoLogin that Reset switches on.
        ASSERT_TRUE(set->Save());
        service->SetFault(c.fault, 1);
        set->SendLoginRequest(QString::fromLatin1(c.user), QString::fromLatin1(c.password));
        // The request text is made of lines, so a line break in a value would add a line of its
        // own, such as "Cmd=X". The refusal is reported within the call, hence no wait.
        if (!c.sent) {
            EXPECT_EQ(Events(), QStringList({c.event}));
            EXPECT_TRUE(set->m_CheckIDList.isEmpty());
            continue;
        }
        ASSERT_TRUE(service->WaitForRequests(1, std::chrono::seconds(10)));
        const fakeweb::AccountRequest r = service->Requests()[0];
        EXPECT_TRUE(r.frameErrors.empty());
        EXPECT_EQ(r.command, "VUSR");
        EXPECT_FALSE(r.hasLang);
        EXPECT_EQ(r.Value("Userid"), QString::fromLatin1(c.user).trimmed().toStdString());
        EXPECT_EQ(r.checkId.size(), 8u);
        // Compared before the wait for events, because an accepted login clears m_LoginCheckID.
        EXPECT_EQ(Q(r.checkId), set->m_LoginCheckID);
        if (c.event.isEmpty()) {
            // A reply without a user id that names another request: a data
            // reply; the login stays pending.
            ASSERT_TRUE(WaitForEvents(1));
            EXPECT_EQ(Events(), QStringList({"loaded"}));
            EXPECT_EQ(set->m_CheckIDList, Q(r.checkId) + QLatin1Char('#'));
            continue;
        }
        ASSERT_TRUE(WaitForEvents(1));
        EXPECT_EQ(Events().first(), c.event);
        if (c.event == QLatin1String("login 0")) {
            EXPECT_EQ(Events(), QStringList({"login 0", "loaded"}));
            // The reply names no user, so this value comes from the pending request, with the
            // blanks around " alice " already trimmed.
            EXPECT_EQ(info->m_CurUserID, QStringLiteral("alice"));
            EXPECT_EQ(info->m_CurUserPassword, QStringLiteral("pw-alice-1"));
            EXPECT_EQ(StoredUser(), QStringLiteral("alice/pw-alice-1"));
            EXPECT_TRUE(set->m_LoginCheckID.isEmpty());
            EXPECT_TRUE(set->m_LoginRequest.isEmpty());
        } else {
            // A failed login reports its code alone, without the "loaded" that follows a failed
            // data request carrying a user id.
            EXPECT_EQ(Events().size(), 1);
            EXPECT_TRUE(info->m_CurUserID.isEmpty());
            EXPECT_EQ(StoredUser(), QStringLiteral("stored/pw-stored"));
            EXPECT_EQ(set->m_bAutoLoginButInternetError, c.event == QLatin1String("login 2"));
        }
    }

    // The same login again goes out again.
    Reset();
    set->SendLoginRequest(QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    ASSERT_TRUE(WaitForEvents(2));
    // Logins are exempt from the once-per-text rule of data requests.
    set->SendLoginRequest(QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(Events(), QStringList({"login 0", "loaded", "login 0", "loaded"}));
}

// Replies in the orders they may come while logins and data requests are
// pending: a reply to a login that a newer login followed is dropped and
// reports nothing; every other reply counts as it comes, the Tolm result
// (applied at a request, under its own check id) among them.
TEST_F(AccountReplies, LoginReplyOrders) {
    AppInfo* info = AppInfo::GetInstance();
    // A row is a script of steps. Login and Probe send a request, Tolm places a waiting result in
    // AppInfo, and Answer feeds a reply straight to the catalogue.
    struct Step {
        enum What { Login, Probe, Tolm, Answer } what;
        // Login: the user; Answer: the reply's lines after its CHECKID.
        const char* text = "";
        // Answer: the request it answers, counted from 0 in the order sent.
        int request = -1;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList events;
        const char* user;  // the catalogue's login and AppInfo's user
        int dropped;
    };
    const char* kAliceOk = "SUCCESS=Y\r\nUSERID=alice\r\nPWD=pw-alice-1";
    const Step aliceLogin{Step::Login, "alice"};
    const Step bobLogin{Step::Login, "bob"};
    const Step probe{Step::Probe};
    const Step tolm{Step::Tolm};
    // Whether a late reply is dropped depends on the order. With Alice's answer first, her id is
    // still pending but no longer the newest login: dropped silently. With Bob's first, his answer
    // has already removed her older id, so hers matches nothing and gives "login 8".
    const std::vector<Case> cases = {
        {"Alice's success after Bob's login was sent, then Bob refused: nobody logs in",
         {aliceLogin, bobLogin, {Step::Answer, kAliceOk, 0}, {Step::Answer, "SUCCESS=N\r\nERRORCODE=251", 1}},
         {"login 4"},
         "",
         1},
        {"Alice's success late, then Bob's",
         {aliceLogin, bobLogin, {Step::Answer, kAliceOk, 0}, {Step::Answer, "SUCCESS=Y", 1}},
         {"login 0", "loaded"},
         "bob",
         1},
        {"Alice's refusal late, then Bob's success",
         {aliceLogin,
          bobLogin,
          {Step::Answer, "SUCCESS=N\r\nERRORCODE=250\r\nUSERID=alice", 0},
          {Step::Answer, "SUCCESS=Y", 1}},
         {"login 0", "loaded"},
         "bob",
         1},
        {"Alice's reply without a user late, then Bob's",
         {aliceLogin, bobLogin, {Step::Answer, "SUCCESS=Y", 0}, {Step::Answer, "SUCCESS=Y", 1}},
         {"login 0", "loaded"},
         "bob",
         1},
        {"Bob's answer first: Alice's after it answers nothing pending",
         {aliceLogin, bobLogin, {Step::Answer, "SUCCESS=Y", 1}, {Step::Answer, kAliceOk, 0}},
         {"login 0", "loaded", "login 8"},
         "bob",
         0},
        {"a data request sent before Bob's login is answered as data",
         {probe, bobLogin, {Step::Answer, "SUCCESS=Y", 0}, {Step::Answer, "SUCCESS=Y", 1}},
         {"loaded", "login 0", "loaded"},
         "bob",
         0},
        {"a data request after Alice's login leaves hers the newest",
         {aliceLogin, probe, {Step::Answer, kAliceOk, 0}, {Step::Answer, "SUCCESS=Y", 1}},
         {"login 0", "loaded", "loaded"},
         "alice",
         0},
        {"a Tolm result applied at Bob's login while Alice's waits",
         {aliceLogin, tolm, bobLogin, {Step::Answer, kAliceOk, 0}},
         {"login 0", "loaded", "login 8"},
         "tolmer",
         0},
        {"Alice's success late, then a Tolm result applied at a data request",
         {aliceLogin, bobLogin, {Step::Answer, kAliceOk, 0}, tolm, probe},
         {"login 0", "loaded"},
         "tolmer",
         1},
    };
    const QString dropLine = QStringLiteral("a reply to an earlier login request: dropped");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // The dropped replies are counted per row, so lines of earlier rows must go.
        log.Clear();
        // Nothing is answered but by the rows.
        service->SetFault({fakeweb::AccountFault::NoAnswer}, -1);
        QStringList ids;  // the check id of each request sent, in order
        for (const Step& step : c.steps) {
            const QString before = set->m_CheckIDList;
            switch (step.what) {
            case Step::Login:
                set->SendLoginRequest(QString::fromLatin1(step.text), QStringLiteral("pw-") + step.text);
                break;
            // The running number makes each probe text different, so none is held back as a
            // repeat.
            case Step::Probe: Send(QStringLiteral("Cmd=Probe\r\nItem=%1").arg(ids.size())); break;
            case Step::Tolm:
                // The check id in the reply equals the one stored beside it. Nothing happens until
                // the next Login or Probe step, and no entry is added to the ids, since no request
                // was sent.
                info->m_TolmReply = Q(fakeweb::EncodeReply(
                    "CHECKID=5A5A5A5A\r\nUSERID=tolmer\r\nPWD=pw-t\r\nSUCCESS=Y", fakeweb::Wrap::None));
                info->m_TolmCheckID = QStringLiteral("5A5A5A5A");
                continue;
            case Step::Answer:
                ASSERT_LT(step.request, ids.size());
                set->On_RegisterResponse(Q(fakeweb::EncodeReply(
                    "CHECKID=" + S(ids.at(step.request)) + "\r\n" + step.text, fakeweb::Wrap::None)));
                continue;
            }
            // A request applied in place by a Tolm result is answered at once.
            ids << (set->m_CheckIDList.startsWith(before) && set->m_CheckIDList.size() > before.size()
                        ? set->m_CheckIDList.mid(before.size()).chopped(1)
                        : QString());
        }
        EXPECT_EQ(S(Events().join(QStringLiteral(", "))), S(c.events.join(QStringLiteral(", "))));
        // The catalogue and AppInfo each hold the user; both must name the same one, or both be
        // empty.
        EXPECT_EQ(S(set->m_LoginUserID), c.user);
        EXPECT_EQ(S(info->m_CurUserID), c.user);
        EXPECT_EQ(log.Matching(dropLine).size(), c.dropped);
    }
}

// "mgb": the requests go to the interface host and a reply whose digest
// does not match is unusable.
TEST_F(AccountReplies, MgbDigest) {
    AppInfo::GetInstance()->m_Language = QStringLiteral("mgb");
    // The catalogue built by Reset still has "enu"; only a new one takes over the changed
    // language.
    NewCatalogue();
    ifaceService->SetWrap(fakeweb::Wrap::BrokenDigest);
    set->SendLoginRequest(QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(Events(), QStringList({"login 2"}));
    ifaceService->SetWrap(fakeweb::Wrap::Digest);
    // The very same login may go out again after the unusable reply, this time with a matching
    // digest.
    set->SendLoginRequest(QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(Events().mid(1), QStringList({"login 0", "loaded"}));
    EXPECT_EQ(ifaceService->Requests().size(), 2u);
    EXPECT_TRUE(service->Requests().empty());
}

// A Tolm login result that waits in AppInfo is applied at the next request
// without a request; a Lumo user's requests go to the Lumo check address.
TEST_F(AccountReplies, PartnerLogins) {
    AppInfo* info = AppInfo::GetInstance();
    // The white space around the encoded reply must not keep it from being read.
    info->m_TolmReply =
        QStringLiteral("\n ") +
        Q(fakeweb::EncodeReply("CHECKID=5A5A5A5A\r\nUSERID=tolmer\r\nPWD=pw-t\r\nSUCCESS=Y", fakeweb::Wrap::None)) +
        QStringLiteral(" \n");
    info->m_TolmCheckID = QStringLiteral("5A5A5A5A");
    Send(kProbe);
    // No wait: the stored result is applied inside the call, so both events are already there.
    EXPECT_EQ(Events(), QStringList({"login 0", "loaded"}));
    EXPECT_EQ(info->m_CurUserID, QStringLiteral("tolmer"));
    // The result is used up, so it cannot log the user in a second time at a later request.
    EXPECT_TRUE(info->m_TolmReply.isEmpty());
    EXPECT_TRUE(info->m_TolmCheckID.isEmpty());
    EXPECT_TRUE(set->m_CheckIDList.isEmpty());
    EXPECT_TRUE(service->Requests().empty());

    info->m_OEMCode = QStringLiteral("025");
    info->m_VelkUserID = QStringLiteral("V-1");
    // Both Lumo conditions are set by now, the OEM code and the user id. The request then reaches
    // the Lumo path, while the account page on the same server sees nothing.
    Send(QStringLiteral("Cmd=Probe\r\nItem=2"));
    ASSERT_TRUE(WaitForEvents(3));
    ASSERT_EQ(lumo->Requests().size(), 1u);
    EXPECT_TRUE(lumo->Requests()[0].frameErrors.empty());
    EXPECT_TRUE(service->Requests().empty());
    // A data reply ends the Lumo user's requests there.
    EXPECT_TRUE(info->m_VelkUserID.isEmpty());
}

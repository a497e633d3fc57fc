// The account request frame: request texts and the builder, the catalogue's
// requests as they go out, addresses and the service's own pages, check
// ids, the reply decoder over its edge cases (with the "mgb" digest), and
// what of a request or reply may reach a log.
#include "frametest.h"

#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QUrl>

#include <gtest/gtest.h>

#include <set>

using namespace frametest;
using namespace tavi::net;

// Builds two request texts by hand, then reuses the first one's Text() as the payload for the
// address checks, so a failure in the text expectations also affects the path checks below them.
TEST(AccountFrame, RequestTextsAndAddresses) {
    RequestText login = RequestText::Command(QStringLiteral("VUSR"));
    login.Add(QStringLiteral("Userid"), QStringLiteral("bob"))
        .Add(QStringLiteral("PWD"), QStringLiteral("a=b c"))
        .Add(QStringLiteral("CheckID"), QStringLiteral("0A1B2C3D#"));
    // Lines are joined by "\r\n" with none after the last. The password's own "=" and blank go in
    // unescaped, so a reader has to split at the first "=" of a line.
    EXPECT_EQ(login.Text(), QStringLiteral("Cmd=VUSR\r\nUserid=bob\r\nPWD=a=b c\r\nCheckID=0A1B2C3D#"));
    // The PWD line is left out whole, not masked, while the check id stays, so a log can still be
    // matched to a request.
    EXPECT_EQ(login.LoggableLines(), QStringList({"Cmd=VUSR", "Userid=bob", "CheckID=0A1B2C3D#"}));

    RequestText forgot;
    forgot.Add(QStringLiteral("UID"), QStringLiteral(" bob "))
        .Add(QStringLiteral("UserPWD"), QStringLiteral("x"));
    // A bare line has no key and no "=". With no key to judge it by, the loggable view below
    // leaves it out, along with the UserPWD line.
    forgot.AddBare(QStringLiteral("enu"));
    // The blanks around " bob " survive here: RequestText keeps values as given, and the trimming
    // of a user name is expected of BuildLoginRequest.
    EXPECT_EQ(forgot.Text(), QStringLiteral("UID= bob \r\nUserPWD=x\r\nenu"));
    EXPECT_EQ(forgot.LoggableLines(), QStringList({"UID= bob "}));

    const QString path = RequestPath(QStringLiteral("/Account/Verify.aspx"), login.Text());
    // An ASSERT, because the unscrambling below takes whatever follows "?data=" and would only
    // give a confusing second failure without that marker.
    ASSERT_TRUE(path.startsWith(QStringLiteral("/Account/Verify.aspx?data=")));
    EXPECT_FALSE(path.contains(QStringLiteral("&lang=")));
    // Taking everything after "?data=" works since no language was passed and so no "&lang="
    // follows the scrambled text.
    EXPECT_EQ(UnscrambleText(tavi::kScrambleKey, path.section(QStringLiteral("?data="), 1)), login.Text());
    const QString withLang =
        RequestPath(QStringLiteral("/p"), QStringLiteral("Cmd=REG"), QStringLiteral("enu"));
    EXPECT_TRUE(withLang.endsWith(QStringLiteral("&lang=enu")));
    // Just the scheme is put in front: the port in the host and the query in the path pass through
    // unchanged.
    EXPECT_EQ(RequestUrl(QStringLiteral("h:81"), QStringLiteral("/p?x")), QStringLiteral("http://h:81/p?x"));

    AppInfo info(QStringLiteral("/nonexistent"));
    info.m_ServerHost = QStringLiteral("account");
    info.m_InterfaceHost = QStringLiteral("interface");
    // The region code is compared exactly. "MGB" and "mgb " both stay with the account host, and
    // the bare "mgb" set after the loop picks the interface host.
    for (const char* lang : {"enu", "MGB", "mgb "}) {
        info.m_Language = QString::fromLatin1(lang);
        EXPECT_EQ(AccountRequestHost(info), QStringLiteral("account")) << lang;
    }
    info.m_Language = QStringLiteral("mgb");
    EXPECT_EQ(AccountRequestHost(info), QStringLiteral("interface"));
}

// The request builder: the fields in order after the command; nothing when
// a key or value holds a line break. Every login request comes from it: the
// user name trimmed, the password as given, the check id when the sender
// has one; nothing for an empty user name.
TEST(AccountFrame, RequestBuilder) {
    // The null Status value still yields the line "Status=", so an empty value does not drop its
    // field.
    const BuiltRequest plain = BuildRequest(
        QStringLiteral("UserStatus"),
        {{QStringLiteral("Userid"), QStringLiteral("bob")}, {QStringLiteral("Status"), QString()}});
    EXPECT_TRUE(plain.IsBuilt());
    EXPECT_EQ(S(plain.text.Text()), "Cmd=UserStatus\r\nUserid=bob\r\nStatus=");
    // A lone CR, a lone LF and the pair are each refused, as value, as key and as command. A break
    // let through would start a line of its own in the request text.
    for (const char* broken : {"a\rb", "a\nb", "\r\n"}) {
        SCOPED_TRACE(broken);
        const QString b = QString::fromLatin1(broken);
        EXPECT_EQ(BuildRequest(QStringLiteral("X"), {{QStringLiteral("K"), b}}).refusal,
                  RequestRefusal::LineBreak);
        EXPECT_EQ(BuildRequest(QStringLiteral("X"), {{b, QStringLiteral("v")}}).refusal,
                  RequestRefusal::LineBreak);
        EXPECT_EQ(BuildRequest(b, {}).refusal, RequestRefusal::LineBreak);
    }

    // Here text is the whole expected request, and is empty for a refused one.
    struct Case {
        const char* user;
        const char* password;
        const char* checkId;
        RequestRefusal refusal;
        const char* text;
    };
    // The rows fix the order of the checks. "bob\r\n" is trimmed first and so builds, while
    // "b\nob" keeps its inner break and is refused. An empty user with a broken password gives
    // EmptyUser, so the user name is judged before the line breaks. An empty password still writes
    // "PWD=", but an empty check id writes no CheckID line.
    const Case cases[] = {
        {" bob ", "a=b c ", "0A1B2C3D#", RequestRefusal::None,
         "Cmd=VUSR\r\nUserid=bob\r\nPWD=a=b c \r\nCheckID=0A1B2C3D#"},
        {"bob", "", "", RequestRefusal::None, "Cmd=VUSR\r\nUserid=bob\r\nPWD="},
        {"bob\r\n", "pw", "", RequestRefusal::None, "Cmd=VUSR\r\nUserid=bob\r\nPWD=pw"},
        {"  ", "pw", "", RequestRefusal::EmptyUser, ""},
        {"", "pw\r\nx", "", RequestRefusal::EmptyUser, ""},
        {"bob", "pw\r\nCmd=REG", "", RequestRefusal::LineBreak, ""},
        {"bob", "pw\n", "", RequestRefusal::LineBreak, ""},
        {"bob", "pw\rx", "", RequestRefusal::LineBreak, ""},
        {"b\nob", "pw", "", RequestRefusal::LineBreak, ""},
        {"b\rob", "pw", "", RequestRefusal::LineBreak, ""},
        {"bob", "pw", "0A1B\r\n", RequestRefusal::LineBreak, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        const BuiltRequest r = BuildLoginRequest(QString::fromLatin1(c.user), QString::fromLatin1(c.password),
                                                 QString::fromLatin1(c.checkId));
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_EQ(r.IsBuilt(), c.refusal == RequestRefusal::None);
        // Also compared for refused requests, where it must be empty, so no half-built text is
        // left for a caller that overlooks the refusal.
        EXPECT_EQ(S(r.text.Text()), c.text);
    }
}

// Reading back a request text, what a log may show of it, the check id at
// its end, and where the catalogue's requests go (the Lumo check address
// for a Velk user of "025").
TEST(AccountFrame, RequestTextReadersAndTargets) {
    // The text holds both "Userid" and "userid" to show that keys are matched by case: the first
    // gives "bob", the second "x".
    const QString login = QStringLiteral("Cmd=VUSR\r\nUserid=bob\r\nPWD=a=b\r\nuserid=x");
    EXPECT_EQ(RequestTextValue(login, QStringLiteral("Userid")), QStringLiteral("bob"));
    EXPECT_EQ(RequestTextValue(login, QStringLiteral("PWD")), QStringLiteral("a=b"));
    EXPECT_EQ(RequestTextValue(login, QStringLiteral("userid")), QStringLiteral("x"));
    // A key must match whole: "Cmd=VUSR" reaches past the "=", and "Use" is just the beginning of
    // "Userid".
    EXPECT_TRUE(RequestTextValue(login, QStringLiteral("Cmd=VUSR")).isEmpty());
    EXPECT_TRUE(RequestTextValue(login, QStringLiteral("Use")).isEmpty());

    EXPECT_EQ(LoggableCommand(login), QStringLiteral("Cmd=VUSR"));
    // With a password on the first line, the log gets a fixed phrase in place of that line.
    EXPECT_EQ(LoggableCommand(QStringLiteral("PWD=x\r\nCmd=VUSR")), QStringLiteral("(a request)"));
    EXPECT_EQ(LoggableCommand(QString()), QStringLiteral("(empty)"));

    EXPECT_TRUE(IsLoginRequestText(login));
    // To count as a login, the first line must be exactly "Cmd=VUSR" and more must follow it. The
    // rows fail by having no second line, a longer command, another case and another command.
    for (const char* other : {"Cmd=VUSR", "Cmd=VUSRX\r\nUserid=b", "cmd=VUSR\r\nUserid=b", "Cmd=REG\r\n"})
        EXPECT_FALSE(IsLoginRequestText(QString::fromLatin1(other))) << other;

    AppInfo info(QStringLiteral("/nonexistent"));
    info.m_ServerHost = QStringLiteral("account");
    info.m_InterfaceHost = QStringLiteral("interface");
    info.m_AccountPage = QStringLiteral("/Account/Verify.aspx");
    // The blanks around the address are deliberate: the rows below expect host and page without
    // them.
    info.m_LumoCheckUrl = QStringLiteral(" lumo:81/TAVI_VELK/TAVIVELK.aspx ");
    // A null lumo leaves the address of the row before in place. The two rows with unusable
    // addresses therefore stand last; a null row added after them would run with "/only/path".
    const struct {
        const char* language;
        const char* oem;
        const char* velk;
        const char* lumo;
        const char* host;
        const char* page;
    } cases[] = {
        {"enu", "", "", nullptr, "account", "/Account/Verify.aspx"},
        {"mgb", "", "", nullptr, "interface", "/Account/Verify.aspx"},
        {"enu", "025", "", nullptr, "account", "/Account/Verify.aspx"},
        {"enu", "026", "V1", nullptr, "account", "/Account/Verify.aspx"},
        {"enu", "025", "V1", nullptr, "lumo:81", "/TAVI_VELK/TAVIVELK.aspx"},
        {"mgb", "025", "V1", nullptr, "lumo:81", "/TAVI_VELK/TAVIVELK.aspx"},
        {"enu", "025", "V1", "lumo-without-path", "account", "/Account/Verify.aspx"},
        {"enu", "025", "V1", "/only/path", "account", "/Account/Verify.aspx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.oem + " " + c.velk);
        info.m_Language = QString::fromLatin1(c.language);
        info.m_OEMCode = QString::fromLatin1(c.oem);
        info.m_VelkUserID = QString::fromLatin1(c.velk);
        if (c.lumo) info.m_LumoCheckUrl = QString::fromLatin1(c.lumo);
        // The Lumo address needs both the OEM code "025" and a Velk user, and then wins even over
        // the "mgb" interface host. An address lacking a host or a path falls back to the usual
        // account target.
        const RequestTarget target = AccountRequestTarget(info);
        EXPECT_EQ(S(target.host), c.host);
        EXPECT_EQ(S(target.page), c.page);
    }

    // A request as it goes out: a check id other than the newest pending
    // one, last in the scrambled text; "&lang=" on all but the login.
    info.m_Language = QStringLiteral("enu");
    // Without the OEM code, the Velk user and the unusable Lumo address left over from the table
    // no longer matter, and requests go to the account host.
    info.m_OEMCode.clear();
    // Cuts the scrambled text out of a path, ending at the first "&" so that a following
    // "&lang=enu" is not unscrambled with it. This relies on the scrambled text holding no "&"
    // itself.
    const auto dataOf = [](const QString& path) {
        return UnscrambleText(tavi::kScrambleKey,
                              path.section(QStringLiteral("?data="), 1).section('&', 0, 0));
    };
    for (const QString& text : {login, QStringLiteral("Cmd=REG\r\nUID=bob")}) {
        SCOPED_TRACE(S(text));
        // Two pending entries, the newest last. The first, "0A1B2C3D#", is 9 characters long,
        // which is why mid(9) below gives the newest entry with its "#".
        const QString pending = QStringLiteral("0A1B2C3D#") + NewCheckId() + QLatin1Char('#');
        const AccountRequest r = MakeAccountRequest(text, pending, info);
        EXPECT_EQ(r.login, text == login);
        EXPECT_EQ(r.host, QStringLiteral("account"));
        EXPECT_EQ(r.checkId.size(), 8);
        EXPECT_NE(r.checkId + QLatin1Char('#'), pending.mid(9));
        ASSERT_TRUE(r.path.startsWith(QStringLiteral("/Account/Verify.aspx?data=")));
        // The check id is added as a last line of its own, without the "#" that closes an entry in
        // the pending list.
        EXPECT_EQ(dataOf(r.path), text + QStringLiteral("\r\nCheckID=") + r.checkId);
        EXPECT_EQ(r.path.endsWith(QStringLiteral("&lang=enu")), !r.login);
    }
}

// The service's own hosts: the account and interface hosts, each as
// configured ("name" any port, "name:port" that port), http and https only.
TEST(AccountFrame, ServicePages) {
    AppInfo info(QStringLiteral("/nonexistent"));
    // Blanks and capitals are put in the configured name on purpose: the matching rows need it
    // trimmed and compared without regard to case.
    info.m_ServerHost = QStringLiteral(" Account.Example ");
    info.m_InterfaceHost = QStringLiteral("iface.example:8080");
    const struct {
        const char* url;
        bool own;
    } cases[] = {
        {"http://ACCOUNT.example/x?reg=1", true},
        {"https://account.example:444/x", true},
        {"http://iface.example:8080/", true},
        {"http://iface.example/", false},
        {"http://iface.example:8081/", false},
        {"http://account.example.evil/", false},
        {"http://evil.example/account.example", false},
        {"http://account.example@evil.example/", false},
        {"file:///account.example", false},
        {"ftp://account.example/", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsServicePage(QUrl(QString::fromLatin1(c.url)), info), c.own);
    }
    // A blank host matches nothing.
    info.m_InterfaceHost.clear();
    // This URL has an empty host, just like the configuration now. Comparing the two empty names
    // alone would call them equal, so blank entries have to be passed over.
    EXPECT_FALSE(IsServicePage(QUrl(QStringLiteral("http:///x")), info));
    EXPECT_FALSE(IsOnHosts(QUrl(QStringLiteral("http://a/")), {QString(), QStringLiteral("  ")}));
}

// Ids are 8 upper-case hexadecimal digits; a sender's next one never
// repeats its last one, however fast they come.
TEST(AccountFrame, CheckIds) {
    QString last;
    // Collects the distinct ids of the whole run. The final check asks for more than 1900 of 2000,
    // so up to 99 repeats between ids that are not neighbours are tolerated.
    std::set<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds pass the last id with its "#", as in a pending list, and even rounds pass it
        // bare; round 0 passes a null string. The next id must differ from the last in both forms.
        const QString id = NewCheckId(i % 2 ? last + QLatin1Char('#') : last);
        ASSERT_EQ(id.size(), 8);
        for (const QChar c : id)
            ASSERT_TRUE(c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))) << S(id);
        ASSERT_NE(id, last);
        last = id;
        seen.insert(id);
    }
    // Random salts: far more than the 1000 values of a millisecond seed.
    EXPECT_GT(seen.size(), 1900u);
}

// Decodes each body for its region and compares looked-up values, which covers the line parsing,
// the bodies that are no reply at all, and the digest step for "mgb".
TEST(AccountFrame, ReplyDecoding) {
    using fakeweb::Wrap;
    struct Case {
        const char* name;
        QString body;
        const char* language;
        bool usable;
        std::vector<std::pair<const char*, const char*>> values;  // expected; "" = absent
    };
    // Shared by the "enu" and "mgb" rows, so that the outcomes differ by wrapping and region alone
    // and not by content.
    const std::string plain = "SUCCESS=Y\r\nCHECKID=0A1B2C3D#";
    // Trimming applies to the line, not to the key: "  success=N " is read as SUCCESS, but
    // "SUCCESS =Y" keeps the blank in its key and is not found. A single LF ends a line as well as
    // CRLF does. The row with the key "" makes sure "=Y" is not stored under an empty key.
    const std::vector<Case> cases = {
        {"plain", Body(plain), "enu", true, {{"SUCCESS", "Y"}, {"CHECKID", "0A1B2C3D#"}}},
        {"URL keeps everything after the first =",
         Body("CMD=OpenDialog\r\nURL=http://s/p.aspx?a=1&b=2"),
         "enu",
         true,
         {{"CMD", "OpenDialog"}, {"URL", "http://s/p.aspx?a=1&b=2"}}},
        {"lower-case success is kept as sent", Body("SUCCESS=y"), "enu", true, {{"SUCCESS", "y"}}},
        {"keys upper-cased, lines trimmed, later wins",
         Body("  success=N \r\nErrorCode=250\r\nSUCCESS=Y\n"),
         "enu",
         true,
         {{"SUCCESS", "Y"}, {"ERRORCODE", "250"}}},
        {"blank before = matches no key",
         Body("SUCCESS =Y\r\nERRORCODE=251"),
         "enu",
         true,
         {{"SUCCESS", ""}, {"ERRORCODE", "251"}}},
        {"lines without = or beginning with = are skipped",
         Body("=Y\r\nSUCCESS\r\nERRORCODE=7"),
         "enu",
         true,
         {{"", ""}, {"SUCCESS", ""}, {"ERRORCODE", "7"}}},
        {"empty body", QString(), "enu", false, {}},
        {"error page after blanks, lower case",
         QStringLiteral("  \r\n<html><body>500</body></html>"),
         "enu",
         false,
         {}},
        {"mgb with a matching digest", Body(plain, Wrap::Digest), "mgb", true, {{"SUCCESS", "Y"}}},
        {"mgb with a broken digest", Body(plain, Wrap::BrokenDigest), "mgb", false, {}},
        {"mgb without the three parts", Body(plain), "mgb", false, {}},
        {"mgb with a fourth part", Body(plain, Wrap::Digest) + QStringLiteral("&x"), "mgb", false, {}},
    };
    for (const Case& c : cases) {
        const AccountReply reply = DecodeAccountReply(c.body, QString::fromLatin1(c.language));
        EXPECT_EQ(reply.usable, c.usable) << c.name;
        if (!c.usable) {
            // An unusable reply must carry no text, so an error page or a body with a bad digest
            // cannot be read by mistake.
            EXPECT_TRUE(reply.text.isEmpty()) << c.name;
        }
        for (const auto& [key, value] : c.values)
            EXPECT_EQ(S(reply.Value(QString::fromLatin1(key))), value) << c.name << " " << key;
    }
    // The status reply is read without the digest step in every region.
    EXPECT_TRUE(DecodeAccountReply(Body("Logoff=Y"), QStringLiteral("mgb"), false).usable);
}

// Password lines are left out whole under three spellings of the key. The last has blanks around
// it and is in lower case, so the comparison has to trim and ignore case.
TEST(AccountFrame, LoggableReplyLeavesOutPasswords) {
    const AccountReply reply = DecodeAccountReply(
        Body("SUCCESS=Y\r\nUSERID=bob\r\nPWD=hunter2\r\nUserPWD=hunter3\r\n password =hunter4"),
        QStringLiteral("enu"));
    ASSERT_TRUE(reply.usable);
    EXPECT_EQ(reply.LoggableText(), QStringLiteral("SUCCESS=Y\r\nUSERID=bob"));
}

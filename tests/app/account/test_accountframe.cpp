// The account request frame and the web-page result forms: request texts,
// check ids, the reply decoder over its edge cases (with the "mgb" digest),
// the registration, Lumo and Tolm results, the store pages' commands and
// login hand-overs, and what of a request or reply may reach a log.
#include "accounttest.h"

#include <tavi/account/webresults.h>
#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <gtest/gtest.h>

#include <set>

using namespace accounttest;
using namespace tavi::net;
using namespace tavi::account;

namespace {

// Uses the same key that request texts are unscrambled with further down, so one key serves both
// directions: the requests sent and the result forms read back from web addresses.
QString Scrambled(const QString& text) { return ScrambleText(tavi::kScrambleKey, text); }

// A reply body as the service sends it, wrapped for "mgb".
QString Body(const std::string& text, fakeweb::Wrap wrap = fakeweb::Wrap::None) {
    // With the default wrap the text carries no digest. That suits "enu" replies, while the same
    // body must be refused when it is decoded as "mgb".
    return Q(fakeweb::EncodeReply(text, wrap));
}

}  // namespace

// Builds texts line by line, then wraps one into a path and unscrambles it again, so the scrambled
// form is checked by its round trip and not by a fixed string. The last part picks the host by
// language.
TEST(AccountFrame, RequestTextsAndAddresses) {
    RequestText login = RequestText::Command(QStringLiteral("VUSR"));
    login.Add(QStringLiteral("Userid"), QStringLiteral("bob"))
        .Add(QStringLiteral("PWD"), QStringLiteral("a=b c"))
        .Add(QStringLiteral("CheckID"), QStringLiteral("0A1B2C3D#"));
    // Lines are joined by CR LF with none after the last one. The password's own "=" and blank go
    // in unescaped, so a reader has to split at the first "=" only.
    EXPECT_EQ(login.Text(), QStringLiteral("Cmd=VUSR\r\nUserid=bob\r\nPWD=a=b c\r\nCheckID=0A1B2C3D#"));
    // The password line is dropped whole, not masked, so a log does not even show that one was
    // sent.
    EXPECT_EQ(login.LoggableLines(), QStringList({"Cmd=VUSR", "Userid=bob", "CheckID=0A1B2C3D#"}));

    // A text begun without Command has no Cmd line. Add keeps the blanks of " bob "; trimming the
    // user name is left to BuildLoginRequest.
    RequestText forgot;
    forgot.Add(QStringLiteral("UID"), QStringLiteral(" bob "))
        .Add(QStringLiteral("UserPWD"), QStringLiteral("x"));
    forgot.AddBare(QStringLiteral("enu"));
    EXPECT_EQ(forgot.Text(), QStringLiteral("UID= bob \r\nUserPWD=x\r\nenu"));
    // Two of the three lines are gone: UserPWD counts as a password key just as PWD does, and the
    // bare line, having no key, is not logged either.
    EXPECT_EQ(forgot.LoggableLines(), QStringList({"UID= bob "}));

    const QString path = RequestPath(QStringLiteral("/Account/Verify.aspx"), login.Text());
    ASSERT_TRUE(path.startsWith(QStringLiteral("/Account/Verify.aspx?data=")));
    EXPECT_FALSE(path.contains(QStringLiteral("&lang=")));
    // Everything after the first "?data=" is taken as scrambled text. This works because no
    // language was given; with one, "&lang=" would follow and have to be cut off first.
    EXPECT_EQ(UnscrambleText(tavi::kScrambleKey, path.section(QStringLiteral("?data="), 1)), login.Text());
    const QString withLang =
        RequestPath(QStringLiteral("/p"), QStringLiteral("Cmd=REG"), QStringLiteral("enu"));
    EXPECT_TRUE(withLang.endsWith(QStringLiteral("&lang=enu")));
    EXPECT_EQ(RequestUrl(QStringLiteral("h:81"), QStringLiteral("/p?x")), QStringLiteral("http://h:81/p?x"));

    AppInfo info(QStringLiteral("/nonexistent"));
    info.m_ServerHost = QStringLiteral("account");
    info.m_InterfaceHost = QStringLiteral("interface");
    // The language is compared exactly. Another case ("MGB") or a trailing blank ("mgb ") still
    // selects the account host, and only "mgb" itself selects the interface host.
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
    // A null value still gives its line, "Status=", so the service sees the field as present but
    // empty.
    const BuiltRequest plain =
        BuildRequest(QStringLiteral("UserStatus"), {{QStringLiteral("Userid"), QStringLiteral("bob")},
                                                    {QStringLiteral("Status"), QString()}});
    EXPECT_TRUE(plain.IsBuilt());
    EXPECT_EQ(S(plain.text.Text()), "Cmd=UserStatus\r\nUserid=bob\r\nStatus=");
    // A CR or an LF alone is enough for a refusal, not just the pair. Fields are separated by line
    // breaks, so one inside a value would start a line of its own.
    for (const char* broken : {"a\rb", "a\nb", "\r\n"}) {
        SCOPED_TRACE(broken);
        const QString b = QString::fromLatin1(broken);
        EXPECT_EQ(BuildRequest(QStringLiteral("X"), {{QStringLiteral("K"), b}}).refusal, RequestRefusal::LineBreak);
        EXPECT_EQ(BuildRequest(QStringLiteral("X"), {{b, QStringLiteral("v")}}).refusal, RequestRefusal::LineBreak);
        EXPECT_EQ(BuildRequest(b, {}).refusal, RequestRefusal::LineBreak);
    }

    // The text is compared for refused rows too: it must be empty, so a sender that overlooks the
    // refusal has no half-built request in hand.
    struct Case {
        const char* user;
        const char* password;
        const char* checkId;
        RequestRefusal refusal;
        const char* text;
    };
    // The rows fix the order of the checks. The name is trimmed first, so "bob\r\n" passes while
    // "b\nob" is refused. An empty name is reported before a line break in the password. Password
    // and check id are not trimmed, so a trailing break refuses them. An empty password still
    // gives "PWD=", but an empty check id gives no line at all.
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
        EXPECT_EQ(S(r.text.Text()), c.text);
    }
}

// The service's own hosts: the account and interface hosts, each as
// configured ("name" any port, "name:port" that port), http and https only.
TEST(AccountFrame, ServicePages) {
    AppInfo info(QStringLiteral("/nonexistent"));
    // Blanks around the configured name and its upper-case letters must not matter, since the
    // addresses below spell the host in other ways.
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
    // The address has an empty host, which would equal the cleared setting in a plain comparison.
    // Blank settings therefore have to be skipped, not compared.
    EXPECT_FALSE(IsServicePage(QUrl(QStringLiteral("http:///x")), info));
    EXPECT_FALSE(IsOnHosts(QUrl(QStringLiteral("http://a/")), {QString(), QStringLiteral("  ")}));
}

// Ids are 8 upper-case hexadecimal digits; a sender's next one never
// repeats its last one, however fast they come.
TEST(AccountFrame, CheckIds) {
    QString last;
    std::set<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        // Every second round hands the last id over with the "#" it carries in a request, as in
        // "0A1B2C3D#". The generator must ignore that mark when comparing, or a repeated id would
        // look new.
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

// Each row decodes one body for one language and looks up keys in the result. A reply that is not
// usable must also have an empty text, so nothing of an error page or a failed digest can be taken
// for an answer.
TEST(AccountFrame, ReplyDecoding) {
    using fakeweb::Wrap;
    struct Case {
        const char* name;
        QString body;
        const char* language;
        bool usable;
        std::vector<std::pair<const char*, const char*>> values;  // expected; "" = absent
    };
    const std::string plain = "SUCCESS=Y\r\nCHECKID=0A1B2C3D#";
    // A line is trimmed as a whole before it is split, but the key is not trimmed again: "SUCCESS
    // =Y" is stored with its blank and a lookup of SUCCESS finds nothing. For "mgb" the body must
    // have exactly three parts, so an added "&x" spoils an otherwise matching digest.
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
            EXPECT_TRUE(reply.text.isEmpty()) << c.name;
        }
        for (const auto& [key, value] : c.values)
            EXPECT_EQ(S(reply.Value(QString::fromLatin1(key))), value) << c.name << " " << key;
    }
    // The status reply is read without the digest step in every region.
    EXPECT_TRUE(DecodeAccountReply(Body("Logoff=Y"), QStringLiteral("mgb"), false).usable);
}

TEST(AccountFrame, LoggableReplyLeavesOutPasswords) {
    // The password keys differ in case, in prefix and in the blanks around them. All three lines
    // must go, and the remaining ones are joined again without a trailing line break.
    const AccountReply reply = DecodeAccountReply(
        Body("SUCCESS=Y\r\nUSERID=bob\r\nPWD=hunter2\r\nUserPWD=hunter3\r\n password =hunter4"),
        QStringLiteral("enu"));
    ASSERT_TRUE(reply.usable);
    EXPECT_EQ(reply.LoggableText(), QStringLiteral("SUCCESS=Y\r\nUSERID=bob"));
}

// Covers three ways a login comes back: in the "reg" parameter, in the "data" parameter of the
// Lumo return address, and as the body of the Tolm page.
TEST(WebResults, RegistrationLumoAndTolm) {
    struct Case {
        const char* name;
        QString address;
        bool found;
        bool success;
        const char* uid;
        const char* pwd;
    };
    // Keys are trimmed but the user id keeps its blanks, as " newbie ". The success value is
    // trimmed and its case ignored, so " Y " counts.
    const QString ok =
        Scrambled(QStringLiteral("cmd=REG\r\n uid = newbie \r\npwd=np\r\nsuccess= Y \r\nstate=1"));
    // A line with a second "=" yields no value here: "pwd=x=y" gives an empty password while the
    // result still succeeds. Found and success are separate: "success=n" is a result, only a
    // failed one.
    const std::vector<Case> cases = {
        {"lower-case name", QStringLiteral("http://h/done.aspx?reg=") + ok + QStringLiteral("&x=1"), true,
         true, " newbie ", "np"},
        {"upper-case name", QStringLiteral("http://h/done.aspx?REG=") + ok, true, true, " newbie ", "np"},
        {"password holding =",
         QStringLiteral("http://h/d?reg=") + Scrambled(QStringLiteral("uid=a\r\npwd=x=y\r\nsuccess=y")), true,
         true, "a", ""},
        {"no success line", QStringLiteral("http://h/d?reg=") + Scrambled(QStringLiteral("uid=a\r\npwd=p")),
         true, false, "a", "p"},
        {"success n", QStringLiteral("http://h/d?reg=") + Scrambled(QStringLiteral("uid=a\r\nsuccess=n")),
         true, false, "a", ""},
        {"not a result", QStringLiteral("http://h/register.aspx?data=") + ok, false, false, "", ""},
    };
    for (const Case& c : cases) {
        bool found = false;
        const WebResult r = ReadRegistrationResult(c.address, &found);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(r.Success(), c.success) << c.name;
        EXPECT_EQ(S(r.Value(QStringLiteral("uid"))), c.uid) << c.name;
        EXPECT_EQ(S(r.Value(QStringLiteral("pwd"))), c.pwd) << c.name;
    }

    // Upper-case scheme and parameter name, with other parameters on both sides: the scrambled
    // text must end at the next "&".
    const QString lumo = QStringLiteral("HTTP://Host:81/tavi_velk/Return.aspx?x=1&DATA=") +
                         Scrambled(QStringLiteral("userid=lu\r\npwd=lp\r\nvelkuserid=V7\r\nsuccess=y")) +
                         QStringLiteral("&y=2");
    const QString returnUrl = QStringLiteral("host:81/tavi_velk/return.aspx");
    EXPECT_TRUE(IsLumoReturn(lumo, returnUrl, QStringLiteral("025")));
    EXPECT_FALSE(IsLumoReturn(lumo, returnUrl, QStringLiteral("026")));
    // An empty return address must match nothing, although every address contains an empty string.
    EXPECT_FALSE(IsLumoReturn(lumo, QString(), QStringLiteral("025")));
    EXPECT_FALSE(IsLumoReturn(QStringLiteral("http://other/tavi_velk/return.aspx?data=1"), returnUrl,
                              QStringLiteral("025")));
    const WebResult lr = ReadLumoReturn(lumo);
    EXPECT_TRUE(lr.Success());
    EXPECT_EQ(lr.Value(QStringLiteral("velkuserid")), QStringLiteral("V7"));

    const QString page =
        QStringLiteral("http://Iface:82/TAVI_Tolm/TolmAuthReceive.aspx?CheckID=0A1B2C3D&mac=x");
    // Page, host and path stay fixed, so each check below varies only the partner code or the id.
    // The id is compared without regard to case, and an empty one never matches.
    const auto tolm = [&](const char* oem, const char* id) {
        return IsTolmReceive(page, QStringLiteral("iface:82"),
                             QStringLiteral("/tavi_tolm/tolmauthreceive.aspx"), QString::fromLatin1(oem),
                             QString::fromLatin1(id));
    };
    EXPECT_TRUE(tolm("026", "0a1b2c3d"));
    EXPECT_FALSE(tolm("025", "0A1B2C3D"));
    EXPECT_FALSE(tolm("026", "0A1B2C3E"));
    EXPECT_FALSE(tolm("026", ""));
    const std::string tolmText = "userid=tu\r\npwd=tp\r\nsuccess=Y";
    // The line break after the body stands for what a page may append; it must not spoil the
    // decoding.
    EXPECT_TRUE(ReadTolmReceive(Body(tolmText) + QStringLiteral("\n"), QStringLiteral("enu")).Success());
    EXPECT_TRUE(ReadTolmReceive(Body(tolmText, fakeweb::Wrap::Digest), QStringLiteral("mgb")).Success());
    EXPECT_FALSE(
        ReadTolmReceive(Body(tolmText, fakeweb::Wrap::BrokenDigest), QStringLiteral("mgb")).Success());
    EXPECT_FALSE(ReadTolmReceive(Body(tolmText), QStringLiteral("mgb")).Success());

    EXPECT_TRUE(AsksReturnToLogin(QStringLiteral("http://h/p?ReturnLogin=TRUE")));
    EXPECT_FALSE(AsksReturnToLogin(QStringLiteral("http://h/p?returnlogin=false")));
}

TEST(WebResults, StoreCommandsAndHandOvers) {
    const auto command = [](const QString& text) {
        return ReadStoreCommand(QStringLiteral("http://h/TAVIPurchase.aspx?DATA=") + Scrambled(text) +
                                QStringLiteral("&x=1"));
    };
    StoreCommand c = command(QStringLiteral(" CMD = OpenPage \r\nURL=http://pay/p?a=1"));
    EXPECT_EQ(c.command, QStringLiteral("OpenPage"));
    EXPECT_EQ(c.target, QStringLiteral("http://pay/p?a=1"));
    // A second "=" voids the command here as well, yet the goURL line still fills the target, so a
    // target alone does not mean there is a command.
    c = command(QStringLiteral("cmd=OpenPage=x\r\ngoURL=http://t"));
    EXPECT_TRUE(c.command.isEmpty());
    EXPECT_EQ(c.target, QStringLiteral("http://t"));

    const auto handOver = [](const QString& text) {
        return ReadLoginHandOver(QStringLiteral("http://h/s.aspx?Param=") + Scrambled(text) +
                                 QStringLiteral("&z"));
    };
    // Unlike the command line above, a password here keeps what follows its first "=". The order
    // and case of the keys do not matter.
    LoginHandOver h = handOver(QStringLiteral("P=pw=1\r\nU=carol"));
    EXPECT_EQ(h.userId, QStringLiteral("carol"));
    EXPECT_EQ(h.password, QStringLiteral("pw=1"));
    h = handOver(QStringLiteral("u=a\r\nu=b\r\np=x"));
    EXPECT_EQ(h.userId, QStringLiteral("b"));
    h = handOver(QStringLiteral("p=only"));
    EXPECT_TRUE(h.userId.isEmpty());

    // The match must start after the first character: here it starts at index 1, whereas
    // "relogin=true" searched for in itself starts at 0 and does not count.
    EXPECT_TRUE(ContainsAfterFirst(QStringLiteral("xhidebtExit=TRUE"), QStringLiteral("hidebtexit=true"),
                                   Qt::CaseInsensitive));
    EXPECT_FALSE(ContainsAfterFirst(QStringLiteral("relogin=true"), QStringLiteral("relogin=true")));
    EXPECT_FALSE(ContainsAfterFirst(QStringLiteral("abc"), QString()));
}

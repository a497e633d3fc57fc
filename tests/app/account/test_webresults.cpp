// The web-page result forms of the account site: the registration, Lumo
// and Tolm results, the store pages' commands and login hand-overs.
#include "accounttest.h"

#include <tavi/account/webresults.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <gtest/gtest.h>

using namespace accounttest;
using namespace tavi::account;

namespace {

QString Scrambled(const QString& text) { return ScrambleText(tavi::kScrambleKey, text); }

// A reply body as the service sends it, wrapped for "mgb".
QString Body(const std::string& text, fakeweb::Wrap wrap = fakeweb::Wrap::None) {
    // With the default wrap the body carries no digest; the last Tolm check below relies on that
    // to be refused for "mgb".
    return Q(fakeweb::EncodeReply(text, wrap));
}

}  // namespace

TEST(WebResults, RegistrationLumoAndTolm) {
    struct Case {
        const char* name;
        QString address;
        // Found and success are separate answers: an address can hold a result that reports no
        // success, as the "no success line" and "success n" rows do.
        bool found;
        bool success;
        const char* uid;
        const char* pwd;
    };
    // The blanks are deliberate. Around a name they are dropped, so " uid " is found as "uid", but
    // the value keeps its own and reads " newbie ". The success test ignores blanks and case, so "
    // Y " passes.
    const QString ok =
        Scrambled(QStringLiteral("cmd=REG\r\n uid = newbie \r\npwd=np\r\nsuccess= Y \r\nstate=1"));
    // A line with a second "=" is dropped whole: "pwd=x=y" leaves the password empty, while uid
    // and success from the same text still count. In the last row the text is a good result, but
    // it stands under "data" instead of "reg", so nothing is found.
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
        // A name without a line reads as empty text, as pwd does in the "success n" row.
        EXPECT_EQ(S(r.Value(QStringLiteral("uid"))), c.uid) << c.name;
        EXPECT_EQ(S(r.Value(QStringLiteral("pwd"))), c.pwd) << c.name;
    }

    // Scheme, host, path and parameter name differ in case from the configured address, and other
    // parameters stand on both sides of the result, so the value has to end at the "&".
    const QString lumo = QStringLiteral("HTTP://Host:81/tavi_velk/Return.aspx?x=1&DATA=") +
                         Scrambled(QStringLiteral("userid=lu\r\npwd=lp\r\nvelkuserid=V7\r\nsuccess=y")) +
                         QStringLiteral("&y=2");
    const QString returnUrl = QStringLiteral("host:81/tavi_velk/return.aspx");
    EXPECT_TRUE(IsLumoReturn(lumo, returnUrl, QStringLiteral("025")));
    EXPECT_FALSE(IsLumoReturn(lumo, returnUrl, QStringLiteral("026")));
    // An unset return address must match nothing; a plain search for empty text would match any
    // address.
    EXPECT_FALSE(IsLumoReturn(lumo, QString(), QStringLiteral("025")));
    // The right path on another host is not enough.
    EXPECT_FALSE(IsLumoReturn(QStringLiteral("http://other/tavi_velk/return.aspx?data=1"), returnUrl,
                              QStringLiteral("025")));
    const WebResult lr = ReadLumoReturn(lumo);
    EXPECT_TRUE(lr.Success());
    EXPECT_EQ(lr.Value(QStringLiteral("velkuserid")), QStringLiteral("V7"));

    const QString page =
        QStringLiteral("http://Iface:82/TAVI_Tolm/TolmAuthReceive.aspx?CheckID=0A1B2C3D&mac=x");
    const auto tolm = [&](const char* oem, const char* id) {
        return IsTolmReceive(page, QStringLiteral("iface:82"),
                             QStringLiteral("/tavi_tolm/tolmauthreceive.aspx"), QString::fromLatin1(oem),
                             QString::fromLatin1(id));
    };
    // The check id is compared without regard to case, but one differing digit refuses the page,
    // and so does an empty expected id.
    EXPECT_TRUE(tolm("026", "0a1b2c3d"));
    EXPECT_FALSE(tolm("025", "0A1B2C3D"));
    EXPECT_FALSE(tolm("026", "0A1B2C3E"));
    EXPECT_FALSE(tolm("026", ""));
    const std::string tolmText = "userid=tu\r\npwd=tp\r\nsuccess=Y";
    // A line break after the body does no harm. For "mgb" the digest must be present and correct:
    // the broken one and the missing one both fail, though the text itself says success=Y.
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
    // Unlike the registration values, the command loses its surrounding blanks. The target keeps
    // everything after its first "=", so an address with its own query survives.
    StoreCommand c = command(QStringLiteral(" CMD = OpenPage \r\nURL=http://pay/p?a=1"));
    EXPECT_EQ(c.command, QStringLiteral("OpenPage"));
    EXPECT_EQ(c.target, QStringLiteral("http://pay/p?a=1"));
    // A second "=" voids the command but not the target on the next line, which may be named goURL
    // as well as URL.
    c = command(QStringLiteral("cmd=OpenPage=x\r\ngoURL=http://t"));
    EXPECT_TRUE(c.command.isEmpty());
    EXPECT_EQ(c.target, QStringLiteral("http://t"));

    const auto handOver = [](const QString& text) {
        return ReadLoginHandOver(QStringLiteral("http://h/s.aspx?Param=") + Scrambled(text) +
                                 QStringLiteral("&z"));
    };
    // The lines may come in either order, and the password keeps a "=" of its own, where a
    // registration result would drop that line.
    LoginHandOver h = handOver(QStringLiteral("P=pw=1\r\nU=carol"));
    EXPECT_EQ(h.userId, QStringLiteral("carol"));
    EXPECT_EQ(h.password, QStringLiteral("pw=1"));
    // Of two lines with the same name the later one wins.
    h = handOver(QStringLiteral("u=a\r\nu=b\r\np=x"));
    EXPECT_EQ(h.userId, QStringLiteral("b"));
    h = handOver(QStringLiteral("p=only"));
    EXPECT_TRUE(h.userId.isEmpty());

    // A match counts from the second character on: here it begins at index 1, while in the next
    // check the text begins at index 0 and is not found. Empty search text is never a match.
    EXPECT_TRUE(ContainsAfterFirst(QStringLiteral("xhidebtExit=TRUE"), QStringLiteral("hidebtexit=true"),
                                   Qt::CaseInsensitive));
    EXPECT_FALSE(ContainsAfterFirst(QStringLiteral("relogin=true"), QStringLiteral("relogin=true")));
    EXPECT_FALSE(ContainsAfterFirst(QStringLiteral("abc"), QString()));
}

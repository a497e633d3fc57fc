// The reading of account replies against the pending requests: which
// request a reply answers (whole entries only, the pending login by its
// check id), what kind of reply it is, and what a login reply says; the
// login data stored in the configuration and the store page's parameters.
#include "frametest.h"

#include <tavi/core/accountreplies.h>
#include <tavi/core/appinfo.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace frametest;
using namespace tavi::net;
using Kind = AccountReplyReading::Kind;

namespace {

// Three ids of 8 characters, each closed by "#". An entry takes 9 characters, so the entries end
// at 9, 18 and 27, the positions expected throughout the tables below.
const QString kPending = QStringLiteral("AAAAAAAA#BBBBBBBB#CCCCCCCC#");
// The id is the middle entry of kPending, so neighbours on both sides can be told apart from it.
// The password "pw=1" holds a "=" to show that it is read back whole from the sent request. The
// third member, the earlier logins, stays empty.
const PendingLogin kBobLogin{QStringLiteral("BBBBBBBB"),
                             QStringLiteral("Cmd=VUSR\r\nUserid=bob\r\nPWD=pw=1")};
// Bob's login sent after Alice's (AAAAAAAA), which is still pending.
const PendingLogin kBobAfterAlice{kBobLogin.checkId, kBobLogin.request, QStringLiteral("AAAAAAAA#")};

// Reads a reply as region "enu", which has no digest step. With the default login no login is
// pending, and a reply is then sorted by its own content.
AccountReplyReading Read(const std::string& text, const PendingLogin& login = {},
                         const QString& pending = kPending) {
    return ReadAccountReply(Body(text), QStringLiteral("enu"), pending, login);
}

}  // namespace

// Covers the three list helpers: PendingEnd finds an entry, LastPending gives the newest, and
// KeepPending thins out one list by another.
TEST(AccountReplies, PendingIds) {
    // The end is the index just past the entry's "#", or -1. Part of an id, an id given with its
    // "#", and an entry not yet closed by "#" are not found. An empty id is not found even in
    // "#AAAAAAAA#", which starts with an empty entry.
    const struct {
        const char* list;
        const char* id;
        qsizetype end;
    } cases[] = {
        {"AAAAAAAA#BBBBBBBB#CCCCCCCC#", "AAAAAAAA", 9},
        {"AAAAAAAA#BBBBBBBB#CCCCCCCC#", "BBBBBBBB", 18},
        {"AAAAAAAA#BBBBBBBB#CCCCCCCC#", "CCCCCCCC", 27},
        {"AAAAAAAA#BBBBBBBB#CCCCCCCC#", "BBBB", -1},
        {"AAAAAAAA#BBBBBBBB#CCCCCCCC#", "BBBBBBBB#", -1},
        {"AAAAAAAA#BBBBBBBB#CCCCCCCC#", "", -1},
        {"AAAAAAAA#BBBBBBBB", "BBBBBBBB", -1},
        {"", "AAAAAAAA", -1},
        {"#AAAAAAAA#", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.id);
        EXPECT_EQ(PendingEnd(QString::fromLatin1(c.list), QString::fromLatin1(c.id)), c.end);
    }
    EXPECT_EQ(LastPending(kPending), QStringLiteral("CCCCCCCC"));
    EXPECT_EQ(LastPending(QStringLiteral("AAAAAAAA#")), QStringLiteral("AAAAAAAA"));
    EXPECT_TRUE(LastPending(QString()).isEmpty());
    // A lone "#" closes an empty entry, which counts as no id.
    EXPECT_TRUE(LastPending(QStringLiteral("#")).isEmpty());
    EXPECT_EQ(KeepPending(QStringLiteral("AAAAAAAA#CCCCCCCC#ZZZZZZZZ#"), kPending),
              QStringLiteral("AAAAAAAA#CCCCCCCC#"));
    // Entries are kept when the second list has them too; with nothing in common the result is
    // empty.
    EXPECT_EQ(KeepPending(QStringLiteral("AAAAAAAA#"), QStringLiteral("BBBBBBBB#")), QString());
    // Neither piece survives: "BBBB" is part of an id, and the final "BBBBBBBB" has no closing
    // "#", although that id is pending.
    EXPECT_EQ(KeepPending(QStringLiteral("BBBB#BBBBBBBB"), kPending), QString());
    EXPECT_EQ(KeepPending(QString(), kPending), QString());
}

// Right, wrong, malformed and out-of-order replies: what each one answers
// and what of it counts.
TEST(AccountReplies, Kinds) {
    // One reply read against one pending list and, in some rows, a pending login. The values are
    // what ReadAccountReply must return for them.
    struct Case {
        const char* name;
        std::string text;
        PendingLogin login;
        Kind kind;
        // The position PendingEnd gives for the reply's check id, or -1 when the reply answers
        // nothing. A superseded login's reply also gives -1, although its id is still in the list.
        qsizetype answeredEnd;
        // Compared just for Login and Refused. In the other rows Login_Failed merely fills the
        // column.
        LoginStatus status;
        const char* userId;
        const char* password;
        // Last and with a default, so that rows can leave it out. The two rows that set it drop
        // the id their reply names.
        QString pending = kPending;
    };
    // Without a pending login, a USERID line makes the reply a login reply; its absence makes it
    // data. An empty USERID is Stray but still answers its id. With a pending login the check id
    // decides: user and password then come from the sent request, so "USERID=mallory" changes
    // nothing, and a refusal yields Refused with no user. Error 250 means no such user, 251 a
    // wrong password, and others plain failure.
    const std::vector<Case> cases = {
        {"data reply", "SUCCESS=Y\r\nCHECKID=BBBBBBBB", {}, Kind::Data, 18, Login_Failed, "", ""},
        {"data reply to nothing pending", "CHECKID=ZZZZZZZZ", {}, Kind::Data, -1, Login_Failed, "", ""},
        {"data reply with part of an id", "CHECKID=BBBB", {}, Kind::Data, -1, Login_Failed, "", ""},
        {"login reply",
         "SUCCESS=Y\r\nUSERID=carol\r\nPWD=pc\r\nCHECKID=CCCCCCCC",
         {},
         Kind::Login,
         27,
         Login_Success,
         "carol",
         "pc"},
        {"login reply refused",
         "SUCCESS=N\r\nERRORCODE=251\r\nUSERID=carol\r\nCHECKID=AAAAAAAA",
         {},
         Kind::Login,
         9,
         Login_WrongPassword,
         "carol",
         ""},
        {"login reply to nothing pending",
         "SUCCESS=Y\r\nUSERID=carol\r\nCHECKID=ZZZZZZZZ",
         {},
         Kind::Stray,
         -1,
         Login_Failed,
         "",
         ""},
        {"login reply without check id",
         "SUCCESS=Y\r\nUSERID=carol",
         {},
         Kind::Stray,
         -1,
         Login_Failed,
         "",
         ""},
        {"login reply naming no user",
         "SUCCESS=Y\r\nUSERID=\r\nCHECKID=AAAAAAAA",
         {},
         Kind::Stray,
         9,
         Login_Failed,
         "",
         ""},
        {"the pending login's answer", "SUCCESS=Y\r\nCHECKID=BBBBBBBB", kBobLogin, Kind::Login, 18,
         Login_Success, "bob", "pw=1"},
        {"the pending login's answer keeps the sent user", "SUCCESS=Y\r\nUSERID=mallory\r\nCHECKID=BBBBBBBB",
         kBobLogin, Kind::Login, 18, Login_Success, "bob", "pw=1"},
        {"no such user", "SUCCESS=N\r\nERRORCODE=250\r\nCHECKID=BBBBBBBB", kBobLogin, Kind::Refused, 18,
         Login_NoSuchUser, "", ""},
        {"wrong password", "SUCCESS=N\r\nERRORCODE=251\r\nCHECKID=BBBBBBBB", kBobLogin, Kind::Refused, 18,
         Login_WrongPassword, "", ""},
        {"other error", "SUCCESS=N\r\nERRORCODE=9\r\nCHECKID=BBBBBBBB", kBobLogin, Kind::Refused, 18,
         Login_Failed, "", ""},
        {"lower-case success", "SUCCESS=y\r\nCHECKID=BBBBBBBB", kBobLogin, Kind::Refused, 18, Login_Failed,
         "", ""},
        {"another reply while the login waits", "SUCCESS=Y\r\nCHECKID=AAAAAAAA", kBobLogin, Kind::Data, 9,
         Login_Failed, "", ""},
        {"the login's id no longer pending", "SUCCESS=Y\r\nCHECKID=BBBBBBBB", kBobLogin, Kind::Stray, -1,
         Login_Failed, "", "", QStringLiteral("CCCCCCCC#")},
        // A newer login followed Alice's: her replies, whatever they say,
        // count for nothing; Bob's and the others' as before.
        {"an earlier login's success", "SUCCESS=Y\r\nUSERID=alice\r\nPWD=pa\r\nCHECKID=AAAAAAAA",
         kBobAfterAlice, Kind::Superseded, -1, Login_Failed, "", ""},
        {"an earlier login's refusal", "SUCCESS=N\r\nERRORCODE=251\r\nUSERID=alice\r\nCHECKID=AAAAAAAA",
         kBobAfterAlice, Kind::Superseded, -1, Login_Failed, "", ""},
        {"an earlier login's reply without a user", "SUCCESS=Y\r\nCHECKID=AAAAAAAA", kBobAfterAlice,
         Kind::Superseded, -1, Login_Failed, "", ""},
        {"the newer login's answer", "SUCCESS=Y\r\nUSERID=alice\r\nCHECKID=BBBBBBBB", kBobAfterAlice,
         Kind::Login, 18, Login_Success, "bob", "pw=1"},
        {"a reply to a later request", "SUCCESS=Y\r\nUSERID=carol\r\nPWD=pc\r\nCHECKID=CCCCCCCC",
         kBobAfterAlice, Kind::Login, 27, Login_Success, "carol", "pc"},
        {"an earlier login no longer pending", "SUCCESS=Y\r\nUSERID=alice\r\nCHECKID=AAAAAAAA",
         kBobAfterAlice, Kind::Stray, -1, Login_Failed, "", "", QStringLiteral("BBBBBBBB#")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AccountReplyReading r = Read(c.text, c.login, c.pending);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.answeredEnd, c.answeredEnd);
        // The status has a meaning for answers to a login, so other kinds are not held to a value.
        if (c.kind == Kind::Refused || c.kind == Kind::Login) {
            EXPECT_EQ(r.status, c.status);
        }
        EXPECT_EQ(S(r.userId), c.userId);
        EXPECT_EQ(S(r.password), c.password);
    }

    // Unusable bodies: nothing answered.
    for (const QString& body : {QString(), QStringLiteral("<HTML>busy</HTML>")}) {
        // Both the ids and a login are pending here, so nothing but the body itself can make the
        // reading Unusable.
        const AccountReplyReading r = ReadAccountReply(body, QStringLiteral("enu"), kPending, kBobLogin);
        EXPECT_EQ(r.kind, Kind::Unusable);
        EXPECT_EQ(r.answeredEnd, -1);
    }
    // The text would answer Bob's login, and does so below with a matching digest. With a broken
    // one it must not be read at all.
    EXPECT_EQ(ReadAccountReply(Body("SUCCESS=Y\r\nCHECKID=BBBBBBBB", fakeweb::Wrap::BrokenDigest),
                               QStringLiteral("mgb"), kPending, kBobLogin)
                  .kind,
              Kind::Unusable);
    EXPECT_EQ(ReadAccountReply(Body("SUCCESS=Y\r\nCHECKID=BBBBBBBB", fakeweb::Wrap::Digest),
                               QStringLiteral("mgb"), kPending, kBobLogin)
                  .kind,
              Kind::Login);
}

// What a login reply says: names, partner user, age, membership, store
// identities (first usable pair per game) and the store page.
TEST(AccountReplies, LoginData) {
    // One reply with all the login fields, plus MATCHGAMEID pairs in good and bad form and a
    // single unknown key, EXTRA.
    const AccountReplyReading r = Read(
        "SUCCESS=Y\r\nUSERID=carol\r\nPWD=secret-1\r\nFIRSTNAME=Carol\r\nLASTNAME=Lee\r\nTOLMUSERID=T9\r\n"
        "AGE=42\r\nTAVIMONTH=Y\r\nCMD=OpenDialog\r\nURL=https://store.example/p?a=1&b=2\r\n"
        "MATCHGAMEID=S1:G1, S2:G1 ,LONG:G2,:G3,S4:G4:x,S5:G5,s6 : g6\r\nCHECKID=AAAAAAAA\r\nEXTRA=1");
    ASSERT_EQ(r.kind, Kind::Login);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.firstName, QStringLiteral("Carol"));
    EXPECT_EQ(r.lastName, QStringLiteral("Lee"));
    EXPECT_EQ(r.tolmUserId, QStringLiteral("T9"));
    // The partner's id takes precedence over USERID, here "carol". In the table below, which has
    // no partner id, it is the USERID "u".
    EXPECT_EQ(r.CurrentUserId(), QStringLiteral("T9"));
    EXPECT_EQ(r.age, 42);
    EXPECT_TRUE(r.monthMember);
    // Keyed by game, though the reply writes the store id first. "S2:G1" comes after "S1:G1" and
    // is ignored; "LONG:G2", ":G3" and "S4:G4:x" give nothing. Blanks around both halves of "s6 :
    // g6" are trimmed and its lower case is kept.
    const std::map<std::string, std::string> ids = {{"G1", "S1"}, {"G5", "S5"}, {"g6", "s6"}};
    std::map<std::string, std::string> got;
    // Copied to standard strings so that a failed comparison prints readable text.
    for (auto it = r.storeIds.cbegin(); it != r.storeIds.cend(); ++it) got[S(it.key())] = S(it.value());
    EXPECT_EQ(got, ids);
    EXPECT_EQ(r.storePage, QStringLiteral("https://store.example/p?a=1&b=2"));
    EXPECT_TRUE(r.storePageIsWeb);
    // The log's view names the known keys and counts the rest, no values.
    EXPECT_FALSE(r.keys.contains(QStringLiteral("secret")));
    EXPECT_TRUE(r.keys.contains(QStringLiteral("PWD")));
    // EXTRA is the one key counted as "other", so CHECKID and MATCHGAMEID belong to the known
    // keys.
    EXPECT_TRUE(r.keys.endsWith(QStringLiteral("(and 1 other)"))) << S(r.keys);

    // "7x" gives age 0, not 7, while "-3" is passed on as it is. Membership needs a capital "Y".
    // The store page needs a successful reply, the exact command OpenDialog and a URL. A
    // javascript address is still reported as the page, but the web flag stays false, so a caller
    // has to look at that flag before opening it.
    const struct {
        const char* text;
        int age;
        bool member;
        const char* storePage;
        bool web;
    } cases[] = {
        {"SUCCESS=Y\r\nUSERID=u\r\nCHECKID=AAAAAAAA\r\nAGE=x\r\nTAVIMONTH=y", 0, false, "", false},
        {"SUCCESS=Y\r\nUSERID=u\r\nCHECKID=AAAAAAAA\r\nAGE=7x\r\nCMD=OpenDialog\r\nURL=javascript:alert(1)",
         0, false, "javascript:alert(1)", false},
        {"SUCCESS=Y\r\nUSERID=u\r\nCHECKID=AAAAAAAA\r\nAGE=-3\r\nCMD=OpenDialog", -3, false, "", false},
        {"SUCCESS=Y\r\nUSERID=u\r\nCHECKID=AAAAAAAA\r\nCMD=Open\r\nURL=http://s/", 0, false, "", false},
        {"SUCCESS=N\r\nUSERID=u\r\nCHECKID=AAAAAAAA\r\nCMD=OpenDialog\r\nURL=http://s/", 0, false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const AccountReplyReading o = Read(c.text);
        // Holds for the SUCCESS=N row too: with no login pending, a refusal that names a user is
        // still a login reply.
        ASSERT_EQ(o.kind, Kind::Login);
        EXPECT_EQ(o.age, c.age);
        EXPECT_EQ(o.monthMember, c.member);
        EXPECT_EQ(S(o.storePage), c.storePage);
        EXPECT_EQ(o.storePageIsWeb, c.web);
        EXPECT_EQ(o.CurrentUserId(), QStringLiteral("u"));
    }
}

TEST(AccountReplies, StoredLoginAndStorePageParam) {
    AppInfo info(QStringLiteral("/nonexistent"));
    // Leftovers of an earlier login. The plain reply names no partner, age or membership, so
    // storing it has to clear all three and not just skip them.
    info.m_TolmUserID = QStringLiteral("old");
    info.m_iUserAge = 99;
    info.m_MonthMember = true;
    const AccountReplyReading plain = Read("SUCCESS=Y\r\nUSERID=carol\r\nPWD=pc\r\nCHECKID=AAAAAAAA");
    StoreLogin(plain, info);
    EXPECT_EQ(info.m_CurUserID, QStringLiteral("carol"));
    EXPECT_EQ(info.m_CurUserPassword, QStringLiteral("pc"));
    EXPECT_TRUE(info.m_TolmUserID.isEmpty());
    EXPECT_EQ(info.m_iUserAge, 0);
    EXPECT_FALSE(info.m_MonthMember);

    const AccountReplyReading partner = Read(
        "SUCCESS=Y\r\nUSERID=carol\r\nPWD=pc\r\nTOLMUSERID=T9\r\nAGE=30\r\nTAVIMONTH=Y\r\nCHECKID=AAAAAAAA");
    // Stored over the plain login, so the ids have to change places, not just be filled in.
    StoreLogin(partner, info);
    // The partner id becomes the current user, and the reply's USERID moves to m_TolmUserID.
    EXPECT_EQ(info.m_CurUserID, QStringLiteral("T9"));
    EXPECT_EQ(info.m_TolmUserID, QStringLiteral("carol"));
    EXPECT_EQ(info.m_iUserAge, 30);
    EXPECT_TRUE(info.m_MonthMember);

    // The OEM code decides which user line follows. "026" adds TolmUserID when the reply has a
    // partner id; "025" adds VELKUserID when a Velk user is configured, with the partner id or
    // else the plain user. "001" adds none even with a Velk user, and no OEM code gives an empty
    // text.
    const struct {
        const char* oem;
        const char* velk;
        bool partnerReply;
        const char* param;
    } cases[] = {
        {"", "", true, ""},
        {"001", "V1", true, "OemCode=001\r\n"},
        {"026", "", true, "OemCode=026\r\nTolmUserID=T9\r\n"},
        {"026", "", false, "OemCode=026\r\n"},
        {"025", "V1", true, "OemCode=025\r\nVELKUserID=T9\r\n"},
        {"025", "V1", false, "OemCode=025\r\nVELKUserID=carol\r\n"},
        {"025", "", false, "OemCode=025\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oem) + " " + c.velk);
        info.m_OEMCode = QString::fromLatin1(c.oem);
        info.m_VelkUserID = QString::fromLatin1(c.velk);
        // The user comes from the reply, not from the configuration: info still holds the partner
        // login with T9 as the current user, yet the plain reply must give "carol" or no user
        // line.
        EXPECT_EQ(S(StorePageParam(c.partnerReply ? partner : plain, info)), c.param);
    }
}

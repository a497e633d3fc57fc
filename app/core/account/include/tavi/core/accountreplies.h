// The account service's replies as the catalogue reads them: which pending
// request a reply answers, and what it says (login data, store identities
// of games, age, membership, the store page it asks for).
//
// A sender keeps its pending check ids as one text of "id#" entries, oldest
// first. Ids are matched as whole entries, so an empty, partial or foreign
// CHECKID never answers a request. Reading changes nothing: the sender
// applies a reading to its own state. Readings hold passwords; what a log
// may show of a reply is the keys in AccountReplyReading::keys.
#pragma once

#include <QMap>
#include <QString>

class AppInfo;

namespace tavi::net {

// The results of a login, as GameItemSet::LoginResponse reports them.
enum LoginStatus : int {
    Login_Success = 0,
    Login_NoReply = 2,        // no usable reply
    Login_NoSuchUser = 3,     // ERRORCODE "250"
    Login_WrongPassword = 4,  // ERRORCODE "251"
    Login_Failed = 8,         // any other error, or an answer to nothing pending
};

// The status of a refused login by its ERRORCODE.
LoginStatus RefusalStatus(const QString& errorCode);

// The end (after its "#") of the entry id in a list of "id#" entries; -1
// when id is empty or no entry equals it.
qsizetype PendingEnd(const QString& pendingIds, const QString& id);

// The newest entry of a list of "id#" entries, without its "#"; empty for
// an empty list.
QString LastPending(const QString& pendingIds);

// The entries of a list of "id#" entries that pendingIds still holds, in
// their order.
QString KeepPending(const QString& ids, const QString& pendingIds);

// The login request a sender waits for: the check id it went with and its
// text (holds the password). Both empty when none waits. earlierIds: the
// check ids ("id#" entries) of the login requests sent before it and still
// pending; their replies no longer count.
struct PendingLogin {
    QString checkId;
    QString request;
    QString earlierIds;
};

// What one reply says to the sender of the pending ids.
struct AccountReplyReading {
    enum class Kind {
        // No usable reply (DecodeAccountReply).
        Unusable,
        // A login reply that answers no pending request, or names no user:
        // nothing of it applies.
        Stray,
        // A reply to a login request that a newer login request followed
        // (PendingLogin::earlierIds), whatever it says: nothing of it
        // applies, it answers nothing and the newer one is still awaited.
        Superseded,
        // A reply without USERID that is not the pending login's: it
        // answers a data request.
        Data,
        // The pending login request's answer without SUCCESS "Y": only
        // status counts.
        Refused,
        // A login reply whose data the sender stores; success tells
        // whether it logs in.
        Login,
    };
    Kind kind = Kind::Unusable;
    // Where the answered entry of the pending ids ends (PendingEnd); -1 when
    // the reply names none, or is Superseded.
    qsizetype answeredEnd = -1;
    // The reply's keys a log may name, the rest counted.
    QString keys;

    // Refused and Login: the LoginResponse code.
    LoginStatus status = Login_Failed;

    // Login: SUCCESS is "Y".
    bool success = false;
    // Login: the user and password (those the pending login request sent,
    // when it answers that), the names and the partner user of the reply.
    QString userId;
    QString password;
    QString firstName;
    QString lastName;
    QString tolmUserId;
    // Login: AGE as a decimal integer, 0 when it is none.
    int age = 0;
    // Login: TAVIMONTH is "Y".
    bool monthMember = false;
    // Login: store identities, GameID -> store id; the first usable pair
    // for a game wins.
    QMap<QString, QString> storeIds;
    // Login with success: the URL of a reply whose CMD is "OpenDialog";
    // empty when it asks for no store page.
    QString storePage;
    // Whether storePage is an http or https address with a host.
    bool storePageIsWeb = false;

    // The user the program is logged in as: the partner user when the
    // reply names one, else userId.
    QString CurrentUserId() const;
};

// Reads a reply body (DecodeAccountReply for language) against the sender's
// pending ids and pending login.
AccountReplyReading ReadAccountReply(const QString& body, const QString& language, const QString& pendingIds,
                                     const PendingLogin& login);

// Stores a Login reading's user in info: m_CurUserID (CurrentUserId),
// m_CurUserPassword, m_TolmUserID (userId when the reply names a partner
// user, else empty), m_iUserAge and m_MonthMember.
void StoreLogin(const AccountReplyReading& reading, AppInfo& info);

// The parameter text the store page of a Login reading opens with, lines
// each ended by CR LF: "OemCode=" for a program with an OEM code;
// "TolmUserID=" for "026" with a partner user; "VELKUserID=" + the current
// user for "025" with a Velk user (info's m_VelkUserID).
QString StorePageParam(const AccountReplyReading& reading, const AppInfo& info);

}  // namespace tavi::net

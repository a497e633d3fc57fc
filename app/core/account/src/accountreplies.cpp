/*
 * Decides which pending request a reply answers and what the sender may take from it.
 * ReadAccountReply decodes the body, matches its check id against the pending entries, settles the
 * kind and fills the fields that belong to it; StoreLogin and StorePageParam work from the
 * finished reading. The order of its tests matters: a superseded, stray, data or refused reply
 * returns before a password or profile is copied.
 */
#include <tavi/core/accountreplies.h>

#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>

#include <QStringList>
#include <QStringView>
#include <QUrl>

namespace tavi::net {

namespace {

// The reply keys the reader uses: the only ones a log line names.
const QStringList& KnownKeys() {
    static const QStringList keys = {
        QStringLiteral("SUCCESS"),   QStringLiteral("ERRORCODE"),   QStringLiteral("CHECKID"),
        QStringLiteral("USERID"),    QStringLiteral("PWD"),         QStringLiteral("FIRSTNAME"),
        QStringLiteral("LASTNAME"),  QStringLiteral("MATCHGAMEID"), QStringLiteral("AGE"),
        QStringLiteral("CMD"),       QStringLiteral("URL"),         QStringLiteral("TOLMUSERID"),
        QStringLiteral("TAVIMONTH"),
    };
    return keys;
}

QString KeysOf(const AccountReply& reply) {
    QStringList known;
    int others = 0;
    for (auto it = reply.values.cbegin(); it != reply.values.cend(); ++it) {
        if (KnownKeys().contains(it.key()))
            known << it.key();
        else
            ++others;
    }
    QString out = known.join(QStringLiteral(", "));
    if (others > 0) out += QStringLiteral(" (and %1 other)").arg(others);
    return out;
}

// Strict parsing refuses a malformed address instead of mending it, and the scheme and host tests
// keep out forms such as "file:" or a bare "http:".
bool IsWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// "store:game" pairs at ","; a pair counts when both sides, trimmed, are
// of equal length and not empty, and its game has no pair yet.
QMap<QString, QString> StoreIds(const QString& matchGameIds) {
    // From "11:22,333:44,55:22" only game 22 with store id 11 is kept: the second pair differs in
    // length, and the third names a game already taken.
    QMap<QString, QString> ids;
    for (const QString& part : matchGameIds.split(QLatin1Char(','))) {
        const QStringList fields = part.split(QLatin1Char(':'));
        if (fields.size() != 2) continue;
        const QString store = fields.at(0).trimmed();
        const QString game = fields.at(1).trimmed();
        if (store.isEmpty() || store.size() != game.size() || ids.contains(game)) continue;
        ids.insert(game, store);
    }
    return ids;
}

}  // namespace

LoginStatus RefusalStatus(const QString& errorCode) {
    if (errorCode == QLatin1String("250")) return Login_NoSuchUser;
    if (errorCode == QLatin1String("251")) return Login_WrongPassword;
    return Login_Failed;
}

// With "A1#B2#" the id "B2" gives 6 and "B" gives -1; text after the last "#" is no entry.
qsizetype PendingEnd(const QString& pendingIds, const QString& id) {
    if (id.isEmpty()) return -1;
    qsizetype pos = 0;
    while (pos < pendingIds.size()) {
        const qsizetype hash = pendingIds.indexOf(QLatin1Char('#'), pos);
        if (hash < 0) return -1;
        if (QStringView(pendingIds).mid(pos, hash - pos) == id) return hash + 1;
        pos = hash + 1;
    }
    return -1;
}

QString LastPending(const QString& pendingIds) {
    if (pendingIds.size() < 2) return QString();
    // The search starts before the closing "#" and so finds the one that ends the entry before: in
    // "A1#B2#" that is index 2, which leaves "B2". With a single entry it finds none and start is
    // 0.
    const qsizetype start = pendingIds.lastIndexOf(QLatin1Char('#'), pendingIds.size() - 2) + 1;
    return pendingIds.mid(start, pendingIds.size() - 1 - start);
}

// Of "A1#B2#C3#" against "B2#C3#D4#" this keeps "B2#C3#".
QString KeepPending(const QString& ids, const QString& pendingIds) {
    QString kept;
    qsizetype pos = 0;
    while (pos < ids.size()) {
        const qsizetype hash = ids.indexOf(QLatin1Char('#'), pos);
        if (hash < 0) break;
        const QString id = ids.mid(pos, hash - pos);
        if (PendingEnd(pendingIds, id) >= 0) kept += id + QLatin1Char('#');
        pos = hash + 1;
    }
    return kept;
}

QString AccountReplyReading::CurrentUserId() const { return tolmUserId.isEmpty() ? userId : tolmUserId; }

AccountReplyReading ReadAccountReply(const QString& body, const QString& language, const QString& pendingIds,
                                     const PendingLogin& login) {
    using Kind = AccountReplyReading::Kind;
    AccountReplyReading reading;
    const AccountReply reply = DecodeAccountReply(body, language);
    if (!reply.usable) return reading;

    reading.keys = KeysOf(reply);
    const QString checkId = reply.Value(QStringLiteral("CHECKID"));
    // Both lists have to hold the id. An earlier login that is no longer pending goes on to the
    // tests below and, if its reply names a user, ends as Stray.
    if (PendingEnd(login.earlierIds, checkId) >= 0 && PendingEnd(pendingIds, checkId) >= 0) {
        // Its user and password are not those of the newest login: taking
        // them would log in a user the newer request replaced.
        reading.kind = Kind::Superseded;
        return reading;
    }
    // Without the test for an empty id, a reply without CHECKID would pass for the login's answer
    // while no login is awaited.
    const bool loginRequest = !login.checkId.isEmpty() && checkId == login.checkId;
    const bool loginReply = loginRequest || reply.values.contains(QStringLiteral("USERID"));
    reading.answeredEnd = PendingEnd(pendingIds, checkId);
    // The awaited login takes the user that was sent, whatever the reply names; other login
    // replies have only their own USERID to go by.
    reading.userId = loginRequest ? RequestTextValue(login.request, QStringLiteral("Userid"))
                                  : reply.Value(QStringLiteral("USERID"));
    if (loginReply && (reading.answeredEnd < 0 || reading.userId.isEmpty())) {
        reading.kind = Kind::Stray;
        reading.userId.clear();
        return reading;
    }
    // A data reply may still have answeredEnd at -1, so its kind alone does not show that it
    // answered something.
    if (!loginReply) {
        reading.kind = Kind::Data;
        reading.userId.clear();
        return reading;
    }

    reading.success = reply.Value(QStringLiteral("SUCCESS")) == QLatin1String("Y");
    reading.status =
        reading.success ? Login_Success : RefusalStatus(reply.Value(QStringLiteral("ERRORCODE")));
    // Only the awaited login can be refused. Another login reply without "Y" goes on as Login with
    // success false, so the kind alone does not mean that the user is logged in.
    if (loginRequest && !reading.success) {
        // A refused login changes no stored login.
        reading.kind = Kind::Refused;
        reading.userId.clear();
        return reading;
    }

    reading.kind = Kind::Login;
    reading.password = loginRequest ? RequestTextValue(login.request, QStringLiteral("PWD"))
                                    : reply.Value(QStringLiteral("PWD"));
    reading.firstName = reply.Value(QStringLiteral("FIRSTNAME"));
    reading.lastName = reply.Value(QStringLiteral("LASTNAME"));
    reading.tolmUserId = reply.Value(QStringLiteral("TOLMUSERID"));
    bool ageOk = false;
    const int age = reply.Value(QStringLiteral("AGE")).toInt(&ageOk, 10);
    reading.age = ageOk ? age : 0;
    reading.monthMember = reply.Value(QStringLiteral("TAVIMONTH")) == QLatin1String("Y");
    reading.storeIds = StoreIds(reply.Value(QStringLiteral("MATCHGAMEID")));
    if (reading.success && reply.Value(QStringLiteral("CMD")) == QLatin1String("OpenDialog")) {
        reading.storePage = reply.Value(QStringLiteral("URL"));
        reading.storePageIsWeb = !reading.storePage.isEmpty() && IsWebAddress(reading.storePage);
    }
    return reading;
}

// With a partner user the two names change places: user "ann" with partner "t7" gives m_CurUserID
// "t7" and m_TolmUserID "ann". Each field here is written in any case, so no value of the former
// login stays in it.
void StoreLogin(const AccountReplyReading& reading, AppInfo& info) {
    info.m_CurUserID = reading.CurrentUserId();
    info.m_CurUserPassword = reading.password;
    info.m_TolmUserID = reading.tolmUserId.isEmpty() ? QString() : reading.userId;
    info.m_iUserAge = reading.age;
    info.m_MonthMember = reading.monthMember;
}

QString StorePageParam(const AccountReplyReading& reading, const AppInfo& info) {
    const QString& oem = info.m_OEMCode;
    QString param;
    if (!oem.isEmpty()) param += QStringLiteral("OemCode=") + oem + QStringLiteral("\r\n");
    if (oem == QLatin1String("026") && !reading.tolmUserId.isEmpty())
        param += QStringLiteral("TolmUserID=") + reading.tolmUserId + QStringLiteral("\r\n");
    // The Velk user only decides whether the line is sent; its value is the current user.
    if (oem == QLatin1String("025") && !info.m_VelkUserID.isEmpty())
        param += QStringLiteral("VELKUserID=") + reading.CurrentUserId() + QStringLiteral("\r\n");
    return param;
}

}  // namespace tavi::net

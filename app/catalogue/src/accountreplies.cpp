// The catalogue's account requests and the replies it applies: the login
// data (kept as the stored login), the store identities of games, the
// user's age and monthly membership, and the store page a login reply may
// ask for once per login.
//
// Pending check ids are matched as whole entries of m_CheckIDList ("id#"
// each), so an empty, partial or foreign CHECKID never answers a request.
// A reply that names no pending request changes nothing. Replies hold
// passwords: the log names only the keys a reply carried.
#include <tavi/catalogue/gameitemset.h>

#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QtDebug>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kLoginPrefix = QStringLiteral("Cmd=VUSR\r\n");
// Replies that may wait while one is applied; more are dropped.
constexpr qsizetype kMaxWaitingReplies = 32;

// The reply keys the reader uses: the only ones a log line names.
const QStringList& KnownKeys() {
    static const QStringList keys = {
        QStringLiteral("SUCCESS"),  QStringLiteral("ERRORCODE"),   QStringLiteral("CHECKID"),
        QStringLiteral("USERID"),   QStringLiteral("PWD"),         QStringLiteral("FIRSTNAME"),
        QStringLiteral("LASTNAME"), QStringLiteral("MATCHGAMEID"), QStringLiteral("AGE"),
        QStringLiteral("CMD"),      QStringLiteral("URL"),         QStringLiteral("TOLMUSERID"),
        QStringLiteral("TAVIMONTH"),
    };
    return keys;
}

QString KeysOf(const tavi::net::AccountReply& reply) {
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

// The end (after its "#") of the entry id in a list of "id#" entries;
// -1 when id is empty or no entry equals it.
qsizetype PendingEnd(const QString& list, const QString& id) {
    if (id.isEmpty()) return -1;
    qsizetype pos = 0;
    while (pos < list.size()) {
        const qsizetype hash = list.indexOf(QLatin1Char('#'), pos);
        if (hash < 0) return -1;
        if (QStringView(list).mid(pos, hash - pos) == id) return hash + 1;
        pos = hash + 1;
    }
    return -1;
}

QString LastEntry(const QString& list) {
    if (list.size() < 2) return QString();
    const qsizetype start = list.lastIndexOf(QLatin1Char('#'), list.size() - 2) + 1;
    return list.mid(start, list.size() - 1 - start);
}

// The value of the first line key=... of a request text (keys as written).
QString RequestValue(const QString& text, const QString& key) {
    for (const QString& line : text.split(kCrLf)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && QStringView(line).left(eq) == key) return line.mid(eq + 1);
    }
    return QString();
}

// What a log may show of a request text: its command line.
QString CommandOf(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("(empty)");
    const QString first = text.section(kCrLf, 0, 0);
    return first.startsWith(QLatin1String("Cmd=")) ? first : QStringLiteral("(a request)");
}

bool IsWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

int FailureCode(const QString& errorCode) {
    if (errorCode == QLatin1String("250")) return 3;
    if (errorCode == QLatin1String("251")) return 4;
    return 8;
}

}  // namespace

void GameItemSet::SendLoginRequest(const QString& sUser, const QString& sPassword) {
    // The check id goes on when the request is sent.
    const tavi::net::BuiltRequest request = tavi::net::BuildLoginRequest(sUser, sPassword);
    if (request.refusal == tavi::net::RequestRefusal::EmptyUser) {
        qDebug("GameItemSet::SendLoginRequest , empty user name: nothing sent");
        return;
    }
    if (!request.IsBuilt()) {
        qWarning("GameItemSet::SendLoginRequest , a line break in the user name or password: nothing sent");
        emit LoginResponse(8);
        return;
    }
    m_LastRequest = request.text.Text();
    // A login goes out even when the same one was answered before.
    m_CheckedData.clear();
    SendRegisterPostData(m_LastRequest, true);
}

void GameItemSet::SendRegisterPostData(const QString& sData, bool bClearQueue) {
    qDebug("GameItemSet::SendRegisterPostData");
    AppInfo* info = &m_Info;
    m_bEmptyRequest = sData.isEmpty();
    const QString text = m_bEmptyRequest ? m_LastRequest : sData;
    if (text.isEmpty() || text == m_CheckedData) {
        // The request text may hold a password: its command line only.
        qDebug().noquote() << QStringLiteral("GameItemSet::SendRegisterPostData") +
                                  QStringLiteral(" , sData == '' || sData == m_CheckedData, m_CheckedData = ") +
                                  CommandOf(m_CheckedData);
        return;
    }

    const QString id = tavi::net::NewCheckId(LastEntry(m_CheckIDList));
    m_CheckIDList += id + QLatin1Char('#');
    const bool login = text.startsWith(kLoginPrefix);
    if (login) {
        m_LoginCheckID = id;
        m_LoginRequest = text;
    }
    const QString full = text + kCrLf + QStringLiteral("CheckID=") + id;

    QString host = tavi::net::AccountRequestHost(*info);
    QString page = info->m_AccountPage;
    if (info->m_OEMCode == QLatin1String("025") && !info->m_VelkUserID.isEmpty()) {
        // The Lumo check address names its own host before its path.
        const QString address = info->m_LumoCheckUrl.trimmed();
        const qsizetype slash = address.indexOf(QLatin1Char('/'));
        if (slash > 0) {
            host = address.left(slash);
            page = address.mid(slash);
        }
    }
    const QString path = login ? tavi::net::RequestPath(page, full)
                               : tavi::net::RequestPath(page, full, info->m_Language);

    if (!info->m_TolmReply.isEmpty() && !info->m_TolmCheckID.isEmpty()) {
        // Taken out first, so that a receiver of the reply's signals that
        // sends again finds nothing waiting.
        const QString reply = info->m_TolmReply.trimmed();
        const QString tolmId = info->m_TolmCheckID;
        info->m_TolmReply.clear();
        info->m_TolmCheckID.clear();
        m_CheckIDList += tolmId + QLatin1Char('#');
        qDebug("GameItemSet::SendRegisterPostData , a Tolm login result is applied without a request");
        On_RegisterResponse(reply);
        return;
    }
    m_pDownload->PostData(host, path, bClearQueue);
}

void GameItemSet::On_RegisterResponse(QString sData) {
    if (m_bApplyingReply) {
        if (m_PendingReplies.size() < kMaxWaitingReplies)
            m_PendingReplies.append(sData);
        else
            qWarning("GameItemSet::On_RegisterResponse , too many replies wait: one dropped");
        return;
    }
    QPointer<GameItemSet> self(this);
    m_bApplyingReply = true;
    ApplyAccountReply(sData);
    while (self && !m_PendingReplies.isEmpty()) ApplyAccountReply(m_PendingReplies.takeFirst());
    if (self) m_bApplyingReply = false;
}

void GameItemSet::ApplyAccountReply(const QString& sData) {
    AppInfo* info = &m_Info;
    const tavi::net::AccountReply reply = tavi::net::DecodeAccountReply(sData, info->m_Language);
    if (!reply.usable) {
        qDebug("GameItemSet::On_RegisterResponse , no usable reply");
        m_CheckedData.clear();
        if (!m_bEmptyRequest) {
            m_bAutoLoginButInternetError = true;
            emit LoginResponse(2);
        }
        return;
    }

    const QString checkId = reply.Value(QStringLiteral("CHECKID"));
    const bool loginRequest = !m_LoginCheckID.isEmpty() && checkId == m_LoginCheckID;
    const QString sentRequest = loginRequest ? m_LoginRequest : QString();
    const bool loginReply = loginRequest || reply.values.contains(QStringLiteral("USERID"));
    const qsizetype end = PendingEnd(m_CheckIDList, checkId);
    const QString userId = loginRequest ? RequestValue(sentRequest, QStringLiteral("Userid"))
                                        : reply.Value(QStringLiteral("USERID"));
    if (loginReply && (end < 0 || userId.isEmpty())) {
        // An answer to no pending request: nothing of it is applied.
        qDebug("GameItemSet::On_RegisterResponse , a login reply to no pending request");
        emit LoginResponse(8);
        return;
    }

    m_bAutoLoginButInternetError = false;
    qDebug().noquote() << QStringLiteral("GameItemSet::On_RegisterResponse , sDecryptData = ") + KeysOf(reply);
    m_CheckedData = m_LastRequest;
    if (end >= 0) {
        m_CheckIDList.remove(0, end);
        if (PendingEnd(m_CheckIDList, m_LoginCheckID) < 0) {
            m_LoginCheckID.clear();
            m_LoginRequest.clear();
        }
    }

    if (!loginReply) {
        info->m_VelkUserID.clear();
        Save();
        emit ItemLoadFinished();
        return;
    }

    const bool success = reply.Value(QStringLiteral("SUCCESS")) == QLatin1String("Y");
    if (loginRequest && !success) {
        // A refused login changes no stored login.
        emit LoginResponse(FailureCode(reply.Value(QStringLiteral("ERRORCODE"))));
        return;
    }

    // Store identities: the first pair for a game wins.
    m_MatchedGames.clear();
    QMultiHash<QString, GameItem*> byId;
    for (GameItem& item : GameItems) byId.insert(item.GameID, &item);
    for (const QString& part : reply.Value(QStringLiteral("MATCHGAMEID")).split(QLatin1Char(','))) {
        const QStringList fields = part.split(QLatin1Char(':'));
        if (fields.size() != 2) continue;
        const QString store = fields.at(0).trimmed();
        const QString game = fields.at(1).trimmed();
        if (store.isEmpty() || store.size() != game.size() || m_MatchedGames.contains(game)) continue;
        m_MatchedGames.insert(game, store);
        for (auto it = byId.constFind(game); it != byId.cend() && it.key() == game; ++it)
            it.value()->PurchaseGameID = store;
    }

    const QString password =
        loginRequest ? RequestValue(sentRequest, QStringLiteral("PWD")) : reply.Value(QStringLiteral("PWD"));
    m_LoginUserID = userId;
    info->m_CurUserID = userId;
    m_LoginPassword = password;
    info->m_CurUserPassword = password;
    m_LoginFirstName = reply.Value(QStringLiteral("FIRSTNAME"));
    m_LoginLastName = reply.Value(QStringLiteral("LASTNAME"));

    info->m_TolmUserID.clear();
    const QString tolmUser = reply.Value(QStringLiteral("TOLMUSERID"));
    if (!tolmUser.isEmpty()) {
        info->m_TolmUserID = userId;
        info->m_CurUserID = tolmUser;
    }

    bool ageOk = false;
    const int age = reply.Value(QStringLiteral("AGE")).toInt(&ageOk, 10);
    info->m_iUserAge = ageOk ? age : 0;
    info->m_MonthMember = reply.Value(QStringLiteral("TAVIMONTH")) == QLatin1String("Y");

    QPointer<GameItemSet> self(this);
    if (success) {
        const QString url = reply.Value(QStringLiteral("URL"));
        if (reply.Value(QStringLiteral("CMD")) == QLatin1String("OpenDialog") && !url.isEmpty() &&
            !info->m_bStoreDialogShown) {
            if (IsWebAddress(url)) {
                const QString& oem = info->m_OEMCode;
                QString param;
                if (!oem.isEmpty()) param += QStringLiteral("OemCode=") + oem + kCrLf;
                if (oem == QLatin1String("026") && !tolmUser.isEmpty())
                    param += QStringLiteral("TolmUserID=") + tolmUser + kCrLf;
                if (oem == QLatin1String("025") && !info->m_VelkUserID.isEmpty())
                    param += QStringLiteral("VELKUserID=") + info->m_CurUserID + kCrLf;
                emit OpenDialog(url, QString(), QString(), param, QStringLiteral("Dialog"));
                if (!self) return;
            } else {
                qWarning("GameItemSet::On_RegisterResponse , the store page is no http or https address");
            }
        }
        emit LoginResponse(0);
        if (!self) return;
        info->m_bStoreDialogShown = true;
    } else {
        emit LoginResponse(FailureCode(reply.Value(QStringLiteral("ERRORCODE"))));
        if (!self) return;
    }
    Save();
    emit ItemLoadFinished();
}

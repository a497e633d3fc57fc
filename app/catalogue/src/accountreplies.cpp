// The catalogue's account requests and the replies it applies: the login
// data (kept as the stored login), the store identities of games, the
// user's age and monthly membership, and the store page a login reply may
// ask for once per login. The texts, addresses and the reading of replies
// are the account protocol's (tavi/core/accountframe.h, accountreplies.h);
// here they meet the catalogue's own state.
//
// A reply that names no pending request changes nothing, nor does one to a
// login request that a newer login request followed. Replies hold
// passwords: the log names only the keys a reply carried.
#include <tavi/catalogue/gameitemset.h>

#include <tavi/core/accountframe.h>
#include <tavi/core/accountreplies.h>
#include <tavi/core/appinfo.h>

#include <QPointer>
#include <QtDebug>

namespace {

// Replies that may wait while one is applied; more are dropped.
constexpr qsizetype kMaxWaitingReplies = 32;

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
        emit LoginResponse(tavi::net::Login_Failed);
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
                                  QStringLiteral(
                                      " , sData == '' || sData == m_CheckedData, m_CheckedData = ") +
                                  tavi::net::LoggableCommand(m_CheckedData);
        return;
    }

    const tavi::net::AccountRequest request = tavi::net::MakeAccountRequest(text, m_CheckIDList, *info);
    m_CheckIDList += request.checkId + QLatin1Char('#');
    if (request.login) {
        // Only the newest login counts: a reply to an earlier one would log
        // in the user that this request replaces.
        if (!m_LoginCheckID.isEmpty()) m_EarlierLoginCheckIDs += m_LoginCheckID + QLatin1Char('#');
        m_LoginCheckID = request.checkId;
        m_LoginRequest = text;
    }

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
    m_pDownload->PostData(request.host, request.path, bClearQueue);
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
    using Kind = tavi::net::AccountReplyReading::Kind;
    AppInfo* info = &m_Info;
    const tavi::net::AccountReplyReading reply = tavi::net::ReadAccountReply(
        sData, info->m_Language, m_CheckIDList, {m_LoginCheckID, m_LoginRequest, m_EarlierLoginCheckIDs});
    if (reply.kind == Kind::Unusable) {
        qDebug("GameItemSet::On_RegisterResponse , no usable reply");
        m_CheckedData.clear();
        if (!m_bEmptyRequest) {
            m_bAutoLoginButInternetError = true;
            emit LoginResponse(tavi::net::Login_NoReply);
        }
        return;
    }
    if (reply.kind == Kind::Stray) {
        // An answer to no pending request: nothing of it is applied.
        qDebug("GameItemSet::On_RegisterResponse , a login reply to no pending request");
        emit LoginResponse(tavi::net::Login_Failed);
        return;
    }
    if (reply.kind == Kind::Superseded) {
        // The account page waits for the newer login's answer.
        qDebug("GameItemSet::On_RegisterResponse , a reply to an earlier login request: dropped");
        return;
    }

    m_bAutoLoginButInternetError = false;
    qDebug().noquote() << QStringLiteral("GameItemSet::On_RegisterResponse , sDecryptData = ") + reply.keys;
    m_CheckedData = m_LastRequest;
    if (reply.answeredEnd >= 0) {
        m_CheckIDList.remove(0, reply.answeredEnd);
        if (tavi::net::PendingEnd(m_CheckIDList, m_LoginCheckID) < 0) {
            m_LoginCheckID.clear();
            m_LoginRequest.clear();
        }
        m_EarlierLoginCheckIDs = tavi::net::KeepPending(m_EarlierLoginCheckIDs, m_CheckIDList);
    }

    if (reply.kind == Kind::Data) {
        info->m_VelkUserID.clear();
        Save();
        emit ItemLoadFinished();
        return;
    }
    if (reply.kind == Kind::Refused) {
        // A refused login changes no stored login.
        emit LoginResponse(reply.status);
        return;
    }

    m_MatchedGames = reply.storeIds;
    for (GameItem& item : GameItems) {
        const auto store = m_MatchedGames.constFind(item.GameID);
        if (store != m_MatchedGames.cend()) item.PurchaseGameID = store.value();
    }
    m_LoginUserID = reply.userId;
    m_LoginPassword = reply.password;
    m_LoginFirstName = reply.firstName;
    m_LoginLastName = reply.lastName;
    tavi::net::StoreLogin(reply, *info);

    QPointer<GameItemSet> self(this);
    if (!reply.storePage.isEmpty() && !info->m_bStoreDialogShown) {
        if (reply.storePageIsWeb) {
            emit OpenDialog(reply.storePage, QString(), QString(), tavi::net::StorePageParam(reply, *info),
                            QStringLiteral("Dialog"));
            if (!self) return;
        } else {
            qWarning("GameItemSet::On_RegisterResponse , the store page is no http or https address");
        }
    }
    emit LoginResponse(reply.status);
    if (!self) return;
    if (reply.success) info->m_bStoreDialogShown = true;
    Save();
    emit ItemLoadFinished();
}

/*
 * Keeps the stored count of recent play minutes and posts the user's status to the account host.
 * WriteUserStatus works out the new count, stores it and, when asked to send, passes the text to
 * SendPostData, which adds a check id and queues the request on m_Downloader. The outcome comes
 * back through the signals connected in the constructor: a usable reply clears the failure count
 * in AppInfo, an unusable one or a time-out raises it.
 */
#include <tavi/core/accountstatus.h>

#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/downloadgame.h>
#include <tavi/core/pathutil.h>

#include <QDateTime>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int kStatusTimeoutMs = 2000;
// Two calls this far apart mean the user was away; the gap is subtracted.
constexpr qint64 kAwaySeconds = 120;
constexpr int kGameIdLength = 8;

}  // namespace

// info is kept by reference, here and in the downloader, so it must outlive this object.
AccountStatus::AccountStatus(AppInfo& info, QObject* parent)
    : QObject(parent), m_Info(info), m_Now([] { return QDateTime::currentSecsSinceEpoch(); }) {
    m_Downloader = new DownloadGame(info, kStatusTimeoutMs);
    connect(m_Downloader, &DownloadGame::DownloadFinish, this, &AccountStatus::On_DownloadFinish);
    connect(m_Downloader, &DownloadGame::PostResponse, this, &AccountStatus::On_RegisterResponse);
    connect(m_Downloader, &DownloadGame::PostError, this, &AccountStatus::On_PostError);
}

AccountStatus::~AccountStatus() {
    // DownloadGame is built without a QObject parent, so nothing else deletes it.
    delete m_Downloader;
    m_Downloader = nullptr;
}

void AccountStatus::SetTimeSource(std::function<qint64()> now) { m_Now = std::move(now); }

void AccountStatus::WriteUserStatus(bool send) {
    AppInfo& info = m_Info;
    if (info.m_CurUserID.isEmpty() || info.m_CurUserStatus.isEmpty()) {
        qDebug().noquote() << "AppInfo::WriteUserStatus"
                           << QStringLiteral("Error: CurUserID") + info.m_CurUserID +
                                  QStringLiteral(" CurUserStatus: ") + info.m_CurUserStatus;
        return;
    }
    // An adult without the monthly plan is neither counted nor reported, even when send is true.
    if (!info.m_MonthlyPlan && info.m_UserAge >= 18) return;

    // Signed 64-bit throughout: a clock set back gives a negative gap, which
    // subtracts nothing, instead of a huge unsigned one that wipes the count.
    const qint64 now = m_Now();
    const qint64 last = GetSettingNumber(info, QStringLiteral("PlayRecordTime"));
    qint64 play = GetSettingNumber(info, QStringLiteral("PlayTime"));
    // 0 means no earlier call is on record, so there is no gap to subtract.
    if (last != 0) {
        const qint64 elapsed = now - last;
        // Whole minutes are taken off: a gap of 119 s changes nothing, 120 s takes off 2, and 600
        // s turns a stored 50 into 40.
        if (elapsed >= kAwaySeconds) play -= elapsed / 60;
    }
    // A long absence or a negative stored number must not leave a count below zero.
    play = std::max<qint64>(play, 0);

    // A status of exactly eight characters counts as a game id, so the user is playing and gains a
    // minute; any other status loses one, down to 0.
    const bool playing = info.m_CurUserStatus.size() == kGameIdLength;
    const qint64 minutes = playing ? play + 1 : std::max<qint64>(play - 1, 0);

    // Only the first line of the list is kept, because CR LF separates the fields of the text
    // built below.
    QString mac = GetMacAddressList();
    const qsizetype crlf = mac.indexOf(QStringLiteral("\r\n"));
    if (crlf >= 0) mac.truncate(crlf);

    // Both values are stored before send is looked at, so the next call measures its gap from this
    // one even when nothing is posted.
    SetSettingValue(info, QStringLiteral("PlayRecordTime"), QString::number(now));
    SetSettingValue(info, QStringLiteral("PlayTime"), QString::number(minutes));

    if (!send) return;
    const QString text = QStringLiteral("Cmd=UserStatus\r\nUserid=") + info.m_CurUserID +
                         QStringLiteral("\r\nStatus=") + info.m_CurUserStatus +
                         QStringLiteral("\r\nPlayTime=") + QString::number(minutes) +
                         QStringLiteral("\r\nMAC=") + mac;
    // The text becomes the request's query: log what it reports, not whom.
    qDebug().noquote() << "AppInfo::WriteUserStatus"
                       << QStringLiteral("Send Data: Cmd=UserStatus Status=") + info.m_CurUserStatus +
                              QStringLiteral(" PlayTime=") + QString::number(minutes);
    SendPostData(text, true);
}

void AccountStatus::SendPostData(const QString& text, bool exclusive) {
    qDebug().noquote() << "AppInfo::SendPostData";
    if (text.isEmpty()) return;
    // The user status goes to the account host in every region, with a
    // bare check id and the language.
    const QString withToken = text + QStringLiteral("\r\nCheckID=") + tavi::net::NewCheckId();
    // With exclusive set, status requests still waiting are dropped in favour of this one, and a
    // time-out reaches On_PostError.
    m_Downloader->PostData(m_Info.m_ServerHost,
                           tavi::net::RequestPath(m_Info.m_RequestPage, withToken, m_Info.m_Language),
                           exclusive);
}

void AccountStatus::On_RegisterResponse(QString sData) {
    // The status reply carries no digest, in any region.
    const tavi::net::AccountReply reply = tavi::net::DecodeAccountReply(sData, m_Info.m_Language, false);
    // An answer that cannot be used counts as a failed report and leaves the log-off flag alone.
    if (!reply.usable) {
        ++m_Info.m_PostFailures;
        return;
    }
    // The flag is only set here; a later reply without the mark does not take it back.
    if (reply.text.contains(QLatin1String("Logoff=Y"))) m_Info.m_LogoffRequested = true;
    m_Info.m_PostFailures = 0;
    qDebug().noquote() << "AppInfo::On_RegisterResponse";
}

void AccountStatus::On_PostError(int iError) {
    ++m_Info.m_PostFailures;
    qDebug().noquote() << "AppInfo::On_PostError" << iError;
}

void AccountStatus::On_DownloadFinish() {
    m_Info.m_PostFailures = 0;
    qDebug().noquote() << "AppInfo::On_DownloadFinish";
}

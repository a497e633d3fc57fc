// The catalogue object: construction, the language switch, the idle timer
// that fetches a missing Home list again, and the hold on the queue at exit.
#include <tavi/catalogue/gameitemset.h>

#include <tavi/core/appinfo.h>

#include <QTimer>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <exception>

namespace {

// The log line of a failure that escaped the catalogue file's reader.
void LogOpenFailure(int error) {
    const char* text = error != 0 ? std::strerror(error) : nullptr;
    if (text && *text && std::strncmp(text, "Unknown error", 13) != 0)
        qWarning().noquote() << QStringLiteral("Error: ") + QString::fromLocal8Bit(text);
    else
        qWarning().noquote().nospace() << "Unknown Message with error code(" << error << ")";
}

}  // namespace

GameItemSet::GameItemSet(AppInfo& info) : QObject(nullptr), m_Info(info) {
    m_pDownload = new DownloadGame(m_Info, kDownloadTimeoutMs);
    connect(m_pDownload, &DownloadGame::FileDownload, this, &GameItemSet::On_FileDownload,
            Qt::DirectConnection);
    connect(m_pDownload, &DownloadGame::DownloadFinish, this, &GameItemSet::On_DownloadFinish,
            Qt::DirectConnection);
    connect(m_pDownload, &DownloadGame::PostResponse, this, &GameItemSet::On_RegisterResponse,
            Qt::DirectConnection);
    connect(m_pDownload, &DownloadGame::PostError, this, &GameItemSet::PostError, Qt::DirectConnection);
    connect(m_pDownload, &DownloadGame::ReadResponseHeaderError, this,
            &GameItemSet::On_ReadResponseHeaderError, Qt::DirectConnection);

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &GameItemSet::OnTimer);
}

GameItemSet::~GameItemSet() {
    delete m_pDownload;
    m_pDownload = nullptr;
    m_pTimer->stop();
    delete m_pTimer;
    m_pTimer = nullptr;
}

void GameItemSet::setLanguage(const QString& language) {
    qDebug("GameItemSet::setLanguage, Start.");
    // An empty code would name no catalogue file, and the Home list request
    // would quietly take the configured language instead.
    if (language.trimmed().isEmpty()) {
        qWarning("GameItemSet::setLanguage , empty language refused: the catalogue stays as it is");
        return;
    }
    m_sLanguage = language;
    // No Home list has been merged into the catalogue opened now. Left set,
    // the flag would let the home page's picture requests drop this
    // language's speed test, and keep the idle timer from fetching a Home
    // list that never came.
    m_bHomeListLoaded = false;
    try {
        Open();
    } catch (const std::exception&) {
        LogOpenFailure(errno);
    } catch (...) {
        LogOpenFailure(errno);
    }
    TakeCurrentLogin();
    Save();

    m_iServerIndex = 0;
    ReadServerList(GetServerListPath());
    if (!m_ServerList.isEmpty()) {
        StartServerTest();
        return;
    }
    qDebug("Get ServerList Fail , Download Home.txt from update Server!\n");
    m_iServerIndex = -1;
    DownloadHomeList();
}

void GameItemSet::TakeCurrentLogin() {
    // The start-up's login dialog leaves its login in AppInfo only, and no
    // reply of the catalogue follows it: without this the file kept
    // automatic login on with no user, and the next start asked again.
    const AppInfo& info = m_Info;
    if (info.m_CurUserID.isEmpty()) return;
    // A partner login through the catalogue keeps its own user there.
    if (!info.m_TolmUserID.isEmpty() && info.m_TolmUserID == m_LoginUserID) return;
    if (info.m_CurUserID != m_LoginUserID) {
        // The names stored belong to the user before.
        m_LoginFirstName.clear();
        m_LoginLastName.clear();
    }
    m_LoginUserID = info.m_CurUserID;
    m_LoginPassword = info.m_CurUserPassword;
}

void GameItemSet::StartTimer() { m_pTimer->start(m_iIdlePeriodMs); }

void GameItemSet::SetIdleTimerPeriod(int ms) { m_iIdlePeriodMs = ms > 0 ? ms : kDefaultIdlePeriodMs; }

QString GameItemSet::GetLoginUserID() const { return m_LoginUserID; }

QString GameItemSet::GetLoginFirstName() const { return m_LoginFirstName; }

void GameItemSet::SetDownloadEnabled(bool bPause) { m_pDownload->SetPause(bPause); }

bool GameItemSet::IsDownloadBusy() const { return m_pDownload->IsPaused(); }

void GameItemSet::OnTimer() {
    if (!m_pDownload->IsAllDone()) return;
    if (m_bHomeListLoaded || !m_bServerChosen) return;
    if (++m_iIdleTicks > kIdleTicksBeforeRetry) DownloadHomeList();
}

void GameItemSet::On_ReadResponseHeaderError(int code) {
    qDebug().noquote().nospace() << "GameItemSet::On_ReadResponseHeaderError ErrorCode " << code;
}

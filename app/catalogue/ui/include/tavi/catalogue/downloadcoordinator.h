// DownloadCoordinator: the home page's package downloads between the
// downloader, the package installer, the download page and the game list.
//
// It answers the catalogue's load (the resumption of unfinished packages,
// the installed games' rows, the game update check a little later), the
// resume timer (once online and the server test is done), the downloader's
// queueing and transfer errors, and the download page's cancel and pause.
// What the installer reports (state, start, progress, installing, installed)
// goes to the views from here, never through the home page: the game list's
// tiles and the download page's rows and totals.
//
// The home page keeps its timers (its slots are their receivers) and hands them
// in; a paused update's progress and errors stop reaching the home page
// through the follow function it hands in. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppInfo;
class CheckIfTAVIGameUpdate;
class DownloadManager;
class GameItem;
class GameItemSet;
class GameListView;
class QTimer;

namespace tavi::catalogue {

class PackageInstaller;

// When the coordinator starts the home page's timers.
struct DownloadTimings {
    int resumeMs = 5000;            // the resumption is tried again after
    int gameUpdateDelayMs = 30000;  // the game update check after a load
};

// What the coordinator works on; all outlive it but the download page,
// which a second home page may release (it is guarded).
struct DownloadParts {
    GameItemSet& catalogue;
    AppInfo& info;
    PackageInstaller& installer;
    CheckIfTAVIGameUpdate& gameCheck;
    GameListView& list;
    QTimer& resumeTimer;
    QTimer& gameUpdateTimer;
    DownloadManager* page = nullptr;
};

class DownloadCoordinator : public QObject {
    Q_OBJECT

public:
    // follow(on): the home page hears the downloader's progress and transfer
    // errors (on) or not (a paused update).
    DownloadCoordinator(const DownloadParts& parts, DownloadTimings timings, std::function<void(bool)> follow,
                        QObject* parent = nullptr);
    DownloadCoordinator(const DownloadCoordinator&) = delete;
    DownloadCoordinator& operator=(const DownloadCoordinator&) = delete;

    // Whether the computer is online; null restores the system's answer.
    void SetConnectivityCheck(std::function<bool()> check) { m_IsOnline = std::move(check); }
    bool IsOnline() const;
    // The catalogue's server test ended (it comes only with a server list).
    void SetSpeedCheckDone() { m_bSpeedCheckDone = true; }
    bool IsSpeedCheckDone() const { return m_bSpeedCheckDone; }

    // The detail panel's download or update request of a game.
    void RequestFromPanel(GameItem& item);
    // The catalogue finished loading (also after a games-folder move).
    void ItemsLoaded();
    // The resume timer's tick.
    void ResumeTick();
    // The game update timer's tick: the game update check starts.
    void CheckGameUpdates();
    // The downloader queued the game's package.
    void ItemAdded(const QString& sGameID);
    // A transfer error of the downloader (an HttpObj error code).
    void TransferError(const QString& sGameID, int iErrorCode);
    // The download page's cancel (deleteGame false) or remove.
    void Cancel(const QString& sGameID, bool deleteGame);
    // The download page paused or continued the game's update.
    void PauseUpdate(const QString& sGameID, bool paused);

    // MB in the folders of the games that have a package.
    float DownloadedSize() const;
    // The views of one game take the catalogue's entry again.
    void RefreshGameViews(const QString& sGameID);

signals:
    // A tab the main window shows (a TabEventCode): the download page when
    // a transfer starts.
    void TabEvent(int iCode);

private:
    void ShowTransferStarted(const QString& sGameID, int iTotalBytes);
    void ShowInstalled(const QString& sGameID);
    // The game has a row on the download page that the user paused.
    bool IsRowPaused(GameItem* item) const;
    // Only a server list brings the speed test; without one it never ends.
    void SkipSpeedCheckWithoutServers();

    GameItemSet& m_Catalogue;
    AppInfo& m_Info;
    PackageInstaller& m_Installer;
    CheckIfTAVIGameUpdate& m_GameCheck;
    GameListView& m_List;
    QTimer& m_ResumeTimer;
    QTimer& m_GameUpdateTimer;
    QPointer<DownloadManager> m_pPage;
    const DownloadTimings m_Timings;
    std::function<void(bool)> m_Follow;
    std::function<bool()> m_IsOnline;
    bool m_bSpeedCheckDone = false;
};

}  // namespace tavi::catalogue

// ItemWidget: the widget of one download row: the game's picture or genre
// icon, its name, an information line (install date and size) or a
// progress bar, and the buttons Play, Pause, Continue, Update, Remove and
// Cancel, which change with the row state (SetRowState).
//
// It listens to the package downloader (HttpObj) for its own game, drives it
// when the user pauses, continues, removes or cancels (Remove and Cancel
// ask first in the program's message box), and reports play, update, pause
// and removal requests as signals. Pause, Remove and Cancel act on this
// game's job only: a download of another game that runs meanwhile goes on.
//
// The widget shows its own copy of the game: at first of its row's copy,
// after SetGameItem of the entry given (the catalogue's), taken again
// whenever the game changes. It never writes the catalogue: the game's
// download state has one writer, the package installer; a finished
// download only tells the page, which sets the row's state once the
// package was unpacked (or not). GUI thread only.
#pragma once

#include <tavi/catalogue/gameitem.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class AppInfo;
class HttpObj;
class QLabel;
class QProgressBar;
class QPushButton;

class ItemWidget : public QWidget {
    Q_OBJECT

public:
    // Row states of SetRowState; any other value acts as State_DownloadingKeepUpdate.
    enum RowState : int {
        State_Downloading = 1,
        State_ReadyToPlay = 2,
        State_Paused = 3,
        State_DownloadingKeepUpdate = 4,
        State_Installed = 5,
        State_UpdateAvailable = 6,
        State_UpdateCancelled = 7,
    };
    static constexpr int kWidth = 859;
    static constexpr int kHeight = 109;
    static constexpr int kInitialProgressMax = 10;

    // parent: where the widget is made; the row passes its list's viewport,
    // where the list keeps it (nullptr: made on its own).
    // info: the configuration the row reads its folders (pictures, the
    // installed program) and its download server from.
    ItemWidget(QWidget* parent, GameItem* pItem, const AppInfo& info);
    ~ItemWidget() override;

    void SetRowState(int iStatus, int DnType);
    // Information line, bar and Play from the installed program.
    void RefreshInfo();
    // Shows a copy of pItem from now on (nothing for null).
    void SetGameItem(GameItem* pItem);
    // The widget's copy; null without a game.
    GameItem* GetGameItem() const { return m_pItem; }
    bool IsPaused() const { return m_bPaused; }
    // A transfer of this game is under way (its start or progress arrived).
    bool IsTransferring() const { return m_bStarted; }
    // On_UpdateGame unless paused, transferring, asked for already or paused
    // by the user.
    void StartUpdateIfIdle();
    // With pending updates: continues a paused update or asks for one.
    void ResumeOrUpdate();
    QString GetGameID() const;
    // The folder part of ExeName; empty without one.
    QString GetExeFolder() const;

    // The parts, for tests and pictures.
    QLabel* IconLabel() const { return m_lblIcon; }
    // The picture the icon shows: the game's small picture or its genre
    // icon; empty without a game.
    QString IconPath() const { return m_sIconPath; }
    QLabel* NameLabel() const { return m_lblName; }
    QLabel* InfoLabel() const { return m_lblInfo; }
    QProgressBar* ProgressBar() const { return m_pProgress; }
    QPushButton* PlayButton() const { return m_btnPlay; }
    QPushButton* PauseButton() const { return m_btnPause; }
    QPushButton* ContinueButton() const { return m_btnContinue; }
    QPushButton* UpdateButton() const { return m_btnUpdate; }
    QPushButton* RemoveButton() const { return m_btnRemove; }
    QPushButton* CancelButton() const { return m_btnCancel; }
    // Of two buttons sharing a place, whether top is drawn over the other.
    bool IsAbove(const QPushButton* top, const QPushButton* other) const;

signals:
    void OnItemClicked(int id);  // declared for its receivers; never emitted
    void HasTAVIGameUpdate();
    void HasRemoveGameItem(QString GameID, bool bRecount, bool bDeleteGame);
    void ItemDownloaded(QString sGameID);
    void PlayGame(QString sGameID);
    void UpdateGame(QString sGameID);
    void PauseUpdateGame(QString sGameID, bool bVal);
    void Selected(bool);

public slots:
    void On_UpdateGame();

private slots:
    void On_HTTPDNStart(QString sGameID, int iFileSize, int DnType);
    void On_HTTPDNProcessing(QString sGameID, int iBytesDownload);
    void On_HTTPDNError(QString sGameID, int iHttpErroCode);
    void On_HTTPDNWritingFile(QString sGameID);
    void On_HTTPDNFinish(QString sGameID, QString sFilename);
    void On_Pause();
    void On_Continue();
    void On_Remove();
    void On_Cancel();
    void On_PlayGame();

private:
    // A downloader signal concerns this row.
    bool IsMine(const QString& sGameID) const;
    bool IsInstalled() const;
    bool IsUpdateStatus() const;
    // The small picture, else the genre icon; Play follows which one.
    void ApplyIconRule();
    // Progress and errors of the downloader reach the row (again), once.
    void ConnectProgress();
    void DisconnectProgress();
    // The caution box with Yes and No about this game; true on Yes. The
    // caller checks that the row still exists afterwards.
    bool AskDelete();
    // The downloader's job of this game goes; a running download of another
    // game is left alone.
    void StopOwnDownload();
    void SetBarRange(int maximum, int value);

    const AppInfo& m_Info;
    GameItem m_Game;
    GameItem* m_pItem = nullptr;  // &m_Game once the widget has a game
    QString m_sGameID;
    // The downloader, fetched again (and connected) should it have gone.
    HttpObj* Http();
    void ConnectDownloader();

    QPointer<HttpObj> m_pHttp;
    // BytesRead and HttpExceptionEvent of the downloader, while connected.
    std::array<QMetaObject::Connection, 2> m_ProgressConnections;
    // DownloadStart, DownloadError, WritingFile and FileDownloadFinished.
    std::array<QMetaObject::Connection, 4> m_DownloaderConnections;
    bool m_bStarted = false;
    bool m_bPaused = false;
    // On_UpdateGame asked for the update and no report of its transfer came
    // since: the downloader's queueing of it (which hands this row its game
    // again) must not ask once more.
    bool m_bUpdateAsked = false;

    QLabel* m_lblIcon = nullptr;
    QString m_sIconPath;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblInfo = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_btnPlay = nullptr;
    QPushButton* m_btnPause = nullptr;
    QPushButton* m_btnContinue = nullptr;
    QPushButton* m_btnUpdate = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnCancel = nullptr;
};

// DownloadManager: the download page of the home page, one process-wide
// widget: the download folder with a button to change it, a button to
// update every game that has updates, a totals line and the list of
// download rows (DownloadListItem), one per game that is downloading,
// updating or installed. It makes and finds rows for the games the home
// page hands it and passes the rows' requests on as its own signals; it
// never drives the package downloader itself.
//
// A folder change is refused while a row downloads and when the new folder
// ("TAVIGame" in the chosen one) is the current folder, lies inside it or
// holds it (whole path components, also after resolving links); an
// existing "TAVIGame" is deleted only after the user agreed; the free space
// must hold the current folder's size. The folder dialog and the free-space
// reading can be replaced (tests).
//
// Rows keep copies of their games (never a pointer into the catalogue,
// which a reload empties); UpdateGameCopy hands a row the game's entry
// again when it changed. GUI thread only.
#pragma once

#include <tavi/core/instance.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppInfo;
class DownloadListItem;
class GameItem;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class DownloadManager : public QWidget {
    Q_OBJECT

public:
    // (parent, title, start folder) -> chosen folder, empty when cancelled.
    using FolderPicker = std::function<QString(QWidget*, const QString&, const QString&)>;
    // (folder, bytes free to the user) -> whether it could be read.
    using FreeSpaceReader = std::function<bool(const QString&, qint64&)>;

    // The page, made on the first call (later arguments are ignored) with
    // the configuration handed to ProvideAppInfo.
    static DownloadManager* GetInstance(QWidget* parent, const QString& sFolder);
    // The configuration the page's rows read their folders and download
    // server from: handed in once, before the first GetInstance, by whoever
    // makes the program's services. A GetInstance without it is a wiring
    // fault and ends the program with a message.
    static void ProvideAppInfo(const AppInfo& info);
    // The page without making one.
    static DownloadManager* PeekInstance();
    static void ReleaseInstance();

    // Also run by the page's Qt parent; the slot then lets go of it.
    ~DownloadManager() override;
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Adds a row for the game, or hands the entry to its existing row.
    void Add(GameItem* pItem);
    // The game's row (searched from the last backwards), or null.
    DownloadListItem* GetItem(GameItem* pItem);
    bool IsDownloadListItemExist(GameItem* pItem);
    // The game has a row which the user paused.
    bool IsItemPaused(GameItem* pItem);
    // The same question under its other name.
    bool RefreshItemInfo(GameItem* pItem) { return IsItemPaused(pItem); }
    // A row's game has a status other than none, installed and deleted, or
    // its transfer runs.
    bool IsItemDownloading();
    void UpdateItem(GameItem* pItem);
    // The game's row, when there is one, takes a copy of the entry; nothing
    // else changes (UpdateItem may also ask for an update).
    void UpdateGameCopy(GameItem* pItem);
    void StartItemUpdate(GameItem* pItem);
    void SetItemRowState(GameItem* pItem, int iState);
    // Removes the first row of the game.
    void RemoveItem(GameItem* pItem);
    bool RemoveRow(int index);
    // Removes the last row of the game.
    bool RemoveRowByGameID(const QString& sGameID);
    void Clear();
    void SetTotalSize(float fMB);
    void RefreshItems();
    void SetFolderPicker(FolderPicker picker) { m_FolderPicker = std::move(picker); }
    void SetFreeSpaceReader(FreeSpaceReader reader) { m_FreeSpace = std::move(reader); }

    QString SavePath() const { return m_sSavePath; }
    const QStringList& GameIDs() const { return m_GameIDs; }
    float TotalSize() const { return m_fTotalSize; }
    int RowCount() const;
    DownloadListItem* Row(int index) const;
    // The parts, for tests and pictures.
    QListWidget* List() const { return m_lstGames; }
    QLineEdit* PathField() const { return m_pPath; }
    QPushButton* ChangeButton() const { return m_pChange; }
    QPushButton* UpdateAllButton() const { return m_pUpdateAll; }
    QLabel* TotalsLabel() const { return m_pTotals; }
    QLabel* CaptionLabel() const { return m_pCaption; }

signals:
    void DownloadPathChanged(QString sNewPath);
    void CancelDownload(QString sGameID, bool bDeleteGame);
    void PlayGame(QString sGameID);
    void UpdateGame(QString sGameID);
    void UpdateAllGame(QStringList slGameIDs);
    void PauseUpdateGame(QString sGameID, bool bPaused);

public slots:
    void On_ItemDownloaded(QString sGameID);
    void On_SelectPath();
    void On_UpdateAll();
    void On_HasTAVIGameUpdate();
    void On_UpdateGame(QString sGameID);
    void On_PlayGame(QString sGameID);
    void On_ItemChanged(QListWidgetItem* item);
    void On_HasRemoveGameItem(QString sGameID, bool bRecount, bool bDeleteGame);

private:
    DownloadManager(const AppInfo& info, QWidget* parent, const QString& sFolder);

    static inline tavi::core::InstanceSlot<DownloadManager> s_Instance;
    static inline const AppInfo* s_pInfo = nullptr;

    // Row at index, or null for an entry that is not a row (logged).
    DownloadListItem* RowAt(int index) const;
    // Rows from the last to the first; rows without a game are removed on
    // the way.
    void ForEachRowBackwards(const std::function<bool(DownloadListItem*)>& visit);
    bool AskYesNo(const QString& text);
    void Warn(const QString& text);

    const AppInfo& m_Info;
    QListWidget* m_lstGames = nullptr;
    QStringList m_GameIDs;
    QString m_sSavePath;
    float m_fTotalSize = 0.0f;
    QLabel* m_pBackground = nullptr;
    QLabel* m_pCaption = nullptr;
    QLabel* m_pPathBackground = nullptr;
    QLineEdit* m_pPath = nullptr;
    QPushButton* m_pChange = nullptr;
    QPushButton* m_pUpdateAll = nullptr;
    QLabel* m_pTotals = nullptr;
    QLabel* m_pListHeader = nullptr;
    FolderPicker m_FolderPicker;
    FreeSpaceReader m_FreeSpace;
};

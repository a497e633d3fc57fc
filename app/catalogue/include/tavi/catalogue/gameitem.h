// GameItem: one game of the catalogue, a plain value record.
//
// Most fields are columns of the catalogue file's game table and of the Home
// lists (GameItemSet reads and writes them); the others live only while the
// program runs. The catalogue holds its games by value and hands out
// references; every view, download row and dialog works on a copy. GUI
// thread only, no locking.
#pragma once

#include <QString>
#include <QStringList>

// Package states (DownloadStatus). The update states are the plain ones
// plus 16. Any other value read from a file is kept as it is.
enum DownloadStatusValue : int {
    DOWNLOAD_GAME_NONE = 0,
    DOWNLOAD_GAME_START = 1,
    DOWNLOAD_GAME_PROCESSING = 4,
    DOWNLOAD_GAME_INSTALLED = 8,
    DOWNLOAD_GAME_START_UPG = 17,
    DOWNLOAD_GAME_PROCESSING_UPG = 20,
    DOWNLOAD_GAME_CANCELLED = 0x10000000,  // 268435456
};

class GameItem {
public:
    // Picture numbers of GetPicturePath.
    enum Picture : int {
        PicMainSmall = 1,  // tiles and lists
        PicMainBig = 2,    // detail panel
        PicScreen1 = 3,
        PicScreen2 = 4,
        PicScreen3 = 5,
    };

    // Every field back to its default, except PreviousCheckSum and
    // m_UpdateVersions, which keep their values.
    void SetDefaults();
    // The download rows' partial copy: nothing for the entry itself;
    // otherwise SetDefaults(), then (for a non-null other) the fields the rows
    // show. PlayGameType, IsTestGame and the two sizes stay at their defaults;
    // PreviousCheckSum and m_UpdateVersions keep this entry's values.
    void AssignFrom(const GameItem* other);
    // Takes over the server's data of the same game (catalogue merge) and
    // clears IsUpdated; the user's own data of the game stays.
    void UpdateFrom(GameItem other);
    // m_UpdateVersions is not empty (logged with the count).
    bool hasUpdate() const;
    // DownloadStatus is 1, 4, 17 or 20.
    bool IsDownloading() const;

    // The paths below are empty when GameID fails IsSafeGameId: a game ID
    // from a file or the network never leads out of its folders.

    // m_GamesPath + GameID.
    QString GetGameFolder() const;
    // m_GamesPath + GameID + "/" + the file name of picture n (Picture);
    // any other n gives no file name, so the result ends in "/".
    QString GetPicturePath(int n) const;
    // The file of picture 1 exists.
    bool HasPictures() const;
    // m_DownloadPath + GameID + ".zip": the local picture package.
    QString GetPicturePackagePath() const;
    // m_ServerFolder + "/" + GameID + ".zip": its request path on the server.
    QString GetPicturePackageServerPath() const;

    int Star = 0;
    int HotCount = 0;
    int DownloadStatus = DOWNLOAD_GAME_NONE;
    int m_PicRetryCount = 0;
    int PlayCount = 0;
    int ProgressMax = 0;
    int CurrentTotalSize = 0;
    int CurrentDownloadSize = 0;
    bool IsNeedUpdateFlag = false;
    bool IsSupportAndroid = false;
    bool IsSupportASR = false;
    bool IsSupportIPhone = false;
    bool IsSupportKeybord = false;
    bool IsSupportMouse = false;
    bool IsSupportJoystick = false;
    bool IsSupport2P = false;
    bool IsTestGame = false;
    bool IsMyGame = false;
    bool IsUpdated = false;
    bool UserPauseTAVIGameUpdate = false;
    QString PlayGameType;
    QString m_SortKey;
    QString GameID;
    QString GameType;
    QString GameName;
    QString GameTitle0;
    QString GameTitle;
    QString GameDescription0;
    QString GameDescription;
    QString GameDate;
    QString ExeName;
    QString ExePath;
    QString ExeURL;
    QString URLOFVIDEO01;
    QString UpdateTime;
    QString MyUpdateTime;
    QString CheckSumOfGameModule;
    QString PreviousCheckSum;
    QString OP_CODE;
    QString DownloadStdLink;
    QString PurchaseGameID;
    QStringList m_UpdateVersions;
};

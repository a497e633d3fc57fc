// GameItem: one game of the catalogue, a plain value record.
//
// Most fields are columns of the catalogue file's game table and of the Home
// lists (GameItemSet reads and writes them); the others live only while the
// program runs. The catalogue holds its games by value and hands out
// references; every view, download row and dialog works on a copy. GUI
// thread only, no locking.
#pragma once

#include <tavi/catalogue/packagestate.h>

#include <QString>
#include <QStringList>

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
    // clears IsUpdated; the user's own data of the game stays, and so does
    // DownloadStatus when the server's is no PackageState code.
    void UpdateFrom(GameItem other);
    // m_UpdateVersions is not empty (logged with the count).
    bool hasUpdate() const;
    // DownloadStatus is 1, 4, 17 or 20.
    bool IsDownloading() const;

    // The paths below are empty when GameID fails IsSafeGameId: a game ID
    // from a file or the network never leads out of its folders. The
    // folders come from the caller (AppInfo's settings of the same names):
    // the entry is a value and knows no configuration.

    // gamesPath (m_GamesPath, ends in "/") + GameID.
    QString GetGameFolder(const QString& gamesPath) const;
    // gamesPath + GameID + "/" + the file name of picture n (Picture);
    // any other n gives no file name, so the result ends in "/".
    QString GetPicturePath(const QString& gamesPath, int n) const;
    // The file of picture 1 under gamesPath exists.
    bool HasPictures(const QString& gamesPath) const;
    // downloadPath (m_DownloadPath) + GameID + ".zip": the local picture
    // package.
    QString GetPicturePackagePath(const QString& downloadPath) const;
    // serverFolder (m_ServerFolder) + "/" + GameID + ".zip": its request
    // path on the server.
    QString GetPicturePackageServerPath(const QString& serverFolder) const;

    // Versions, update packages and installation. They read the entry, the
    // disk and the folders handed in; only checkTAVIGameUpdateVers and
    // RemovePendingUpdate change anything (m_UpdateVersions).

    // Versions are "."-separated decimal parts. 1 when offered counts as
    // newer than installed, -1 when older, 0 when equal; two texts with a
    // different number of parts always give 1. A part that is no number
    // counts as 0.
    static int CompareVersion(const QString& installed, const QString& offered);
    // The file version of the game's program ("a.b.c.d" from its version
    // resource); empty when the entry has no package link or the program
    // has no version to give.
    QString GetInstalledVersion() const;
    // m_UpdateVersions := the offered versions, in their order, that are
    // newer than the installed one; empty when the installed version is
    // unknown. True when any. An offered text holding "/", "\" or a control
    // character is logged and skipped: it would end up in package file
    // names.
    bool checkTAVIGameUpdateVers(const QStringList& versions);
    // One package file name per pending version, in order:
    // "TAVI_" + GameID + "_" + version, + "_su.zip" when the entry has a
    // package link. Empty when GameID fails IsSafeGameId.
    QStringList GetUpdatePackageNames() const;
    // Drops the first pending version whose "_" + GameID + "_" + version
    // occurs in the file name after its first character.
    void RemovePendingUpdate(const QString& packageFile);
    // The package link on the download server in use (server, AppInfo's
    // m_UpdateServer): the link itself when it already names that server;
    // empty with no server.
    QString GetDownloadURL(const QString& server) const;
    // Where the game's package puts its program: the data folder
    // (appDataPath, m_AppDataPath) + "/TAVI/game/games/" + GameID +
    // "/bin_S/" + the file name of ExeName. Empty when GameID fails
    // IsSafeGameId.
    QString GetStdExePath(const QString& appDataPath) const;
    // Whether the game counts as installed: a web game, a program in the
    // user's documents, a program installed without a package, or a
    // package's program inside the games folder (gamesFolder, m_GamesFolder;
    // GetStdExePath of appDataPath).
    bool IsAppInstalled(const QString& gamesFolder, const QString& appDataPath) const;

    int Star = 0;
    int HotCount = 0;
    int DownloadStatus = tavi::catalogue::Code(tavi::catalogue::PackageState::None);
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
    // Not stored: the game's picture package could not be had in this run
    // (not on the server, a broken transfer, no picture 1 in it, or no
    // tries left) and none has brought picture 1 since. Its tile then
    // shows the genre icon without waiting for the picture, and opens the
    // game as a tile with its picture does.
    bool m_PicPackageFailed = false;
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

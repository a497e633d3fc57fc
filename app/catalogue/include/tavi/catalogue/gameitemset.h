// GameItemSet: the catalogue of games of one language and the stored login.
//
// Both live in the catalogue file "MyGame_<language>.txt" in the games
// folder, a scrambled text with a first part of KEY=VALUE lines ([CONFIG]:
// update time, program-update address, stored login) and a game table
// ([DATA]: a header of column names, then one tab-separated row per game).
// The Home lists of the download servers have the same form and are read by
// the same reader, which then merges them by GameID instead of replacing
// the catalogue.
//
// The object also keeps the catalogue up to date: a language switch opens
// that language's file, picks a download server by a speed test over the
// server list (the chosen host becomes AppInfo's m_UpdateServer for every
// later download), merges that server's Home list and fetches the picture
// packages of the games that lack them, all through one download queue of
// its own.
//
// The games are held by value in GameItems; appending never moves an entry,
// so pointers into the list (GetGameItem) stay valid until the list is
// emptied by a new Open of the catalogue file, which ItemsReloaded
// announces. GUI thread only.
#pragma once

#include <tavi/catalogue/gameitem.h>
#include <tavi/catalogue/serverlist.h>
#include <tavi/core/downloadgame.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

class AppInfo;
class QTimer;

namespace tavi::catalogue {
struct CatalogueHead;
}

class GameItemSet : public QObject {
    Q_OBJECT

public:
    // Job kinds of the catalogue's queue.
    enum JobKind : int {
        Kind_HomeList = 1,        // the Home list without a test
        Kind_PicturePackage = 2,  // a game's picture package
        Kind_SpeedTest = 3,       // the Home list as a server's speed test
    };
    // Codes of DataChanged; the home page takes any other value as "show
    // the status text again".
    enum DataChange : int {
        Data_Updating = 0,          // the list is being fetched (sent by none here)
        Data_HomeListMerged = 1,    // empty id
        Data_PicturesUnpacked = 2,  // that game's pictures were unpacked
        Data_PicturesFailed = 3,    // that game's picture package could not be had
        Data_DownloadFailed = 4,    // empty id: a download other than a speed test
    };
    static constexpr int kDownloadTimeoutMs = 60000;
    static constexpr int kDefaultIdlePeriodMs = 1000;
    // Idle ticks after which the Home list is fetched again (on the next one).
    static constexpr int kIdleTicksBeforeRetry = 10;
    // Packages the catalogue's own walk queues per game and program run.
    static constexpr int kMaxPictureTries = 10;

    // The queue and the idle timer are made here; the timer does not run.
    // info is the program's configuration: the folders the catalogue's
    // files live in, the download server it chooses and the login it keeps.
    explicit GameItemSet(AppInfo& info);
    // Drops the queue's jobs without reports and stops the timer.
    ~GameItemSet() override;

    GameItemSet(const GameItemSet&) = delete;
    GameItemSet& operator=(const GameItemSet&) = delete;

    // Opens the catalogue of language (file read, then saved back), reads
    // the server list and starts the speed test of its first server, or,
    // without a list, the Home list download from the update server. No
    // Home list has been merged into the catalogue just opened, so
    // m_bHomeListLoaded is cleared. An empty language is refused with a log
    // line.
    void setLanguage(const QString& language);
    // Starts the idle timer (a running one starts over).
    void StartTimer();
    // The logged-in user of AppInfo becomes the stored login (setLanguage).
    void TakeCurrentLogin();
    // The idle timer's period for the next StartTimer; kDefaultIdlePeriodMs
    // unless a test asks for a shorter one.
    void SetIdleTimerPeriod(int ms);
    QString GetLoginUserID() const;
    QString GetLoginFirstName() const;
    // True holds the queue (the transfer under way goes on, no other
    // starts); false lets it run again.
    void SetDownloadEnabled(bool bPause);
    // The queue is held and no transfer is under way.
    bool IsDownloadBusy() const;

    // Empties m_ServerList and fills it from the file at sPath (nothing for
    // an empty path or a missing file).
    void ReadServerList(const QString& sPath);
    // Fetches the Home list from AppInfo's m_UpdateServer without a test
    // (kind 1), dropping whatever the queue held.
    void DownloadHomeList();
    // Merges the downloaded Home list into the catalogue and saves it; false
    // when there is no local Home list file.
    bool MergeHomeList();
    // Queues the picture packages that the listed games need, once a Home
    // list has been merged; nothing before. Each package queued takes one of
    // its game's tries (m_PicRetryCount of the catalogue's entry), as the
    // catalogue's own walk does; games that left the catalogue get none.
    void DownloadPictures(const QList<GameItem>& items);
    // A game's picture package also brings its module and configuration,
    // which a launch loads. The game needs its package and a job for it is
    // under way or waits in the queue, which is not held.
    bool PicturesOnTheirWay(const QString& sGameID);
    // The game's package before every other: unless its job is under way,
    // the queue is dropped and the package queued alone (DownloadPictures
    // of that game; the walk after it queues the others again). True when
    // it is on its way then; false when the game needs none or can have
    // none (no Home list merged, no try left, the queue held).
    bool DownloadPicturesFirst(const QString& sGameID);

    // Lookups and changes by GameID: the first entry in catalogue order
    // whose GameID equals sGameID exactly (case included).

    // That entry, or null. The pointer stays valid until ItemsReloaded.
    GameItem* GetGameItem(const QString& sGameID);
    // Sets the entry's DownloadStatus and saves the catalogue; false (and
    // nothing saved) when no entry has sGameID.
    bool SetDownloadStatus(const QString& sGameID, int status);
    // Puts the entry into My Games with the local time now as MyUpdateTime
    // ("yyyy/MM/dd hh:mm:ss"); saves the catalogue, also when no entry has
    // sGameID.
    void AddMyGame(const QString& sGameID);
    // Takes the entry out of My Games; saves the catalogue, also when no
    // entry has sGameID.
    void RemoveMyGame(const QString& sGameID);
    // The distinct GameType values, ascending by UTF-16 code units (an
    // empty genre first); types is emptied first.
    void GetGameTypes(QStringList& types) const;

    // List queries. Each replaces the content of items with copies of the
    // entries it selects, sorted by a key it first writes into the
    // selected catalogue entries' m_SortKey, and cut to its limit:
    //   number key: the value in decimal, padded on the left with "0" to 8
    //     characters (never cut), a tab, GameName;
    //   date key:   the stored date or time text, ",", GameName;
    //   genre key:  GameType, ",", GameName.
    // Only the two ...ByType queries count availability (IsAvailable): the
    // available entries come first, each group in key order.
    static constexpr int kListLimit = 999;
    static constexpr int kMyListLimit = 10;  // recently updated, added, most played

    // Not test games; by GameName, ascending.
    void GetAllGames(QList<GameItem>& items);
    // Not test games of genre sType (all genres when it is empty); by genre
    // key ascending. With no genre the key is prefixed "0" for games with
    // a package link and "1" for the others, so linked games lead, and each
    // selected entry's key is logged ("SortKey = ...", control characters
    // shown as "?").
    void GetGamesByType(QList<GameItem>& items, const QString& sType);
    // Not test games with Star 5 or more; by number key of Star, descending.
    void GetTopRatedGames(QList<GameItem>& items);
    // PlayGameType "1", "2", "3" (test games included): newest GameDate
    // first; the My Games forms oldest first.
    void GetPlayType1Games(QList<GameItem>& items);
    void GetMyPlayType1Games(QList<GameItem>& items);
    void GetPlayType2Games(QList<GameItem>& items);
    void GetMyPlayType2Games(QList<GameItem>& items);
    void GetPlayType3Games(QList<GameItem>& items);
    void GetMyPlayType3Games(QList<GameItem>& items);
    // Test games only; newest GameDate first.
    void GetTestGames(QList<GameItem>& items);
    // GameType equal to tr("Tools"), both upper-cased (test games
    // included); by genre key ascending.
    void GetToolGames(QList<GameItem>& items);
    // My Games by GameName, ascending.
    void GetMyGames(QList<GameItem>& items);
    // My Games of genre sType (all for an empty one); by genre key ascending.
    void GetMyGamesByType(QList<GameItem>& items, const QString& sType);
    // My Games by number key of Star, descending.
    void GetMyGamesByStar(QList<GameItem>& items);
    // The ten My Games last updated by the server (UpdateTime), last added
    // (MyUpdateTime) and most played (PlayCount), in that order first.
    void GetRecentlyUpdatedMyGames(QList<GameItem>& items);
    void GetRecentlyAddedMyGames(QList<GameItem>& items);
    void GetMostPlayedMyGames(QList<GameItem>& items);

    // The sort of every list query: result := at most limit copies of the
    // entries of items ordered by m_SortKey (UTF-16 code units, case
    // included); entries with equal keys come in the reverse of their order
    // in items when ascending and in their order when descending. With
    // useAvailability the available entries come before the others, each
    // group in that order. A limit below 1 gives an empty result.
    // info gives the folders availability is read in.
    static void SortItems(const QList<GameItem>& items, QList<GameItem>& result, bool ascending, int limit,
                          bool useAvailability, const AppInfo& info);
    // A package link, or pictures present and the program installed (in
    // info's folders).
    static bool IsAvailable(const GameItem& item, const AppInfo& info);

    // Writes the catalogue to sPath (empty: GetCatalogueFilePath()). The text
    // goes whole to sPath + "___.bak", which is then renamed over the file,
    // so a failed write or a crash leaves the previous file as it was.
    // While m_bAutoLoginButInternetError is set, only what the user and the
    // installs change in a game (DownloadStatus, ExeName, ExePath, the two
    // sizes, IsMyGame, MyUpdateTime) is written, by GameID, into the file
    // as stored; the rest of it stays, games it lacks are not added, and
    // nothing is written when none of those fields differ. Nothing is
    // written when there is no path (no language). A save runs no events of
    // its own, so no other save can come inside it. True when the file was
    // replaced (then Saved); a write or rename that fails sends SaveFailed,
    // once until a save succeeds again.
    bool Save(const QString& sPath = QString());
    // Why the last save did not write the file (the file system's words);
    // empty when it did.
    QString LastSaveFailure() const { return m_LastSaveFailure; }
    // Empty sPath: empties GameItems, reads the catalogue file of
    // m_sLanguage and emits ItemsReloaded. Otherwise reads the Home list at
    // sPath and merges it into GameItems by GameID; of its first part only
    // UpdateTime and UpdateURL count (the stored login stays). A missing or
    // unreadable file reads as empty. Rows with fewer than 10 cells or a
    // GameID that fails IsSafeGameId are skipped. Always true.
    bool Open(const QString& sPath = QString());

    // m_GamesPath + "MyGame_" + m_sLanguage + ".txt"; empty for a blank
    // language.
    QString GetCatalogueFilePath() const;
    // m_DownloadPath + "Home_" + m_sLanguage + ".txt"; empty for a blank
    // language.
    QString GetHomeListLocalPath() const;
    // m_ServerFolder + "/Home_" + m_sLanguage + ".txt". A blank m_sLanguage
    // is first set to AppInfo's m_Language, or "enu" when that is empty too.
    QString GetHomeListServerPath();
    // "Serverlist_<language>.txt" in the program folder, else
    // "Serverlist.txt" there, else empty; the path found is logged.
    QString GetServerListPath() const;

    // Account requests (accountreplies.cpp). Sends the request text sData
    // (the check id is added here) through the catalogue's queue, or, with
    // an empty text, m_LastRequest again; a text equal to m_CheckedData (its
    // reply was accepted) is not sent again. A Tolm result that waits in
    // AppInfo is applied in its place, without a request. Every request
    // but the login ("Cmd=VUSR") carries "&lang=".
    void SendRegisterPostData(const QString& sData = QString(), bool bClearQueue = false);
    // The account page's login: the "Cmd=VUSR" request for the user name
    // (trimmed) and password, kept in m_LastRequest and sent with the
    // clear-queue flag; its reply is read as a login reply (LoginResponse
    // 0, 2, 3, 4 or 8). An empty user name sends nothing.
    void SendLoginRequest(const QString& sUser, const QString& sPassword);

    // The stored form of a password ("v1:" sealed by the protect layer);
    // empty when it cannot be sealed (the password is never stored in clear).
    static QString ProtectStoredPassword(const QString& password);
    // The password of a stored value; a value that does not unseal (another
    // user's or machine's, or a password stored in clear by an earlier
    // version) is taken as the password itself.
    static QString UnprotectStoredPassword(const QString& stored);

    std::deque<GameItem> GameItems;
    QString m_UpdateTime;
    bool m_bAutoLogin = false;  // read from the file; the writer uses AppInfo's m_AutoLogin
    QString m_LoginUserID;
    QString m_LoginPassword;  // in clear in memory only
    QString m_LoginFirstName;
    QString m_LoginLastName;
    // Set when an account request got no usable reply: until a reply is
    // usable, saves keep the stored catalogue but for the games' own changes
    // (Save), so that it is not replaced by one not brought up to date.
    bool m_bAutoLoginButInternetError = false;
    QString m_sLanguage;

    QTimer* m_pTimer = nullptr;  // the idle timer, owned (child)
    QMap<QString, QString> m_MatchedGames;
    DownloadGame* m_pDownload = nullptr;  // the catalogue's queue, owned
    QString m_CheckIDList;
    QString m_LastRequest;
    QString m_CheckedData;
    // The check id of the last login request sent ("Cmd=VUSR"), and its text
    // (holds the password: never for a log).
    QString m_LoginCheckID;
    QString m_LoginRequest;
    // The check ids ("id#") of the login requests sent before it and still
    // pending: their replies are dropped.
    QString m_EarlierLoginCheckIDs;
    // The server under test, later the chosen one; -1 without a server list.
    int m_iServerIndex = -1;
    int m_iIdleTicks = 0;
    bool m_bHomeListLoaded = false;
    bool m_bServerChosen = false;
    bool m_bEmptyRequest = false;
    QList<ServerEntry> m_ServerList;

signals:
    // A DataChange; after Data_PicturesFailed the game's m_PicPackageFailed
    // is set.
    void DataChanged(int nType, QString sGameID = QString());
    void LoginResponse(int nStatus);
    void CheckDownloadBuyGame();
    void PostError(int iError);
    void ItemLoadFinished();
    // The chosen server differs from the update checks' host.
    void ChangeUpdateServer();
    // After every speed-test result.
    void ServerSpeedCheckDone();
    void OpenDialog(QString sUrl, QString sUserID, QString sPwd, QString sParam = QString(),
                    QString sType = QStringLiteral("Widget"));
    // An Open of the catalogue file is about to empty GameItems (direct
    // connections only: the games are still there while it runs).
    void AboutToReload();
    // A save replaced the catalogue file: what the games hold is on disk.
    void Saved();
    // A save could not write the file at sPath (sReason: the file system's
    // words); the file stays as it was. Sent at the first failure only,
    // again after a save that succeeded.
    void SaveFailed(QString sPath, QString sReason);
    // GameItems was emptied and read again (Open of the catalogue file):
    // every pointer into it taken before is void; holders look their games
    // up again by GameID or let go.
    void ItemsReloaded();

public slots:
    void On_ReadResponseHeaderError(int code);
    // Every finished job of the queue: speed tests, Home lists and packages.
    void On_FileDownload(DownloadFormat job);
    // The queue ran empty (also called after a merge): queues the picture
    // packages the catalogue still needs.
    void On_DownloadFinish();
    // Account replies; read by the account requests of the catalogue.
    void On_RegisterResponse(QString sData);
    void OnTimer();

private:
    // Queues the speed test of server m_iServerIndex and starts the queue.
    void StartServerTest();
    // The server at index becomes the download server of the program.
    void ChooseServer(int index);
    // Merge of a Home list that arrived: marks it loaded, queues the
    // pictures and tells the pages.
    void HomeListArrived();
    // Unpacks a finished picture package into its game's folder.
    void PicturePackageArrived(const DownloadFormat& job);
    // The package of the job's game failed or brought no picture 1: the
    // game is marked and announced (once) unless its pictures are there.
    void PicturePackageFailed(const DownloadFormat& job);
    // Takes one of entry's package tries; false when none is left, and
    // then an entry still without pictures is marked and its GameID added
    // to failed.
    bool TakePictureTry(GameItem& entry, QStringList& failed) const;
    // DataChanged(Data_PicturesFailed) for each GameID.
    void AnnouncePicturesFailed(const QStringList& failed);
    // An entry whose pictures are missing or older than its catalogue data.
    bool NeedsPictures(const GameItem& item) const;
    // Queues the package job of item; false when it has no usable paths.
    bool QueuePicturePackage(const GameItem& item);

    QString BuildText() const;
    // The stored catalogue text with the own columns (Save) of its games set
    // from the entries of the same GameID; empty when that changes nothing
    // or the text has no game table.
    QString BuildOwnChangesText(const QString& stored) const;
    // Writes the file at path; false without it replaced, failure then
    // saying why (empty when there was nothing to write).
    bool SaveOnce(const QString& path, QString& failure);
    // The last save failed and was told (SaveFailed).
    bool m_bSaveFailing = false;
    QString m_LastSaveFailure;
    // The first part as read; a Home list's (merge) login lines are
    // ignored.
    void ApplyHead(const tavi::catalogue::CatalogueHead& head, bool merge);
    // The merge rule of a Home list row; positions holds where each GameID
    // stands first in GameItems and learns the rows appended.
    void MergeHomeItem(const GameItem& row, QHash<QString, size_t>& positions);

    // Applies one account reply (On_RegisterResponse); replies that arrive
    // meanwhile (through the events a save or a signal's receiver lets
    // through) wait in m_PendingReplies and follow in order.
    void ApplyAccountReply(const QString& sData);
    bool m_bApplyingReply = false;
    QStringList m_PendingReplies;

    AppInfo& m_Info;
    int m_iIdlePeriodMs = kDefaultIdlePeriodMs;
    // A Home list is being merged: the queue's DownloadFinish that the
    // merge's save lets through is left to the walk that follows the merge.
    bool m_bMerging = false;
};

// HttpObj: the game package downloader.
//
// One process-wide object on the GUI thread. It keeps a queue of jobs keyed
// by game ID (run in ascending text order of the IDs, one at a time), writes
// each answer's body straight into the package file in the games folder
// (tavi::catalogue::PackageFilePath, packagefile.h: AppInfo::m_GamesFolder
// + the last "/"-part of the URL's path, only when that is a package's plain
// file name; any other job fails with -2 and no request) and
// continues a package file that is already on disk with "Range: bytes=N-".
// It never unpacks anything.
//
// Requests go through the HTTP worker's plain GET client (the same one
// HttpIOThread uses): exactly the header fields below, in this order, and
// nothing Qt would add (no Accept-Encoding, so nothing is inflated and byte
// offsets stay those of the file on the server); no proxy; redirects are
// not followed; the client holds at most a bounded amount of the answer.
//   GET <path, without the query> HTTP/1.1
//   User-Agent: <HttpIOThread::BuildUserAgent()>
//   Connection: Keep-Alive
//   Range: bytes=<size of the file on disk>-
//   Host: <host>:<port, 80 when the URL has none>
//
// The answer's status decides what becomes of the file: 206 whose
// Content-Range starts at the file's size is appended; 200 rewrites the file
// from byte 0 (a server that ignores Range never doubles a package); 416 is
// a finished download when the file already has the server's full size and
// otherwise starts the file over once; any other status is a failure (-20)
// whose body never reaches the file. A transfer with no data for the stall
// time (60 s), a body shorter than its Content-Length and a package of 2 GiB
// or more also fail with -20; a write the package file's file system
// refuses for want of room fails with -21, any other failed write with -20,
// and the log names the system's reason. A package file that cannot be
// opened for writing is reported as -21 when its folder has no room, else
// as -22, before any request is made. A failed job stays queued until
// somebody calls StartDownload again; a stopped one (AbortDownload, Remove)
// reports nothing and keeps its partial file. The room left where packages
// go: tavi::catalogue::PackageFolderFreeBytes (packagefile.h).
#pragma once

#include <tavi/core/instance.h>

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <climits>

class AppInfo;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One queued job, copied in and out of the queue.
struct DownloadUrlEntry {
    QString sUrl;       // the package's full URL, scheme "http"
    int iReserved = 0;  // 0 from every producer; never read
    int DnType = 0;     // download kind: 2 game package, 3 update package (1: resumed)
};

class HttpObj : public QObject {
    Q_OBJECT

public:
    // HttpExceptionEvent codes.
    enum ErrorCode : int {
        Error_NoRequest = -2,  // no request was made for the taken job
        Error_Transfer = -20,  // the transfer failed
        // The package file could not grow: its file system is full or the
        // user's quota is spent. The job stays queued with its partial file,
        // as after Error_Transfer; trying again only helps once there is room.
        Error_DiskFull = -21,
        // The package file cannot be opened for writing (a read-only games
        // folder, no permission). No request was made; the job stays
        // queued, as after Error_NoRequest.
        Error_CannotWrite = -22,
    };
    // Time without data after which a transfer fails.
    static constexpr int kDefaultStallMs = 60000;
    // Sizes travel in int signals: a package must stay below 2 GiB.
    static constexpr qint64 kMaxPackageBytes = INT_MAX;

    // Made by the first call with the settings handed to ProvideAppInfo.
    static HttpObj* GetInstance();
    static void ReleaseInstance();
    // The configuration every HttpObj reads its folders from (games folder,
    // download folder): handed in once, before the first GetInstance, by
    // whoever makes the program's services. A GetInstance without it is a
    // wiring fault and ends the program with a message.
    static void ProvideAppInfo(const AppInfo& info);

    ~HttpObj() override;
    HttpObj(const HttpObj&) = delete;
    HttpObj& operator=(const HttpObj&) = delete;

    // Queues the job unless the game ID is queued already (that job stays
    // as it is); emits ItemAdd in both cases.
    void AddDownload(QString sGameID, DownloadUrlEntry entry);
    // Takes the next job and sends its request unless one is outstanding.
    void StartDownload();
    // Always 0. Nothing when no job was ever taken or the queue is empty.
    // all: empties the queue and stops the running request; otherwise takes
    // the current job out of the queue, stops its request and starts the
    // next job.
    int AbortDownload(bool all);
    // Takes the game out of the queue; when it is the running download,
    // stops it as AbortDownload(false) does. A game that is queued but not
    // running leaves the running download alone.
    void Remove(QString sGameID);
    // Remove, then deletes the game's package file (the partial download).
    // A package reported finished (FileDownloadFinished) and not taken up
    // again is its receiver's, which may be unpacking it: it stays.
    void RemoveAndDeleteFile(QString sGameID);
    // Remembers the folder; true when it exists. Package files go to the
    // games folder whatever it says.
    bool SetDownloadPath(QString path);
    // Expected end size of the current package file.
    int GetTotalBytes() const;
    // Opens localFile (appending when it exists) and sends the request for
    // url; false, with a log line, when no request was made.
    bool getFile(const QUrl& url, const QString& localFile);

    // Time without data after which a transfer fails (tests shorten it).
    void SetStallTimeout(int ms);
    // True from sending a request until it ends.
    bool IsBusy() const { return m_bBusy == 1; }

signals:
    void DownloadStart(QString GameID, int iTotalBytes, int DnType);
    void BytesRead(QString GameID, int iBytes);
    void HttpExceptionEvent(QString GameID, int iErrcode);
    void FileDownloadFinished(QString GameID, QString LocalFileName);
    // The body is complete (emitted just before FileDownloadFinished).
    void WritingFile(QString sGameID);
    void ItemAdd(QString sGameID);
    // Declared for the home page's connection; never emitted.
    void DownloadError(QString GameID, int iErrorCode);

private slots:
    void On_responseHeaderReceived();
    void On_readyRead();
    void httpDone();
    void On_Watchdog();

private:
    static inline tavi::core::InstanceSlot<HttpObj> s_Instance;
    static inline const AppInfo* s_pInfo = nullptr;

    // Whether the answer's status has let its body into the file yet.
    enum BodyMode { Body_Undecided, Body_Write };

    explicit HttpObj(const AppInfo& info);

    bool TakeNextDownload();
    // PackageFilePath of a job's URL (packagefile.h), with a log line
    // when it is refused.
    QString LocalFileFor(const QString& url) const;
    // Answer 416: the download is finished, started over or failed.
    void OnRangeNotSatisfiable(qint64 serverTotal);
    // Disconnects and drops the reply without its signals.
    void DetachReply();
    // Ends the running request without a report (pause, remove, cancel).
    void StopRunning();
    // Ends the running request with a report of code, once.
    void Fail(int code, const QString& reason);
    void Succeed();
    void CloseFile();

    const AppInfo& m_Info;
    QMap<QString, DownloadUrlEntry> m_UrlMap;
    QString m_sCurGameID;
    DownloadUrlEntry m_CurEntry;
    QNetworkAccessManager* m_Http = nullptr;
    QNetworkReply* m_pReply = nullptr;
    QFile* m_pFile = nullptr;
    QString m_sLocalFile;
    qint64 m_iStartByte = 0;
    qint64 m_iTotalBytes = 0;
    qint64 m_iReceivedBytes = 0;
    int m_bBusy = 0;
    bool m_bRequestActive = false;
    QString m_sDownloadPath;

    BodyMode m_BodyMode = Body_Undecided;
    bool m_bLengthKnown = false;
    bool m_bStartedOver = false;   // this job's file was started over after a 416
    bool m_bCurDelivered = false;  // the current job's package was reported finished
    int m_iOpenError = 0;          // errno of getFile's failed open of the package file; else 0
    int m_iRequestId = 0;
    int m_iStallMs = kDefaultStallMs;
    QTimer* m_pWatchdog = nullptr;
    QElapsedTimer m_LastData;
};

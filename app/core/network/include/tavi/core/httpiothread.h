// HttpIOThread: the main program's HTTP GET worker.
//
// Despite the name it has no thread: it lives on the GUI thread and reacts
// to its QNetworkAccessManager and to a 1 s watchdog. It runs one request at
// a time, of two kinds:
//  - a file download (DownloadFile): the body streams into a local file and
//    the end is reported by FileDownload(bool);
//  - a data request (AddPostData): a web-service GET whose path carries the
//    query; requests wait in a first-in first-out queue, the answer comes back
//    whole as PostResponse(QString), or as PostError(-1) when an exclusive
//    request timed out.
// Every request ends in exactly one report. Redirects are never followed.
// An exclusive data request times out at its time-out counted from its
// start, any other after its time-out without data; whatever the server
// does, every request also ends at a total-time limit and a file download at
// a size limit (the limits below).
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class AppInfo;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class HttpIOThread : public QObject {
    Q_OBJECT

public:
    // How a request ended (the value handed to Abort).
    enum AbortMode : int {
        Abort_Error = 2,      // transfer error or an unexpected answer
        Abort_Cancelled = 3,  // the owner cancelled it
        Abort_Timeout = 4,    // the watchdog gave up
        Abort_Done = 5,       // normal end
        Abort_NotFound = 6,   // answer 404: the local file is removed
    };

    // Limits at which every request ends whatever its server does, read from
    // the registry as each request starts: numbers under kLimitsKey, where 0
    // or a missing value gives the default. A request over its time ends as a
    // time-out does; a file over its size fails as a transfer error does.
    static inline const QString kLimitsKey = QStringLiteral("Software\\TAVI\\Http");
    // Seconds from the start of a file download.
    static inline const QString kMaxFileSecondsName = QStringLiteral("MaxFileSeconds");
    // Seconds from the start of a data request.
    static inline const QString kMaxDataSecondsName = QStringLiteral("MaxDataSeconds");
    // Body bytes of a file download that declares no length, and the most it
    // may declare.
    static inline const QString kMaxFileBytesName = QStringLiteral("MaxFileBytes");
    // This worker fetches lists, version lists and picture packages (game
    // packages have a downloader of their own): two hours and 1 GiB are far
    // beyond any of them, even on a slow line, and 1 GiB keeps the int byte
    // counts of ReadProgress exact. Account replies are a few lines.
    static constexpr int kDefaultMaxFileSeconds = 2 * 60 * 60;
    static constexpr int kDefaultMaxDataSeconds = 10 * 60;
    static constexpr qint64 kDefaultMaxFileBytes = qint64(1) << 30;

    // Time-out in seconds = timeoutMs / 1000; below 1 s it becomes 60 s.
    // info gives every request its User-Agent and outlives the worker.
    HttpIOThread(const AppInfo& info, int timeoutMs);
    ~HttpIOThread() override;

    HttpIOThread(const HttpIOThread&) = delete;
    HttpIOThread& operator=(const HttpIOThread&) = delete;

    // Fetches path from host ("name" or "name:port") into localFile, which
    // is deleted first. Call it on an idle worker only.
    void DownloadFile(const QString& host, const QString& path, const QString& localFile);
    // Queues a data request; exclusive drops the requests still waiting
    // (never the one under way) and makes a time-out a PostError(-1).
    void AddPostData(const QString& host, const QString& path, bool exclusive);
    // Sends the oldest waiting data request unless one is under way.
    void DoPostData();
    // Ends the current request with one of the AbortMode values.
    void Abort(int mode);
    // True when no request is under way and the last one has been reported.
    bool IsIdle() const;
    // Watchdog limit in seconds, taken as given.
    void SetTimeout(int seconds);

    // "TAVI_" + OEM code + "_" + login state + "###" + user id, from info.
    static QString BuildUserAgent(const AppInfo& info);

signals:
    void FileDownload(bool IsOK);
    void PostResponse(QString sData);
    void PostError(int iError);
    void ReadProgress(int bytesRead, int totalBytes, QString filename);
    void ReadResponseHeaderError(int status);

private slots:
    void OnTimer();
    void OnReadResponseHeader();
    void OnReadyRead();
    void OnReplyFinished();
    void updateDataReadProgress(qint64 bytesRead, qint64 totalBytes);

private:
    enum State : int { State_Idle = 0, State_Busy = 1, State_Ending = 5 };
    enum Kind : int { Kind_File = 0, Kind_Data = 1 };

    struct PostRequest {
        QString host;
        QString path;
        bool exclusive = false;
    };

    void OnRequestFinished(int id, bool error);
    void OnDone(bool error);
    void ResetIdleCount(bool force);
    // The limits of the request that starts now, from the registry.
    void ReadLimits();
    void Send(const QString& host, int port, const QString& path, bool toFile);
    void ApplyProxySetting();
    // Drops the reply without its signals; its end is reported later.
    void DetachReply();
    void ScheduleEnd();

    const AppInfo& m_Info;
    int m_Timeout = 60;
    int m_IdleCount = 0;
    int m_Kind = Kind_File;
    int m_State = State_Idle;
    bool m_isDone = true;
    QString m_ResponseData;
    QTimer* m_Watchdog = nullptr;
    QNetworkAccessManager* m_Client = nullptr;
    QFile* m_LocalFile = nullptr;
    QList<PostRequest> queuePost;
    bool m_CurExclusive = false;
    bool m_TimedOut = false;
    int m_iHttpRequestID = -1;

    QNetworkReply* m_Reply = nullptr;
    QByteArray m_Buffer;          // body of the current data request
    qint64 m_BytesSinceTick = 0;  // body bytes since the last watchdog tick
    bool m_HeaderSeen = false;
    int m_RunCount = 0;  // watchdog ticks since the request started
    int m_MaxRunSeconds = kDefaultMaxDataSeconds;
    qint64 m_MaxFileBytes = kDefaultMaxFileBytes;
    qint64 m_FileCap = kDefaultMaxFileBytes;  // body bytes the current file may take
    qint64 m_FileBytes = 0;                   // body bytes written to it
    bool m_EndScheduled = false;
    int m_NextRequestID = 0;
};

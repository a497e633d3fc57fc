// DownloadGame: the front end for web-service calls and small file
// downloads. It owns two HttpIOThread workers: a file worker that runs a
// queue of file jobs one after the other, paced by a 10 ms timer, and a data
// worker for web-service requests. A job of kind 3 is a server speed test:
// its speed is measured while it runs and it is cut off when it runs past
// its own time limit. GUI thread only.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

class AppInfo;
class HttpIOThread;
class QTimer;

// One file job, passed by value; it comes back whole in FileDownload.
struct DownloadFormat {
    QString m_ServerHost;  // "name" or "name:port"
    QString m_ServerPath;
    QString m_LocalFile;  // also matches progress reports to the job
    QString m_Text;       // the caller's own text, carried back unchanged
    int m_Kind = 0;       // 3 = server speed test; other values are only carried
    bool IsOK = false;
    // Monotonic milliseconds (never the time of day, so a job that runs over
    // midnight or across a clock change still measures right); -1 until set.
    qint64 m_StartTime = -1;  // handed to the file worker
    qint64 m_EndTime = -1;    // last progress report, then the end of the job
    double m_Speed = 0.0;     // KB/s, kind 3 only
    int m_Timeout = -1;       // seconds; -1 means 60
};
Q_DECLARE_METATYPE(DownloadFormat)

class DownloadGame : public QObject {
    Q_OBJECT

public:
    // Both workers get timeoutMs and info (their User-Agent), which
    // outlives this object. The timer does not run yet.
    DownloadGame(const AppInfo& info, int timeoutMs);
    // Waiting jobs and the running one are dropped without a report.
    ~DownloadGame() override;

    DownloadGame(const DownloadGame&) = delete;
    DownloadGame& operator=(const DownloadGame&) = delete;

    // Appends a job; nothing starts before Start().
    void AddFile(const QString& host, const QString& path, const QString& localFile, const QString& text,
                 int kind, int timeoutSeconds);
    // Runs the queue; with nothing queued emits DownloadFinish at once.
    void Start();
    // Hands a data request to the data worker.
    void PostData(const QString& host, const QString& pathWithQuery, bool exclusive);
    // While paused no job is taken; a running job goes on.
    void SetPause(bool pause);
    // Stops the queue, cancels the running job and drops the waiting ones.
    void StopAll();
    // Restarts the timer when jobs wait; true when nothing runs or waits.
    bool IsAllDone();
    // True when the queue is held and no job runs.
    bool IsPaused() const;
    // A job whose fourth text is text is under way, or waits in a queue
    // that is not held.
    bool IsComing(const QString& text) const;
    // The job under way has text as its fourth text.
    bool IsUnderWay(const QString& text) const;
    // Milliseconds from the job's start to its end; -1 when not known or negative.
    static int GetElapsedTime(const DownloadFormat& job);

    // The monotonic clock of the job times, in milliseconds.
    static qint64 NowMs();

signals:
    void DownloadFinish();
    void FileDownload(DownloadFormat job);
    void PostResponse(QString sData);
    void PostError(int iError);
    void ReadResponseHeaderError(int status);

private slots:
    void OnTimer();
    void OnFileDownload(bool IsOK);
    void OnPostResponse(QString sData);
    void OnReadProgress(int bytesRead, int totalBytes, QString filename);

private:
    int m_TickCount = 0;
    bool m_Pause = false;
    HttpIOThread* m_FileWorker = nullptr;
    HttpIOThread* m_DataWorker = nullptr;
    DownloadFormat m_CurrentJob;
    QTimer* m_Timer = nullptr;
    QList<DownloadFormat> m_Queue;
};

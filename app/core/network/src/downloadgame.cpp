/*
 * Runs queued file jobs one at a time on one worker and passes web-service requests to another.
 * AddFile only queues; Start sets the timer going, and OnTimer hands the oldest job to the file
 * worker once that has been idle for a few ticks. Progress reports update m_CurrentJob, its end is
 * announced by FileDownload, and a later tick takes the next job or, with none left, stops the
 * timer and emits DownloadFinish. Data requests need neither the queue nor the timer, and a pause
 * does not hold them.
 */
#include <tavi/core/downloadgame.h>

#include <tavi/core/httpiothread.h>

#include <QTimer>
#include <QtDebug>

#include <chrono>
#include <limits>

namespace {

constexpr int kTickMs = 10;
// A job starts on the fourth idle tick after the file worker became idle.
constexpr int kTicksBeforeStart = 3;
constexpr int kDefaultJobSeconds = 60;
constexpr int kSpeedTestKind = 3;

// Only -1 stands for the default; any other value, 0 included, is used as it is.
int JobSeconds(const DownloadFormat& job) { return job.m_Timeout == -1 ? kDefaultJobSeconds : job.m_Timeout; }

}  // namespace

DownloadGame::DownloadGame(const AppInfo& info, int timeoutMs) : QObject(nullptr) {
    m_FileWorker = new HttpIOThread(info, timeoutMs);
    m_DataWorker = new HttpIOThread(info, timeoutMs);
    m_Timer = new QTimer(this);
    m_Timer->setInterval(kTickMs);
    m_Timer->setTimerType(Qt::PreciseTimer);

    connect(m_FileWorker, &HttpIOThread::FileDownload, this, &DownloadGame::OnFileDownload);
    connect(m_DataWorker, &HttpIOThread::PostResponse, this, &DownloadGame::OnPostResponse);
    connect(m_DataWorker, &HttpIOThread::PostError, this, &DownloadGame::PostError);
    connect(m_FileWorker, &HttpIOThread::ReadProgress, this, &DownloadGame::OnReadProgress);
    // Progress and header errors are connected for the file worker only; the data worker reports
    // just its answer or a time-out.
    connect(m_FileWorker, &HttpIOThread::ReadResponseHeaderError, this,
            &DownloadGame::ReadResponseHeaderError);
    connect(m_Timer, &QTimer::timeout, this, &DownloadGame::OnTimer);
}

DownloadGame::~DownloadGame() {
    // The timer goes first so that no tick can reach a deleted worker.
    delete m_Timer;
    m_Timer = nullptr;
    delete m_FileWorker;
    m_FileWorker = nullptr;
    delete m_DataWorker;
    m_DataWorker = nullptr;
}

qint64 DownloadGame::NowMs() {
    using namespace std::chrono;
    // The starting point of this clock is arbitrary, so only differences between two readings mean
    // anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void DownloadGame::AddFile(const QString& host, const QString& path, const QString& localFile,
                           const QString& text, int kind, int timeoutSeconds) {
    qDebug().noquote().nospace() << "DownloadGame::AddFile : Server Host = " << host;
    DownloadFormat job;
    job.m_ServerHost = host;
    job.m_ServerPath = path;
    job.m_LocalFile = localFile;
    job.m_Text = text;
    job.m_Kind = kind;
    job.m_Timeout = timeoutSeconds;
    m_Queue.append(job);
}

void DownloadGame::Start() {
    m_TickCount = 0;
    if (m_Queue.isEmpty()) {
        emit DownloadFinish();
        return;
    }
    m_Timer->start(kTickMs);
}

void DownloadGame::PostData(const QString& host, const QString& pathWithQuery, bool exclusive) {
    qDebug().noquote() << "DownloadGame::PostData";
    // The idle count is shared with the file queue, so a job about to start waits its full run of
    // ticks again.
    m_TickCount = 0;
    m_DataWorker->AddPostData(host, pathWithQuery, exclusive);
}

void DownloadGame::SetPause(bool pause) { m_Pause = pause; }

void DownloadGame::StopAll() {
    // With the timer stopped no waiting job can start, and no tick follows to emit DownloadFinish.
    // The pause flag is left as it is.
    m_Timer->stop();
    m_FileWorker->Abort(HttpIOThread::Abort_Cancelled);
    m_Queue.clear();
}

bool DownloadGame::IsAllDone() {
    // The query has a side effect: jobs added after the timer stopped begin to run without another
    // Start.
    if (!m_Queue.isEmpty() && !m_Timer->isActive()) m_Timer->start(kTickMs);
    return m_FileWorker->IsIdle() && m_Queue.isEmpty();
}

bool DownloadGame::IsPaused() const { return m_FileWorker->IsIdle() && m_Pause; }

bool DownloadGame::IsComing(const QString& text) const {
    if (IsUnderWay(text)) return true;
    // Only waiting jobs are hidden by a pause; the running one was already matched above.
    if (m_Pause) return false;
    for (const DownloadFormat& job : m_Queue)
        if (job.m_Text == text) return true;
    return false;
}

bool DownloadGame::IsUnderWay(const QString& text) const {
    // m_CurrentJob keeps the last job after its end, so the text counts only while the worker is
    // busy.
    return !m_FileWorker->IsIdle() && m_CurrentJob.m_Text == text;
}

int DownloadGame::GetElapsedTime(const DownloadFormat& job) {
    if (job.m_StartTime < 0 || job.m_EndTime < 0) return -1;
    const qint64 ms = job.m_EndTime - job.m_StartTime;
    if (ms < 0) return -1;
    // Capped rather than wrapped, since an int holds only about 24 days of milliseconds. A job
    // from 1000 to 3500 gives 2500.
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

void DownloadGame::OnTimer() {
    if (m_Pause) return;
    const bool idle = m_FileWorker->IsIdle();
    if (idle && !m_Queue.isEmpty()) {
        // Ticks 1 to 3 return here and the fourth starts the job, about 40 ms after the worker was
        // first seen idle.
        if (++m_TickCount <= kTicksBeforeStart) return;
        m_TickCount = 0;
        m_CurrentJob = m_Queue.takeFirst();
        // Start time and time-out are set before the download begins, so the first progress report
        // already has both to measure against.
        m_CurrentJob.m_StartTime = NowMs();
        m_FileWorker->SetTimeout(JobSeconds(m_CurrentJob));
        m_FileWorker->DownloadFile(m_CurrentJob.m_ServerHost, m_CurrentJob.m_ServerPath,
                                   m_CurrentJob.m_LocalFile);
    } else if (idle) {
        // Stopped before the signal, so a slot that adds jobs and calls Start leaves the timer
        // running.
        m_Timer->stop();
        emit DownloadFinish();
    }
}

void DownloadGame::OnReadProgress(int bytesRead, int totalBytes, QString filename) {
    Q_UNUSED(totalBytes);
    // A report for another file must not change the times or speed of the current job.
    if (filename != m_CurrentJob.m_LocalFile) return;
    m_CurrentJob.m_EndTime = NowMs();
    if (m_CurrentJob.m_Kind != kSpeedTestKind) return;
    const int elapsed = GetElapsedTime(m_CurrentJob);
    if (elapsed < 0) return;
    // Widened before the multiplication so that a large time-out cannot overflow an int; the
    // default of 60 s gives 60000 ms. The limit is tested only when a report arrives, so a silent
    // server is left to the worker's watchdog.
    const qint64 limit = static_cast<qint64>(JobSeconds(m_CurrentJob)) * 1000;
    if (elapsed >= limit) {
        qDebug().noquote().nospace() << "DownloadGame::OnReadProgress , speed test over its time after "
                                     << elapsed << " ms";
        // m_Speed keeps the value of the last report that came within the limit.
        m_FileWorker->Abort(HttpIOThread::Abort_Cancelled);
        return;
    }
    // A report in the job's first millisecond says nothing about its speed.
    if (elapsed == 0) return;
    // This is the average since the job was handed over, not the momentary rate: 512000 bytes
    // after 2000 ms are 500 KB in 2 s, or 250 KB/s.
    m_CurrentJob.m_Speed = (bytesRead / 1024.0) / (elapsed / 1000.0);
}

void DownloadGame::OnFileDownload(bool IsOK) {
    m_CurrentJob.IsOK = IsOK;
    // Replaces the time of the last progress report, so the elapsed time covers the whole job, and
    // a job without any report gets an end time too.
    m_CurrentJob.m_EndTime = NowMs();
    const DownloadFormat job = m_CurrentJob;
    emit FileDownload(job);
}

void DownloadGame::OnPostResponse(QString sData) { emit PostResponse(sData); }

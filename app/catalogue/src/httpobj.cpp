/*
 * Downloads packages one at a time over plain HTTP, continuing from the bytes already on disk, and
 * reports by signals. AddDownload fills a map by game ID; StartDownload takes its first entry, and
 * getFile opens the local file and sends a GET with a Range. The header handler decides whether
 * the body may be written, and On_readyRead then appends it. Succeed, Fail or StopRunning ends a
 * running job: each clears the busy and active flags, stops the watchdog and closes the file.
 * Success starts the next entry by itself; after a failure the entry stays in the map and
 * StartDownload must be called again.
 */
#include <tavi/catalogue/httpobj.h>

#include <tavi/catalogue/packagefile.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/httpiothread.h>

// The HTTP worker's plain GET client (tavi::net): Qt's own engine adds
// Accept-Encoding and Accept-Language, which no request setting removes.
#include <tavi/core/plainhttp.h>

#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtDebug>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The most of an answer the client holds ahead of us: a slow disk never
// lets memory grow with the package.
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;
constexpr qint64 kReadChunk = 256 * 1024;

// "bytes first-last/total" or "bytes */total"; total may be "*" (-1).
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};

// last is inclusive: "bytes 100-199/200" passes because 199 < 200, while "bytes 100-200/200" is
// refused.
bool ParseContentRange(const QByteArray& value, ContentRange& r) {
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes ")) return false;
    const QByteArray spec = v.mid(6).trimmed();
    const qsizetype slash = spec.indexOf('/');
    if (slash < 0) return false;
    const QByteArray range = spec.left(slash).trimmed();
    const QByteArray total = spec.mid(slash + 1).trimmed();
    r = ContentRange();
    if (total != "*") {
        r.total = tavi::ParseHttpDecimal(total);
        if (r.total < 0) return false;
    }
    if (range == "*") return true;
    const qsizetype dash = range.indexOf('-');
    // Refuses both a missing dash (-1) and a missing first number (0).
    if (dash <= 0) return false;
    r.first = tavi::ParseHttpDecimal(range.left(dash));
    r.last = tavi::ParseHttpDecimal(range.mid(dash + 1));
    return r.first >= 0 && r.last >= r.first && (r.total < 0 || r.last < r.total);
}

// Writes all of bytes at the end of the file open on fd; 0, or the errno of
// the write that failed (what fitted before it stays written).
int WritePackageBytes(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write of nothing sets no errno, and trying on could loop for ever, so it is reported
        // as EIO.
        if (n == 0) return EIO;
        data += n;
        left -= n;
    }
    return 0;
}

// QUrl gives an IPv6 host without brackets; they are put back so that its colons cannot be taken
// for the one before the port. The port is written even when it is 80.
QByteArray HostField(const QUrl& url) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    return host + ':' + QByteArray::number(url.port(80));
}

}  // namespace

HttpObj* HttpObj::GetInstance() {
    return s_Instance.Get(
        [] {
            if (s_pInfo == nullptr)
                qFatal("HttpObj::GetInstance , no configuration handed in (ProvideAppInfo)");
            return new HttpObj(*s_pInfo);
        },
        &HttpObj::ReleaseInstance);
}

// Keeps only the address: info must still exist when GetInstance builds the object, and this must
// be called before that, or qFatal ends the program.
void HttpObj::ProvideAppInfo(const AppInfo& info) { s_pInfo = &info; }

void HttpObj::ReleaseInstance() { s_Instance.Release(); }

HttpObj::HttpObj(const AppInfo& info) : QObject(nullptr), m_Info(info) {
    auto* client = new tavi::PlainHttpAccess();
    // Never a proxy, not even one from the environment.
    client->setProxy(QNetworkProxy::NoProxy);
    m_Http = client;
    m_pWatchdog = new QTimer(this);
    connect(m_pWatchdog, &QTimer::timeout, this, &HttpObj::On_Watchdog);
    SetStallTimeout(kDefaultStallMs);
}

// The reply is detached before its client is deleted, so that no slot runs while the object is
// being torn down. Nothing is reported for a job still running.
HttpObj::~HttpObj() {
    m_pWatchdog->stop();
    DetachReply();
    CloseFile();
    // Ends the client's replies and its network thread.
    delete m_Http;
    m_Http = nullptr;
    s_Instance.Forget(this);
}

// The watchdog ticks at a quarter of the limit, kept within 10 to 1000 ms: a limit of 20 ms ticks
// every 10, one of 60000 ms every 1000. A stall is therefore noticed about one tick late at most.
void HttpObj::SetStallTimeout(int ms) {
    m_iStallMs = std::max(1, ms);
    m_pWatchdog->setInterval(std::clamp(m_iStallMs / 4, 10, 1000));
}

void HttpObj::AddDownload(QString sGameID, DownloadUrlEntry entry) {
    // An ID already queued keeps its first entry, but ItemAdd is sent either way. Nothing is
    // started here.
    if (!m_UrlMap.contains(sGameID)) m_UrlMap.insert(sGameID, entry);
    emit ItemAdd(sGameID);
}

bool HttpObj::SetDownloadPath(QString path) {
    m_sDownloadPath = path;
    return QFileInfo(path).isDir();
}

int HttpObj::GetTotalBytes() const { return static_cast<int>(std::clamp<qint64>(m_iTotalBytes, 0, INT_MAX)); }

// An empty result means refused, and StartDownload reports it as Error_NoRequest. The folder
// lookup only chooses the log text.
QString HttpObj::LocalFileFor(const QString& url) const {
    const QString file = tavi::catalogue::PackageFilePath(m_Info, url);
    if (!file.isEmpty()) return file;
    if (tavi::catalogue::PackageFolder(m_Info).isEmpty())
        qDebug().noquote() << "HttpObj::TakeNextDownload , Error: no games folder";
    else
        qDebug().noquote()
            << "HttpObj::TakeNextDownload , Error: refused package file name: the URL must end "
               "in a plain file name of a package (\"...s.zip\" or \"...su.zip\"), none of the "
               "program's own files";
    return QString();
}

bool HttpObj::TakeNextDownload() {
    if (m_UrlMap.isEmpty()) return false;
    if (m_sDownloadPath.isEmpty()) m_sDownloadPath = m_Info.m_DownloadPath;
    // The entry stays in the map while its job runs; Succeed, AbortDownload and Remove take it
    // out, so a failed job can be taken again.
    const auto first = m_UrlMap.constBegin();
    m_sCurGameID = first.key();
    m_CurEntry = first.value();
    m_sLocalFile = LocalFileFor(m_CurEntry.sUrl);
    // Cleared here and not in getFile, because the restart after a 416 calls getFile itself and
    // must not earn another restart.
    m_bStartedOver = false;
    m_bCurDelivered = false;
    return true;
}

void HttpObj::StartDownload() {
    if (m_bBusy == 1) return;
    if (!TakeNextDownload()) return;
    m_bBusy = 1;
    // Stays 0 unless opening the file fails, which separates a bad URL (Error_NoRequest) from a
    // full disk or a folder that takes no file.
    m_iOpenError = 0;
    if (m_sLocalFile.isEmpty() || !getFile(QUrl(m_CurEntry.sUrl), m_sLocalFile)) {
        m_bBusy = 0;
        qDebug().noquote() << "HttpObj::StartDownload , getFile return error!";
        // A folder that takes no file is the user's to mend, as a full one.
        int code = Error_NoRequest;
        if (m_iOpenError == ENOSPC || m_iOpenError == EDQUOT)
            code = Error_DiskFull;
        else if (m_iOpenError != 0)
            code = Error_CannotWrite;
        // Sent last, with m_bBusy already 0, so that a receiver can call StartDownload from its
        // slot.
        emit HttpExceptionEvent(m_sCurGameID, code);
    }
}

// On false no request was sent and no signal emitted, so the caller has to report it:
// StartDownload with its own event, OnRangeNotSatisfiable through Fail.
bool HttpObj::getFile(const QUrl& url, const QString& localFile) {
    const QString userAgent = HttpIOThread::BuildUserAgent(m_Info);
    if (!url.isValid()) {
        qDebug().noquote() << "HttpObj::getFile , Error: Invalid URL";
        return false;
    }
    if (url.scheme() != QLatin1String("http")) {
        qDebug().noquote() << "HttpObj::getFile , Error: URL must start with 'http:";
        return false;
    }
    if (url.path().isEmpty()) {
        qDebug().noquote() << "HttpObj::getFile , Error: URL has no path";
        return false;
    }

    // Both pointers are overwritten below, so what an earlier request left is given up first.
    DetachReply();
    CloseFile();
    m_iStartByte = 0;
    // Unbuffered and appending: every write goes to the file's end at once,
    // through the descriptor (WritePackageBytes), so a failed write names
    // its real reason and what reached the disk is a whole prefix.
    // Opened here, so that a refusal keeps the system's own error.
    m_pFile = new QFile(localFile);
    constexpr QIODevice::OpenMode kMode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    const bool existed = m_pFile->exists();
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    // O_EXCL insists on a new file: one that appeared after the exists() test, or a dangling link,
    // gives EEXIST instead of being appended to with a start byte of 0.
    if (!existed) flags |= O_CREAT | O_EXCL;
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(localFile).constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    // Saved at once, before a later call can change errno.
    const int openError = fd < 0 ? errno : 0;
    // On success QFile owns the descriptor and closes it in CloseFile; the next line closes it by
    // hand only when QFile did not take it.
    bool opened = fd >= 0 && m_pFile->open(fd, kMode, QFileDevice::AutoCloseHandle);
    if (!opened && fd >= 0) ::close(fd);
    // The size on disk is the place to continue: 1000 bytes, numbered 0 to 999, give "bytes=1000-"
    // in the Range header.
    if (opened && existed) m_iStartByte = m_pFile->size();
    if (opened && m_pFile->handle() < 0) opened = false;
    if (!opened) {
        m_iOpenError = openError != 0 ? openError : EIO;
        qDebug().noquote().nospace() << "HttpObj::getFile , Error: Cannot open " << localFile
                                     << " for writing: "
                                     << (openError != 0 ? qt_error_string(openError) : m_pFile->errorString());
        CloseFile();
        return false;
    }

    // The request line carries the path alone; the query stays out.
    QUrl target = url;
    target.setQuery(QString());
    target.setFragment(QString());
    target.setUserInfo(QString());
    QNetworkRequest request(target);
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Connection", "Keep-Alive");
    request.setRawHeader("Range", "bytes=" + QByteArray::number(m_iStartByte) + '-');
    request.setRawHeader("Host", HostField(url));
    // Redirects are not followed: a 3xx status reaches the switch on the status and fails there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    m_BodyMode = Body_Undecided;
    m_bLengthKnown = false;
    // Counts the bytes already on disk too, so that it can be compared with m_iTotalBytes, which
    // is the size of the whole package.
    m_iReceivedBytes = m_iStartByte;
    // Fail returns without a word unless this is set.
    m_bRequestActive = true;
    m_pReply = m_Http->get(request);
    m_pReply->setReadBufferSize(kReadBuffer);
    connect(m_pReply, &QNetworkReply::metaDataChanged, this, &HttpObj::On_responseHeaderReceived);
    connect(m_pReply, &QNetworkReply::readyRead, this, &HttpObj::On_readyRead);
    connect(m_pReply, &QNetworkReply::finished, this, &HttpObj::httpDone);
    ++m_iRequestId;
    // The clock starts with the request, so a server that never answers runs into the stall limit
    // as well.
    m_LastData.start();
    m_pWatchdog->start();
    qDebug().noquote().nospace() << "HttpObj::getFile , host = " << url.host() << " , port = " << url.port(80)
                                 << " , path = " << url.path() << " , from " << m_iStartByte << " byte";
    qDebug().noquote().nospace() << "HttpObj::getFile , httpGetId = " << m_iRequestId;
    return true;
}

void HttpObj::On_responseHeaderReceived() {
    // On_readyRead and httpDone call this too; the Body_Undecided test lets a decided answer
    // through only once, and the sender test drops signals of an earlier reply.
    if (!m_pReply || sender() != m_pReply || m_BodyMode != Body_Undecided) return;
    const QVariant statusValue = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) return;
    m_LastData.restart();
    const int status = statusValue.toInt();

    qint64 length = -1;
    // Content-Length does not count beside Transfer-Encoding. A repeated header arrives joined by
    // commas, so "500, 500" is read as 500.
    if (m_pReply->hasRawHeader("Content-Length") && !m_pReply->hasRawHeader("Transfer-Encoding"))
        length =
            tavi::ParseHttpDecimal(m_pReply->rawHeader("Content-Length").split(',').constFirst().trimmed());
    ContentRange range;
    const bool hasRange = m_pReply->hasRawHeader("Content-Range") &&
                          ParseContentRange(m_pReply->rawHeader("Content-Range"), range);

    switch (status) {
    case 206:
        // With 1000 bytes on disk only a range starting at 1000 fits; another start would leave a
        // gap or write bytes twice.
        if (!hasRange || range.first != m_iStartByte) {
            Fail(Error_Transfer, QStringLiteral("the answer's range does not continue the file"));
            return;
        }
        break;
    case 200:
        // The whole package, whatever was asked: it replaces the file.
        if (m_iStartByte > 0) {
            qDebug().noquote().nospace() << "HttpObj::On_responseHeaderReceived , the server sent the whole "
                                            "package: written from byte 0";
            // The descriptor appends, so after this the next write lands at byte 0 without a seek.
            if (!m_pFile->resize(0)) {
                Fail(Error_Transfer, QStringLiteral("cannot truncate the package file"));
                return;
            }
            // Both counts go back together, or the total and the final length check would still
            // include the dropped bytes.
            m_iStartByte = 0;
            m_iReceivedBytes = 0;
        }
        break;
    case 416: OnRangeNotSatisfiable(hasRange ? range.total : -1); return;
    default: Fail(Error_Transfer, QStringLiteral("HTTP status %1").arg(status)); return;
    }

    // Opens the way for On_readyRead, which writes nothing while the mode is undecided.
    m_BodyMode = Body_Write;
    if (length < 0) return;  // progress and the end still count; no start report
    m_bLengthKnown = true;
    // The length covers this answer's body alone: 500 bytes to come after 1000 on disk make a
    // total of 1500.
    m_iTotalBytes = length + m_iStartByte;
    // Tested before the total is cast to int for DownloadStart.
    if (m_iTotalBytes > kMaxPackageBytes) {
        qDebug().noquote().nospace() << "HttpObj::On_responseHeaderReceived , Error: package of "
                                     << m_iTotalBytes << " bytes is 2 GiB or more";
        Fail(Error_Transfer, QStringLiteral("package too large"));
        return;
    }
    qDebug().noquote().nospace() << "HttpObj::On_responseHeaderReceived , Length = " << m_iTotalBytes;
    emit DownloadStart(m_sCurGameID, static_cast<int>(m_iTotalBytes), m_CurEntry.DnType);
}

// With 500 bytes on disk, a server total of 500 means complete. With 700 on disk against 500 the
// file is emptied and asked for again; an unknown total (-1) is treated the same way. An empty
// file, or a second 416 in the same job, fails.
void HttpObj::OnRangeNotSatisfiable(qint64 serverTotal) {
    if (serverTotal >= 0 && serverTotal == m_iStartByte) {
        // Everything was already here.
        DetachReply();
        m_iTotalBytes = m_iReceivedBytes = m_iStartByte;
        qDebug().noquote().nospace() << "HttpObj::On_responseHeaderReceived , the file is complete: "
                                     << m_iStartByte << " bytes";
        Succeed();
        return;
    }
    if (m_iStartByte == 0 || m_bStartedOver) {
        Fail(Error_Transfer, QStringLiteral("HTTP status 416"));
        return;
    }
    // The file is not a part of the server's: once per job, from byte 0.
    qDebug().noquote().nospace() << "HttpObj::On_responseHeaderReceived , the file of " << m_iStartByte
                                 << " bytes does not match the server's " << serverTotal << ": started over";
    // Set before the new request, so that another 416 ends the job instead of looping.
    m_bStartedOver = true;
    DetachReply();
    // Emptied but not deleted: getFile finds the file with size 0 and asks from byte 0.
    if (!m_pFile->resize(0)) {
        Fail(Error_Transfer, QStringLiteral("cannot truncate the package file"));
        return;
    }
    CloseFile();
    // m_bRequestActive is still set from the first request, which is what lets Fail report here.
    if (!getFile(QUrl(m_CurEntry.sUrl), m_sLocalFile)) Fail(Error_Transfer, QStringLiteral("no new request"));
}

void HttpObj::On_readyRead() {
    if (!m_pReply || sender() != m_pReply) return;
    if (m_BodyMode == Body_Undecided) {
        // metaDataChanged always comes first; this only covers a client
        // that would not send it.
        On_responseHeaderReceived();
        if (!m_pReply || m_BodyMode == Body_Undecided) return;
    }
    QPointer<HttpObj> self(this);
    bool wrote = false;
    while (m_pReply && m_pReply->bytesAvailable() > 0) {
        const QByteArray chunk = m_pReply->read(kReadChunk);
        if (chunk.isEmpty()) break;
        // Any data restarts the stall clock, so a slow transfer goes on as long as something
        // arrives within the limit.
        m_LastData.restart();
        // Tested before the write, so the file itself does not pass the limit.
        if (m_iReceivedBytes + chunk.size() > kMaxPackageBytes) {
            qDebug().noquote().nospace() << "HttpObj::On_readyRead , Error: package reaches 2 GiB";
            Fail(Error_Transfer, QStringLiteral("package too large"));
            return;
        }
        // Part of the chunk may be on disk after a failure. The count needs no correction, since
        // the next try takes its start from the file's size.
        if (const int error = WritePackageBytes(m_pFile->handle(), chunk); error != 0) {
            // No room is the user's to make: reported apart, so the queue
            // is not retried while the cause remains.
            const bool full = error == ENOSPC || error == EDQUOT;
            Fail(full ? Error_DiskFull : Error_Transfer,
                 QStringLiteral("cannot write the package file: ") + qt_error_string(error));
            return;
        }
        m_iReceivedBytes += chunk.size();
        wrote = true;
    }
    // One signal for the whole batch, with the full count including the bytes from before this
    // request.
    if (wrote && self) emit BytesRead(m_sCurGameID, static_cast<int>(m_iReceivedBytes));
}

void HttpObj::httpDone() {
    // Handling the headers or the last data can fail the job, complete it or start another
    // request; each changes m_pReply, and comparing it with this copy shows that.
    QNetworkReply* reply = m_pReply;
    if (!reply || sender() != reply) return;
    On_responseHeaderReceived();
    if (m_pReply != reply) return;  // ended on the way
    QPointer<HttpObj> self(this);
    // Takes what is still buffered, so that the length check below sees the full count.
    On_readyRead();
    if (!self || m_pReply != reply) return;

    const bool error = reply->error() != QNetworkReply::NoError;
    const QString errorText = reply->errorString();
    DetachReply();
    // A transport error comes first, then an answer that never became writable, then a short body:
    // 1400 received of 1500 fails, and the next try asks from 1400. Without a known length, an end
    // without error counts as complete.
    if (error) {
        Fail(Error_Transfer, errorText);
    } else if (m_BodyMode != Body_Write) {
        Fail(Error_Transfer, QStringLiteral("no answer"));
    } else if (m_bLengthKnown && m_iReceivedBytes != m_iTotalBytes) {
        Fail(Error_Transfer, QStringLiteral("body shorter than its Content-Length"));
    } else {
        Succeed();
    }
}

void HttpObj::On_Watchdog() {
    if (!m_bRequestActive) {
        m_pWatchdog->stop();
        return;
    }
    // Measures silence, not the whole time of the download.
    if (m_LastData.elapsed() < m_iStallMs) return;
    qDebug().noquote().nospace() << "HttpObj::On_Watchdog , no data for " << m_LastData.elapsed() << " ms";
    Fail(Error_Transfer, QStringLiteral("no data"));
}

void HttpObj::DetachReply() {
    if (!m_pReply) return;
    QNetworkReply* reply = m_pReply;
    // Cleared and disconnected before abort(), which can emit finished and would otherwise
    // re-enter httpDone. deleteLater is needed because this may run inside one of the reply's own
    // signals.
    m_pReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void HttpObj::CloseFile() {
    if (!m_pFile) return;
    m_pFile->close();
    delete m_pFile;
    m_pFile = nullptr;
}

// Ends the job without a signal, unlike Fail, and leaves the map to the caller. The partial file
// stays on disk.
void HttpObj::StopRunning() {
    const bool active = m_bRequestActive;
    m_bRequestActive = false;
    m_bBusy = 0;
    m_pWatchdog->stop();
    DetachReply();
    CloseFile();
    if (active) qDebug().noquote() << "HttpObj::httpDone , Error: Operation canceled";
}

void HttpObj::Fail(int code, const QString& reason) {
    // The first end wins: a second Fail for the same job emits nothing.
    if (!m_bRequestActive) return;
    m_bRequestActive = false;
    m_bBusy = 0;
    m_pWatchdog->stop();
    DetachReply();
    // What arrived stays on disk for the next try.
    CloseFile();
    qDebug().noquote().nospace() << "HttpObj::httpDone , Error: " << reason;
    // Comes last, when the state is already settled, because a receiver may start a new job or
    // delete this object.
    emit HttpExceptionEvent(m_sCurGameID, code);
}

void HttpObj::Succeed() {
    m_bRequestActive = false;
    m_bBusy = 0;
    m_pWatchdog->stop();
    qDebug().noquote().nospace() << "HttpObj::httpDone , File downloaded as " << m_sLocalFile;
    // Copies, because a receiver may start another job and so overwrite the current ID and file.
    const QString gameId = m_sCurGameID;
    const QString file = m_sLocalFile;
    // Taken out before the signals, so that a StartDownload from a receiver does not fetch the
    // same package again.
    m_UrlMap.remove(gameId);
    CloseFile();
    // Set before the signals, so that a receiver calling RemoveAndDeleteFile does not delete the
    // package just handed over.
    m_bCurDelivered = true;
    QPointer<HttpObj> self(this);
    emit WritingFile(gameId);
    if (!self) return;
    emit FileDownloadFinished(gameId, file);
    if (!self) return;
    // Does nothing when a receiver has already started a job, as m_bBusy is then 1.
    StartDownload();
}

int HttpObj::AbortDownload(bool all) {
    if (m_sCurGameID.isEmpty() || m_UrlMap.isEmpty()) return 0;
    if (all) {
        m_UrlMap.clear();
        StopRunning();
        return 0;
    }
    // Must go before StartDownload, which would otherwise be able to take the same entry again.
    m_UrlMap.remove(m_sCurGameID);
    StopRunning();
    StartDownload();
    return 0;
}

void HttpObj::Remove(QString sGameID) {
    if (!m_UrlMap.contains(sGameID)) {
        qDebug().noquote() << "HttpObj::Remove , m_UrlMap.contains(sGameID) == false";
        return;
    }
    // A running job has to be stopped as well, and AbortDownload then starts the next entry. One
    // that is only waiting is just taken off the map.
    if (m_bBusy == 1 && sGameID == m_sCurGameID) AbortDownload(false);
    m_UrlMap.remove(sGameID);
}

void HttpObj::RemoveAndDeleteFile(QString sGameID) {
    // Only a name the downloader would write to: never one of the
    // program's own files.
    QString file;
    // The path is worked out before Remove, which erases the entry holding the URL.
    if (m_UrlMap.contains(sGameID)) {
        file = tavi::catalogue::PackageFilePath(m_Info, m_UrlMap.value(sGameID).sUrl);
    } else if (sGameID == m_sCurGameID && !m_bCurDelivered) {
        // A package reported finished is no partial download: its receiver
        // may be unpacking it and deletes it once that has stopped.
        file = tavi::catalogue::PackageFilePath(m_Info, m_CurEntry.sUrl);
    }
    // Stops the job first if it is the running one, so its file is closed before it is deleted.
    // This may start the next job, which the check below allows for.
    Remove(sGameID);
    // Another job may write a file of the same name just now: not that one.
    if (file.isEmpty() || (m_bBusy == 1 && file == m_sLocalFile)) return;
    if (QFile::exists(file)) {
        qDebug().noquote().nospace() << "HttpObj::RemoveAndDeleteFile , delete " << file;
        QFile::remove(file);
    }
}

#include <tavi/core/httpiothread.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/registry.h>

#include <tavi/core/plainhttp.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <limits>

namespace {

// Account replies are a few lines; anything this big is not one of ours.
constexpr qsizetype kMaxDataReply = 8 * 1024 * 1024;
// Bytes the client may hold ahead of us on a file download, so that a slow
// disk never lets memory grow with the file.
constexpr qint64 kFileReadBuffer = 4 * 1024 * 1024;
constexpr int kWatchdogMs = 1000;

// "name" -> port 80; "name:port" -> that port, a negative number 80, a text
// that is not a number 0.
void SplitHostPort(const QString& hostText, QString& host, int& port) {
    host = hostText;
    port = 80;
    if (!hostText.contains(QLatin1Char(':'))) return;
    const QStringList parts = hostText.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    host = parts.at(0);
    bool ok = false;
    const int value = parts.at(1).toInt(&ok, 10);
    port = !ok ? 0 : (value < 0 ? 80 : value);
}

QString WithoutQuery(const QString& path) {
    const qsizetype q = path.indexOf(QLatin1Char('?'));
    return q < 0 ? path : path.left(q);
}

// A positive number under the limits key, else the default.
qint64 ReadLimit(const QString& name, qint64 fallback) {
    const qint64 v =
        ReadRegistryText(RegistryRoot::CurrentUser, HttpIOThread::kLimitsKey, name, kRegistryNumber)
            .toLongLong();
    return v > 0 ? v : fallback;
}

int ClampToInt(qint64 v) {
    return static_cast<int>(
        std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

HttpIOThread::HttpIOThread(const AppInfo& info, int timeoutMs) : QObject(nullptr), m_Info(info) {
    m_Timeout = timeoutMs / 1000;
    if (m_Timeout < 1) m_Timeout = 60;
    m_Watchdog = new QTimer(this);
    // The time-out counts ticks: a coarse timer may run each one up to a
    // twentieth early, so a request would be given up before its seconds.
    m_Watchdog->setTimerType(Qt::PreciseTimer);
    m_Watchdog->setInterval(kWatchdogMs);
    connect(m_Watchdog, &QTimer::timeout, this, &HttpIOThread::OnTimer);
    m_Client = new tavi::PlainHttpAccess();
    // No proxy until the settings ask for one: never the environment's.
    m_Client->setProxy(QNetworkProxy::NoProxy);
}

HttpIOThread::~HttpIOThread() {
    m_Watchdog->disconnect(this);
    m_Watchdog->stop();
    if (m_Reply) {
        m_Reply->disconnect(this);
        if (m_State == State_Busy) m_Reply->abort();
        delete m_Reply;
        m_Reply = nullptr;
    }
    if (m_LocalFile) {
        m_LocalFile->close();
        delete m_LocalFile;
        m_LocalFile = nullptr;
    }
    delete m_Watchdog;
    m_Watchdog = nullptr;
    delete m_Client;
    m_Client = nullptr;
}

QString HttpIOThread::BuildUserAgent(const AppInfo& info) {
    return QStringLiteral("TAVI_") + info.m_OEMCode + QLatin1Char('_') + QString::number(info.m_LoginState) +
           QStringLiteral("###") + info.m_CurUserID;
}

bool HttpIOThread::IsIdle() const {
    // An aborted request counts as under way until its end is reported.
    return m_State == State_Idle && m_isDone;
}

void HttpIOThread::SetTimeout(int seconds) { m_Timeout = seconds; }

void HttpIOThread::ResetIdleCount(bool force) {
    // An exclusive data request runs against a deadline from its start.
    if (force || !(m_Kind == Kind_Data && m_CurExclusive)) m_IdleCount = 0;
    if (force) m_BytesSinceTick = 0;
}

void HttpIOThread::ReadLimits() {
    m_RunCount = 0;
    if (m_Kind == Kind_File) {
        m_MaxRunSeconds = static_cast<int>(std::min<qint64>(
            ReadLimit(kMaxFileSecondsName, kDefaultMaxFileSeconds), std::numeric_limits<int>::max()));
        m_MaxFileBytes = ReadLimit(kMaxFileBytesName, kDefaultMaxFileBytes);
    } else {
        m_MaxRunSeconds = static_cast<int>(std::min<qint64>(
            ReadLimit(kMaxDataSecondsName, kDefaultMaxDataSeconds), std::numeric_limits<int>::max()));
    }
    m_FileCap = m_MaxFileBytes;
    m_FileBytes = 0;
}

void HttpIOThread::DownloadFile(const QString& host, const QString& path, const QString& localFile) {
    qDebug().noquote().nospace() << "HttpIOThread::DownloadFile , downalod " << host << WithoutQuery(path);

    if (m_State == State_Busy) Abort(Abort_Cancelled);
    if (m_EndScheduled) {
        // Report the previous request before this one takes its place.
        m_EndScheduled = false;
        OnRequestFinished(m_iHttpRequestID, true);
        OnDone(true);
    }

    QString name;
    int port = 80;
    SplitHostPort(host, name, port);

    m_Kind = Kind_File;
    m_State = State_Busy;
    m_CurExclusive = false;
    m_TimedOut = false;
    m_HeaderSeen = false;
    m_Buffer.clear();
    ResetIdleCount(true);
    ReadLimits();
    m_isDone = false;

    if (QFile::exists(localFile)) QFile::remove(localFile);
    if (!m_LocalFile) m_LocalFile = new QFile(localFile);
    if (!m_LocalFile->open(QIODevice::ReadWrite)) {
        // Nowhere to put the answer: fail now instead of fetching it.
        qDebug().noquote().nospace() << "HttpIOThread::DownloadFile , cannot open local file " << localFile;
        m_iHttpRequestID = ++m_NextRequestID;
        Abort(Abort_Error);
        ScheduleEnd();
        return;
    }

    ApplyProxySetting();
    Send(name, port, path, true);
    qDebug().noquote().nospace() << "HttpIOThread::DownloadFile , m_iHttpRequestID = " << m_iHttpRequestID;
    m_Watchdog->start(kWatchdogMs);
}

void HttpIOThread::AddPostData(const QString& host, const QString& path, bool exclusive) {
    qDebug().noquote().nospace() << "HttpIOThread::AddPostData , host = " << host
                                 << " , exclusive = " << exclusive;
    PostRequest request;
    request.host = host;
    request.path = path;
    request.exclusive = exclusive;
    if (exclusive) queuePost.clear();
    queuePost.append(request);
    DoPostData();
}

void HttpIOThread::DoPostData() {
    if (queuePost.isEmpty()) {
        qDebug().noquote() << "HttpIOThread::DoPostData , queuePost.isEmpty() == true";
        return;
    }
    if (!m_isDone) {
        qDebug().noquote() << "HttpIOThread::DoPostData , m_isDone == false";
        return;
    }
    const PostRequest request = queuePost.takeFirst();
    m_CurExclusive = request.exclusive;

    m_Kind = Kind_Data;
    m_State = State_Busy;
    m_ResponseData.clear();
    m_Buffer.clear();
    m_HeaderSeen = false;
    ResetIdleCount(true);
    ReadLimits();
    m_isDone = false;
    m_TimedOut = false;

    QString name;
    int port = 80;
    SplitHostPort(request.host, name, port);
    Send(name, port, request.path, false);
    // The path carries account data in its query: only the host is logged.
    qDebug().noquote().nospace() << "HttpIOThread::DoPostData , host = " << name
                                 << " , m_iHttpRequestID = " << m_iHttpRequestID;
    m_Watchdog->start(kWatchdogMs);
}

void HttpIOThread::Send(const QString& host, int port, const QString& path, bool toFile) {
    QString fullPath = path;
    if (!fullPath.startsWith(QLatin1Char('/'))) fullPath.prepend(QLatin1Char('/'));
    const qsizetype q = fullPath.indexOf(QLatin1Char('?'));

    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(q < 0 ? fullPath : fullPath.left(q), QUrl::TolerantMode);
    if (q >= 0) url.setQuery(fullPath.mid(q + 1), QUrl::TolerantMode);

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", BuildUserAgent(m_Info).toUtf8());
    request.setRawHeader("Connection", "Keep-Alive");
    QByteArray hostField = QUrl::toAce(host);
    if (hostField.isEmpty()) hostField = host.toUtf8();
    request.setRawHeader("Host", hostField + ':' + QByteArray::number(port));

    m_Reply = m_Client->get(request);
    m_iHttpRequestID = ++m_NextRequestID;
    if (toFile) m_Reply->setReadBufferSize(kFileReadBuffer);
    connect(m_Reply, &QNetworkReply::metaDataChanged, this, &HttpIOThread::OnReadResponseHeader);
    connect(m_Reply, &QNetworkReply::readyRead, this, &HttpIOThread::OnReadyRead);
    connect(m_Reply, &QNetworkReply::downloadProgress, this, &HttpIOThread::updateDataReadProgress);
    connect(m_Reply, &QNetworkReply::finished, this, &HttpIOThread::OnReplyFinished);
}

void HttpIOThread::ApplyProxySetting() {
    const QString enable = ReadRegistryText(RegistryRoot::CurrentUser, kInternetSettingsKey,
                                            QStringLiteral("ProxyEnable"), kRegistryNumber);
    if (enable.isEmpty() || enable.toUInt() == 0) {
        m_Client->setProxy(QNetworkProxy::NoProxy);
        return;
    }
    const QString server = ReadRegistryText(RegistryRoot::CurrentUser, kInternetSettingsKey,
                                            QStringLiteral("ProxyServer"), kRegistryText);
    const QStringList parts = server.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() < 2) return;  // no port: keep whatever proxy was in force
    bool ok = false;
    const int port = parts.at(1).toInt(&ok, 10);
    if (!ok || port <= 0 || port > 65535) return;
    m_Client->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, parts.at(0).trimmed(), static_cast<quint16>(port)));
}

void HttpIOThread::DetachReply() {
    if (!m_Reply) return;
    QNetworkReply* reply = m_Reply;
    m_Reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void HttpIOThread::ScheduleEnd() {
    if (m_EndScheduled) return;
    m_EndScheduled = true;
    const int id = m_iHttpRequestID;
    // Reported from the event loop, as the client would after an abort, so
    // that no owner is re-entered from inside its own call.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (!m_EndScheduled || id != m_iHttpRequestID) return;
            m_EndScheduled = false;
            OnRequestFinished(id, true);
            OnDone(true);
        },
        Qt::QueuedConnection);
}

void HttpIOThread::Abort(int mode) {
    qDebug().noquote().nospace() << "HttpIOThread::Abort , AbortMode = " << mode;
    bool detached = false;
    if (m_State == State_Busy && m_Reply) {
        DetachReply();
        detached = true;
    }
    if (m_LocalFile) {
        if (mode == Abort_NotFound)
            m_LocalFile->remove();
        else
            m_LocalFile->close();
        delete m_LocalFile;
        m_LocalFile = nullptr;
    }
    m_State = State_Idle;
    ResetIdleCount(true);
    m_Watchdog->stop();
    if (detached) ScheduleEnd();
}

void HttpIOThread::OnTimer() {
    if (m_State == State_Idle) {
        m_Watchdog->stop();
        return;
    }
    ++m_IdleCount;
    ++m_RunCount;
    // Only a tick in which bytes arrived counts as reading: a transfer that
    // stalls after its first bytes still times out. Reading restarts only the
    // count of a request timed by inactivity: an exclusive data request keeps
    // its deadline from its start however its answer trickles in, and the
    // total-time limit ends any request that a trickle would keep alive.
    if (m_BytesSinceTick > 0) ResetIdleCount(false);
    m_BytesSinceTick = 0;
    const bool overTime = m_RunCount >= m_MaxRunSeconds;
    if (m_IdleCount >= m_Timeout || overTime) {
        if (m_Kind == Kind_Data) m_TimedOut = true;
        if (overTime)
            qDebug().noquote().nospace()
                << "HttpIOThread::OnTimer , over the time limit of " << m_MaxRunSeconds << " s";
        else
            qDebug().noquote().nospace() << "HttpIOThread::OnTimer , time-out after " << m_IdleCount << " s";
        Abort(Abort_Timeout);
    }
}

void HttpIOThread::OnReadResponseHeader() {
    if (!m_Reply || m_HeaderSeen) return;
    const QVariant status = m_Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    m_HeaderSeen = true;
    ResetIdleCount(false);
    const int code = status.toInt();
    if (code != 200 && m_State == State_Busy) {
        qDebug().noquote().nospace() << "HttpIOThread::OnReadResponseHeader , status = " << code;
        QPointer<HttpIOThread> self(this);
        emit ReadResponseHeaderError(code);
        if (!self) return;
        if (m_State == State_Busy) Abort(code == 404 ? Abort_NotFound : Abort_Error);
        return;
    }
    // The body of a file may not pass the length it declares (chunked
    // framing overrides a declared length), and may not declare more than
    // the size limit.
    if (m_Kind != Kind_File || m_State != State_Busy || m_Reply->hasRawHeader("Transfer-Encoding")) return;
    const QVariant declared = m_Reply->header(QNetworkRequest::ContentLengthHeader);
    if (!declared.isValid()) return;
    const qint64 length = declared.toLongLong();
    if (length < 0 || length > m_MaxFileBytes) {
        qDebug().noquote().nospace() << "HttpIOThread::OnReadResponseHeader , declared length " << length
                                     << " over the limit of " << m_MaxFileBytes;
        Abort(Abort_Error);
        return;
    }
    m_FileCap = length;
}

void HttpIOThread::OnReadyRead() {
    if (!m_Reply) return;
    ResetIdleCount(false);
    const QByteArray chunk = m_Reply->readAll();
    if (chunk.isEmpty()) return;
    m_BytesSinceTick += chunk.size();
    if (m_Kind == Kind_File) {
        // Up to the cap and no further: an endless answer would fill the disk.
        const qint64 room = std::max<qint64>(0, m_FileCap - m_FileBytes);
        const QByteArray part = chunk.size() > room ? chunk.left(room) : chunk;
        if (m_LocalFile && m_LocalFile->write(part) != part.size()) {
            qDebug().noquote() << "HttpIOThread::OnReadyRead , local file write failed";
            Abort(Abort_Error);
            return;
        }
        m_FileBytes += part.size();
        if (part.size() < chunk.size()) {
            qDebug().noquote().nospace()
                << "HttpIOThread::OnReadyRead , answer over " << m_FileCap << " bytes";
            Abort(Abort_Error);
        }
        return;
    }
    if (m_Buffer.size() + chunk.size() > kMaxDataReply) {
        qDebug().noquote() << "HttpIOThread::OnReadyRead , reply too large";
        m_Buffer.clear();
        Abort(Abort_Error);
        return;
    }
    m_Buffer += chunk;
}

void HttpIOThread::OnReplyFinished() {
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_Reply) return;
    OnReadResponseHeader();
    if (m_Reply == reply) OnReadyRead();
    if (m_Reply != reply) return;  // aborted on the way; its end is already scheduled
    const bool error = reply->error() != QNetworkReply::NoError;
    if (error) qDebug().noquote().nospace() << "HttpIOThread::OnReplyFinished , error = " << reply->error();
    m_Reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    OnRequestFinished(m_iHttpRequestID, error);
    OnDone(error);
}

void HttpIOThread::OnRequestFinished(int id, bool error) {
    ResetIdleCount(false);
    if (error && m_State == State_Busy) {
        Abort(Abort_Error);
        return;
    }
    if (id == m_iHttpRequestID && m_Kind == Kind_Data) m_ResponseData = QString::fromLatin1(m_Buffer);
}

void HttpIOThread::OnDone(bool error) {
    if (m_isDone) {
        m_State = State_Idle;
        return;
    }
    bool ok = m_State == State_Busy && !error;
    if (ok && m_Kind == Kind_File && m_LocalFile && !m_LocalFile->flush())
        ok = false;  // the last bytes never reached the disk
    m_isDone = true;
    m_State = State_Ending;
    Abort(Abort_Done);

    if (m_Kind == Kind_File) {
        emit FileDownload(ok);
        return;
    }

    const QString text = m_ResponseData;
    const bool timedOut = m_TimedOut;
    const bool exclusive = m_CurExclusive;
    // The next waiting request starts before this one is reported; it keeps
    // its own state and exclusive flag.
    DoPostData();
    if (timedOut && exclusive) {
        if (m_State == State_Idle) m_CurExclusive = false;
        emit PostError(-1);
    } else {
        emit PostResponse(text);
    }
}

void HttpIOThread::updateDataReadProgress(qint64 bytesRead, qint64 totalBytes) {
    emit ReadProgress(ClampToInt(bytesRead), ClampToInt(totalBytes),
                      m_LocalFile ? m_LocalFile->fileName() : QString());
}

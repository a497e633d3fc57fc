#include <tavi/core/plainhttp.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Answers come from the network: every part of them is bounded.
constexpr qsizetype kMaxLine = 16 * 1024;
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr int kMaxFields = 100;
constexpr qint64 kSocketChunk = 64 * 1024;
constexpr int kNetThreadStopMs = 10000;

// CR, LF and NUL would end a field early and start one of the sender's
// choosing; values carry account data, so they are dropped, not trusted.
QByteArray FieldText(QByteArray text) {
    text.removeIf([](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return text;
}

// Hexadecimal digits only, no sign or prefix, no overflow; -1 otherwise.
qint64 ParseChunkSize(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 15) return -1;
    qint64 v = 0;
    for (const char c : text) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Flow control between a connection and its reply: the connection stops
// reading while what it posted and what the reader has not taken reach the
// reply's read buffer size (0: no limit), so a slow reader never lets memory
// grow with the answer.
struct Flow {
    std::atomic<qint64> posted{0};   // posted by the connection, not yet taken apart
    std::atomic<qint64> pending{0};  // body bytes the reader has not read
    std::atomic<qint64> limit{0};
    std::atomic<bool> paused{false};

    bool MayRead() const {
        const qint64 l = limit.load();
        return l <= 0 || posted.load() + pending.load() < l;
    }
};

// The socket of one request, on the manager's network thread, so that a
// request goes out even while the GUI thread is busy. It only moves bytes;
// the reply on the GUI thread reads them. It deletes itself when the
// connection ends or when told to stop, and at the latest with its thread.
class Connection : public QObject {
    Q_OBJECT

public:
    Connection(QString host, quint16 port, QByteArray head, std::shared_ptr<Flow> flow)
        : m_Host(std::move(host)), m_Port(port), m_Head(std::move(head)), m_Flow(std::move(flow)) {}

signals:
    void Received(QByteArray bytes);
    // error: a QAbstractSocket::SocketError, or -1 when the peer closed the
    // connection after everything it sent had been posted.
    void Ended(int error, QString text);

public slots:
    void Start() {
        m_Socket = new QTcpSocket(this);
        m_Socket->setProxy(QNetworkProxy::NoProxy);
        m_Socket->setReadBufferSize(kSocketChunk);
        connect(m_Socket, &QTcpSocket::connected, this, [this] {
            if (m_Socket->write(m_Head) != m_Head.size())
                End(QAbstractSocket::UnknownSocketError, m_Socket->errorString());
        });
        connect(m_Socket, &QTcpSocket::readyRead, this, &Connection::Pump);
        connect(m_Socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError) return End(e, m_Socket->errorString());
            m_PeerClosed = true;
            Pump();
        });
        m_Socket->connectToHost(m_Host, m_Port);
    }

    void Stop() {
        if (m_Ended) return;
        m_Ended = true;
        if (m_Socket) {
            m_Socket->disconnect(this);
            m_Socket->abort();
        }
        deleteLater();
    }

    void Pump() {
        while (!m_Ended && m_Socket) {
            if (!m_Flow->MayRead()) {
                // Paused first, then looked again: a reader that caught up in
                // between either sees the mark or is seen here.
                m_Flow->paused = true;
                if (!m_Flow->MayRead() || !m_Flow->paused.exchange(false)) return;
            }
            const QByteArray bytes = m_Socket->read(kSocketChunk);
            if (bytes.isEmpty()) break;
            m_Flow->posted += bytes.size();
            emit Received(bytes);
        }
        if (!m_Ended && m_PeerClosed && m_Socket->bytesAvailable() == 0) End(-1, QString());
    }

private:
    void End(int error, const QString& text) {
        if (m_Ended) return;
        emit Ended(error, text);
        Stop();
    }

    QString m_Host;
    quint16 m_Port;
    QByteArray m_Head;
    std::shared_ptr<Flow> m_Flow;
    QTcpSocket* m_Socket = nullptr;
    bool m_PeerClosed = false;
    bool m_Ended = false;
};

// One plain HTTP/1.1 GET. Qt's own HTTP engine always adds Accept-Encoding
// (and then inflates the answer, so byte counts no longer match the
// server's) and Accept-Language, and no request setting removes them; this
// sends exactly the fields of the request, in order, and closes the
// connection after the answer.
class PlainGetReply : public QNetworkReply {
    Q_OBJECT

public:
    PlainGetReply(const QNetworkRequest& request, const QNetworkProxy& proxy, QThread* netThread,
                  QObject* parent)
        : QNetworkReply(parent), m_Flow(std::make_shared<Flow>()) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);

        const QUrl url = request.url();
        m_ViaProxy =
            proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;

        // Through a proxy the target is the absolute address, else the path
        // with its query, both as the caller encoded them.
        QUrl::FormattingOptions form = QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded;
        if (!m_ViaProxy) form |= QUrl::RemoveScheme | QUrl::RemoveAuthority;
        QByteArray target = url.toEncoded(form);
        if (target.isEmpty()) target = "/";
        QByteArray head = "GET " + FieldText(target) + " HTTP/1.1\r\n";
        for (const QByteArray& name : request.rawHeaderList())
            head += FieldText(name) + ": " + FieldText(request.rawHeader(name)) + "\r\n";
        if (!request.hasRawHeader("Host")) {
            head += "Host: " + url.host(QUrl::FullyEncoded).toLatin1();
            if (url.port() >= 0) head += ':' + QByteArray::number(url.port());
            head += "\r\n";
        }
        head += "\r\n";

        auto* connection =
            new Connection(m_ViaProxy ? proxy.hostName() : url.host(),
                           m_ViaProxy ? proxy.port() : static_cast<quint16>(url.port(80)), head, m_Flow);
        connect(connection, &Connection::Received, this, &PlainGetReply::OnReceived);
        connect(connection, &Connection::Ended, this, &PlainGetReply::OnEnded);
        connect(this, &PlainGetReply::StopRequested, connection, &Connection::Stop);
        connect(this, &PlainGetReply::ResumeRequested, connection, &Connection::Pump);
        connect(this, &QObject::destroyed, connection, &Connection::Stop);
        connect(netThread, &QThread::finished, connection, &QObject::deleteLater);
        connection->moveToThread(netThread);
        QMetaObject::invokeMethod(connection, &Connection::Start, Qt::QueuedConnection);
    }

    void abort() override { Fail(OperationCanceledError, QStringLiteral("Operation canceled")); }

    qint64 bytesAvailable() const override { return Pending() + QIODevice::bytesAvailable(); }

    void setReadBufferSize(qint64 size) override {
        QNetworkReply::setReadBufferSize(size);
        m_Flow->limit = size;
        Resume();
    }

signals:
    void StopRequested();
    void ResumeRequested();

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, Pending());
        if (n <= 0) return isFinished() ? -1 : 0;
        std::memcpy(data, m_Body.constData() + m_BodyRead, static_cast<size_t>(n));
        m_BodyRead += n;
        if (m_BodyRead == m_Body.size()) {
            m_Body.clear();
            m_BodyRead = 0;
        }
        m_Flow->pending = Pending();
        Resume();
        return n;
    }

private:
    enum class Phase { StatusLine, Fields, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    qint64 Pending() const { return m_Body.size() - m_BodyRead; }

    void Resume() {
        if (!isFinished() && m_Flow->paused.exchange(false)) emit ResumeRequested();
    }

    void OnReceived(const QByteArray& bytes) {
        if (!isFinished()) {
            m_In += bytes;
            Process();
        }
        m_Flow->posted -= bytes.size();
        m_Flow->pending = Pending();
        Resume();
    }

    void OnEnded(int error, const QString& text) {
        if (isFinished()) return;
        if (error < 0) {
            if (m_Phase == Phase::Body && m_Remaining < 0)
                Finish();  // an answer without a length ends with the connection
            else
                Fail(RemoteHostClosedError,
                     QStringLiteral("Connection closed before the answer was complete"));
            return;
        }
        NetworkError code = UnknownNetworkError;
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            code = m_ViaProxy ? ProxyConnectionRefusedError : ConnectionRefusedError;
            break;
        case QAbstractSocket::HostNotFoundError:
            code = m_ViaProxy ? ProxyNotFoundError : HostNotFoundError;
            break;
        case QAbstractSocket::SocketTimeoutError: code = TimeoutError; break;
        default: break;
        }
        Fail(code, text);
    }

    // A whole line from m_In without its CR LF; false when none is complete.
    bool TakeLine(QByteArray& line) {
        const qsizetype end = m_In.indexOf('\n');
        if (end > kMaxLine || (end < 0 && m_In.size() > kMaxLine)) {
            Fail(ProtocolFailure, QStringLiteral("Line too long in the answer"));
            return false;
        }
        if (end < 0) return false;
        line = m_In.left(end);
        if (line.endsWith('\r')) line.chop(1);
        m_In.remove(0, end + 1);
        if (m_Phase == Phase::StatusLine || m_Phase == Phase::Fields || m_Phase == Phase::Trailer) {
            m_HeadBytes += end + 1;
            if (m_HeadBytes > kMaxHeadBytes) {
                Fail(ProtocolFailure, QStringLiteral("Answer head too long"));
                return false;
            }
        }
        return true;
    }

    void Process() {
        QByteArray line;
        while (m_Phase != Phase::Done) {
            switch (m_Phase) {
            case Phase::StatusLine:
                if (!TakeLine(line)) return;
                if (!ParseStatusLine(line))
                    return Fail(ProtocolFailure, QStringLiteral("Malformed status line"));
                m_Phase = Phase::Fields;
                break;
            case Phase::Fields:
                if (!TakeLine(line)) return;
                if (line.isEmpty()) {
                    if (!FieldsDone()) return;
                } else if (!AddField(line)) {
                    return Fail(ProtocolFailure, QStringLiteral("Malformed header field"));
                }
                break;
            case Phase::Body:
            case Phase::ChunkData: {
                if (m_In.isEmpty()) return;
                const qint64 n = m_Remaining < 0 ? m_In.size() : std::min<qint64>(m_Remaining, m_In.size());
                const QByteArray bytes = m_In.left(n);
                m_In.remove(0, n);
                if (m_Remaining > 0) m_Remaining -= n;
                const bool chunk = m_Phase == Phase::ChunkData;
                if (!Deliver(bytes)) return;
                if (m_Remaining == 0) {
                    if (!chunk) return Finish();
                    m_Phase = Phase::ChunkEnd;
                }
                break;
            }
            case Phase::ChunkSize: {
                if (!TakeLine(line)) return;
                const qsizetype semicolon = line.indexOf(';');
                const qint64 size = ParseChunkSize((semicolon < 0 ? line : line.left(semicolon)).trimmed());
                if (size < 0) return Fail(ProtocolFailure, QStringLiteral("Malformed chunk size"));
                m_Remaining = size;
                m_Phase = size == 0 ? Phase::Trailer : Phase::ChunkData;
                break;
            }
            case Phase::ChunkEnd:
                if (!TakeLine(line)) return;
                if (!line.isEmpty()) return Fail(ProtocolFailure, QStringLiteral("Malformed chunk end"));
                m_Phase = Phase::ChunkSize;
                break;
            case Phase::Trailer:
                if (!TakeLine(line)) return;
                if (line.isEmpty()) return Finish();
                break;
            case Phase::Done: return;
            }
        }
    }

    // "HTTP/1.x NNN reason"
    bool ParseStatusLine(const QByteArray& line) {
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(7) < '0' || line.at(7) > '9' ||
            line.at(8) != ' ' || (line.size() > 12 && line.at(12) != ' '))
            return false;
        const qint64 code = tavi::ParseHttpDecimal(line.mid(9, 3));
        if (code < 100) return false;
        m_Status = static_cast<int>(code);
        m_Reason = line.mid(13);
        return true;
    }

    bool AddField(const QByteArray& line) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || m_Fields.size() >= kMaxFields) return false;
        const QByteArray name = line.left(colon);
        if (name.contains(' ') || name.contains('\t')) return false;
        m_Fields.append({name, line.mid(colon + 1).trimmed()});
        return true;
    }

    // The head is complete: publish it and choose how the body ends. False
    // when processing stops here.
    bool FieldsDone() {
        if (m_Status < 200) {
            // An interim answer: the real one follows.
            m_Fields.clear();
            m_Phase = Phase::StatusLine;
            return true;
        }
        QByteArray transfer;
        QList<QByteArray> lengths;
        for (const auto& [name, value] : m_Fields) {
            const QByteArray combined = hasRawHeader(name) ? rawHeader(name) + ", " + value : value;
            setRawHeader(name, combined);
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) transfer = combined;
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                for (const QByteArray& part : value.split(',')) lengths.append(part.trimmed());
        }
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_Status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_Reason));

        m_Remaining = -1;  // until the connection ends
        bool chunked = false;
        if (m_Status == 204 || m_Status == 304) {
            m_Remaining = 0;
        } else if (!transfer.isEmpty()) {
            chunked = transfer.split(',').constLast().trimmed().toLower() == "chunked";
        } else if (!lengths.isEmpty()) {
            m_Remaining = tavi::ParseHttpDecimal(lengths.constFirst());
            for (const QByteArray& l : lengths)
                if (tavi::ParseHttpDecimal(l) != m_Remaining) m_Remaining = -1;
            if (m_Remaining < 0) {
                Fail(ProtocolFailure, QStringLiteral("Malformed Content-Length"));
                return false;
            }
            m_Total = m_Remaining;
        }
        m_Phase = chunked ? Phase::ChunkSize : Phase::Body;
        m_HeadBytes = 0;

        emit metaDataChanged();
        if (isFinished()) return false;  // the owner ended it on the status
        if (m_Remaining == 0 && !chunked) {
            Finish();
            return false;
        }
        return true;
    }

    // False when the owner ended the reply on the way.
    bool Deliver(const QByteArray& bytes) {
        if (bytes.isEmpty()) return true;
        m_Body += bytes;
        m_Received += bytes.size();
        m_Flow->pending = Pending();
        emit readyRead();
        if (isFinished()) return false;
        emit downloadProgress(m_Received, m_Total);
        return !isFinished();
    }

    void Finish() {
        if (isFinished()) return;
        m_Phase = Phase::Done;
        emit StopRequested();
        setFinished(true);
        emit readChannelFinished();
        emit finished();
    }

    void Fail(NetworkError code, const QString& text) {
        if (isFinished()) return;
        m_Phase = Phase::Done;
        emit StopRequested();
        setError(code, text);
        setFinished(true);
        emit errorOccurred(code);
        emit finished();
    }

    std::shared_ptr<Flow> m_Flow;
    bool m_ViaProxy = false;

    Phase m_Phase = Phase::StatusLine;
    QByteArray m_In;  // received, not yet taken apart
    qsizetype m_HeadBytes = 0;
    int m_Status = 0;
    QByteArray m_Reason;
    QList<QPair<QByteArray, QByteArray>> m_Fields;
    qint64 m_Remaining = -1;  // bytes of the body or chunk still due; -1 until close
    qint64 m_Received = 0;
    qint64 m_Total = -1;

    QByteArray m_Body;  // delivered, not yet read
    qint64 m_BodyRead = 0;
};

}  // namespace

namespace tavi {

qint64 ParseHttpDecimal(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 18) return -1;
    qint64 v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

PlainHttpAccess::PlainHttpAccess() : m_NetThread(new QThread) {
    m_NetThread->setObjectName(QStringLiteral("HttpIOThread net"));
    m_NetThread->start();
}

PlainHttpAccess::~PlainHttpAccess() {
    // Replies first: each tells its connection to stop.
    qDeleteAll(findChildren<PlainGetReply*>(Qt::FindDirectChildrenOnly));
    m_NetThread->quit();
    // Its event loop never blocks, so it ends at once; should it ever not, it
    // is left running rather than destroyed under its own feet.
    if (m_NetThread->wait(QDeadlineTimer(kNetThreadStopMs)))
        delete m_NetThread;
    else
        qWarning("HttpIOThread: network thread did not stop");
}

QNetworkReply* PlainHttpAccess::createRequest(Operation op, const QNetworkRequest& request,
                                              QIODevice* outgoingData) {
    if (op == GetOperation && request.url().scheme() == QLatin1String("http"))
        return new PlainGetReply(request, proxy(), m_NetThread, this);
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

}  // namespace tavi

#include "plainhttp.moc"

/*
 * Decides by a lock file whether this start is the first, then serves a local socket or sends a
 * wake-up to the instance already there. PublishMainWindow needs the lock and takes it itself if
 * FindRunningInstance has not done so. An accepted descriptor goes through On_Incoming to Serve or
 * into m_Waiting; once served, its bytes run through a FrameReader and leave as FrameReceived.
 * ReleaseSlot closes the circle: it lowers m_iClients and serves waiting descriptors in order of
 * arrival.
 */
#include <tavi/shell/instancechecker.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>

using tavi::portal::FrameReader;
using tavi::portal::PortalFrame;

namespace {

// Hands each accepted peer's descriptor over before anything of it is read,
// so that a peer can wait for a slot with its data still in the kernel
// (QLocalServer's own queue would read it and may lose it on the peer's
// close).
class PortalServer : public QLocalServer {
public:
    using QLocalServer::QLocalServer;
    std::function<void(quintptr)> m_OnIncoming;

protected:
    void incomingConnection(quintptr socketDescriptor) override { m_OnIncoming(socketDescriptor); }
};

// The kernel supplies the peer's user id, so nothing the peer sends can alter it. A failed or
// short answer counts as another user.
bool SameUser(int fd) {
    struct ucred cred = {};
    socklen_t len = sizeof(cred);
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred) &&
           cred.uid == ::geteuid();
}

}  // namespace

CInstanceChecker::CInstanceChecker(const QString& executableName, QObject* parent) : QObject(parent) {
    const QString exe = executableName.isEmpty()
                            ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                            : executableName;
    m_Name = tavi::portal::InstanceName(exe);
    QString error;
    m_Folder = tavi::portal::PrivateRuntimeFolder(&error);
    // Both paths then stay empty and the lock is never held: FindRunningInstance reports no other
    // instance and PublishMainWindow returns false.
    if (m_Folder.isEmpty()) {
        qWarning().noquote() << "CInstanceChecker , no private runtime folder:" << error;
        return;
    }
    m_LockPath = m_Folder + QLatin1Char('/') + m_Name + QStringLiteral(".lock");
    m_SocketPath = tavi::portal::InstanceSocketPath(exe);
}

CInstanceChecker::~CInstanceChecker() {
    // Waiting descriptors go first, so a client that disconnects while the server is torn down
    // finds nobody to serve. The lock goes last: were it free earlier, a new instance could
    // already be listening at this path when close() removes the socket file.
    for (const int fd : m_Waiting) ::close(fd);
    m_Waiting.clear();
    if (QLocalServer* server = std::exchange(m_pServer, nullptr)) {
        server->close();  // removes the socket file
        delete server;
    }
    if (m_pLock && m_bHeld) m_pLock->unlock();
    m_bHeld = false;
}

QString CInstanceChecker::MappingName() const { return m_Name; }

bool CInstanceChecker::FindRunningInstance() {
    // A QLockFile must not be locked twice, so a repeat call, like the one from PublishMainWindow,
    // ends here.
    if (m_bHeld) return false;
    if (m_LockPath.isEmpty()) return false;
    if (!m_pLock) {
        m_pLock = std::make_unique<QLockFile>(m_LockPath);
        // Only a dead owner makes the lock stale, however long a run lasts.
        m_pLock->setStaleLockTime(0);
    }
    if (m_pLock->tryLock(0)) {
        m_bHeld = true;
        return false;
    }
    // Other errors, such as missing permission, let the program start, but with m_bHeld false, so
    // PublishMainWindow will not serve.
    if (m_pLock->error() == QLockFile::LockFailedError) return true;
    qWarning().noquote().nospace() << "CInstanceChecker , lock file error " << m_pLock->error();
    return false;
}

bool CInstanceChecker::PublishMainWindow(QObject* mainWindow) {
    if (FindRunningInstance() || !m_bHeld) return false;
    if (m_pServer) return true;
    if (m_SocketPath.isEmpty()) {
        qWarning("CInstanceChecker , no socket path: later starts are not kept from running");
        return false;
    }
    Q_UNUSED(mainWindow);
    // We hold the lock: whatever is at the path was left by a dead instance.
    QLocalServer::removeServer(m_SocketPath);
    auto* server = new PortalServer(this);
    // Set before listen(), because incomingConnection calls it unchecked and an empty
    // std::function throws.
    server->m_OnIncoming = [this](quintptr fd) { On_Incoming(fd); };
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_SocketPath)) {
        qWarning().noquote() << "CInstanceChecker , cannot serve" << m_SocketPath << server->errorString();
        delete server;
        return false;
    }
    m_pServer = server;
    return true;
}

bool CInstanceChecker::WakeRunningInstance() {
    const auto wakeUp = tavi::portal::MakeWakeUpFrame();
    if (tavi::portal::SendFrame(m_SocketPath, wakeUp, m_Timings.sendTimeoutMs)) return true;
    qDebug("CInstanceChecker::WakeRunningInstance , the running instance does not answer: trying once more");
    // This blocks the calling thread. An empty m_SocketPath fails both tries at once but still
    // costs this pause.
    QThread::msleep(static_cast<unsigned long>(m_Timings.retryPauseMs));
    if (tavi::portal::SendFrame(m_SocketPath, wakeUp, m_Timings.sendTimeoutMs)) return true;
    qDebug("CInstanceChecker::WakeRunningInstance , the wake-up could not be delivered");
    return false;
}

void CInstanceChecker::On_Incoming(quintptr socketDescriptor) {
    const int fd = static_cast<int>(socketDescriptor);
    if (!SameUser(fd)) {
        qDebug("CInstanceChecker , dropped a peer of another user");
        ::close(fd);
        return;
    }
    // ReleaseSlot refills freed slots at once, so a free slot here means that no older peer is
    // waiting.
    if (m_iClients < kMaxClients) {
        Serve(fd);
        return;
    }
    if (m_Waiting.size() >= static_cast<size_t>(kMaxWaiting)) {
        qDebug("CInstanceChecker , dropped too many peers");
        ::close(fd);
        return;
    }
    if (m_Waiting.empty()) qDebug("CInstanceChecker , every peer slot taken: new peers wait");
    m_Waiting.push_back(fd);
}

void CInstanceChecker::Serve(int fd) {
    if (!m_pServer) {
        ::close(fd);
        return;
    }
    // A child of the server, so that it ends with the server while this
    // checker is still whole.
    auto* client = new QLocalSocket(m_pServer);
    if (!client->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadOnly)) {
        qDebug("CInstanceChecker , dropped a peer whose socket cannot be read");
        ::close(fd);
        delete client;
        return;
    }
    // Count and mark change together. ReleaseSlot checks the mark, so a client gives its slot back
    // once even if it gets there twice.
    ++m_iClients;
    client->setProperty("tavi_counted", true);
    auto reader = std::make_shared<FrameReader>();
    auto* timer = new QTimer(client);
    timer->setSingleShot(true);
    // The limit runs from the moment of serving, not of connecting, and arriving data does not
    // extend it.
    connect(timer, &QTimer::timeout, client,
            [this, client] { DropClient(client, "a peer that stays too long"); });
    timer->start(m_Timings.clientLimitMs);
    connect(client, &QLocalSocket::disconnected, this, [this, client] {
        client->deleteLater();
        ReleaseSlot(client);
    });
    connect(client, &QLocalSocket::readyRead, this, [this, client, reader] {
        reader->Append(client->readAll());
        PortalFrame frame;
        // One readyRead may bring several frames or only part of one; the partial frame stays in
        // the reader, which the lambda keeps alive, until more arrives.
        for (;;) {
            const FrameReader::Result r = reader->Next(frame);
            if (r == FrameReader::Result::NeedMore) break;
            if (r == FrameReader::Result::TooLarge) {
                DropClient(client, "a frame over 64 KiB");
                return;
            }
            emit FrameReceived(frame);
        }
    });
    // Data that came with the connection.
    if (client->bytesAvailable() > 0) QMetaObject::invokeMethod(client, "readyRead", Qt::QueuedConnection);
}

void CInstanceChecker::ReleaseSlot(QLocalSocket* client) {
    if (!client->property("tavi_counted").toBool()) return;
    client->setProperty("tavi_counted", false);
    --m_iClients;
    // A loop, because Serve leaves the count alone when a descriptor cannot be opened; the next
    // waiting peer then gets the slot.
    while (m_iClients < kMaxClients && !m_Waiting.empty()) {
        const int fd = m_Waiting.front();
        m_Waiting.pop_front();
        Serve(fd);
    }
}

void CInstanceChecker::DropClient(QLocalSocket* client, const char* why) {
    qDebug().noquote() << "CInstanceChecker , dropped" << why;
    // Our handlers go first, so the count is taken down here, once.
    client->disconnect(this);
    client->abort();
    // Deletion is deferred, since this can run inside a signal of the client or of its timer.
    client->deleteLater();
    ReleaseSlot(client);
}

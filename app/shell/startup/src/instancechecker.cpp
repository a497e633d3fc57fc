#include <tavi/shell/instancechecker.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtDebug>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using tavi::portal::FrameReader;
using tavi::portal::PortalFrame;

CInstanceChecker::CInstanceChecker(const QString& executableName, QObject* parent) : QObject(parent) {
    const QString exe = executableName.isEmpty()
                            ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                            : executableName;
    m_Name = tavi::portal::InstanceName(exe);
    QString error;
    m_Folder = tavi::portal::PrivateRuntimeFolder(&error);
    if (m_Folder.isEmpty()) {
        qWarning().noquote() << "CInstanceChecker , no private runtime folder:" << error;
        return;
    }
    m_LockPath = m_Folder + QLatin1Char('/') + m_Name + QStringLiteral(".lock");
    m_SocketPath = tavi::portal::InstanceSocketPath(exe);
}

CInstanceChecker::~CInstanceChecker() {
    if (m_pServer) {
        m_pServer->close();  // removes the socket file
        delete m_pServer;
        m_pServer = nullptr;
    }
    if (m_pLock && m_bHeld) m_pLock->unlock();
    m_bHeld = false;
}

QString CInstanceChecker::MappingName() const { return m_Name; }

bool CInstanceChecker::FindRunningInstance() {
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
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaxClients);
    if (!server->listen(m_SocketPath)) {
        qWarning().noquote() << "CInstanceChecker , cannot serve" << m_SocketPath << server->errorString();
        delete server;
        return false;
    }
    m_pServer = server;
    connect(m_pServer, &QLocalServer::newConnection, this, &CInstanceChecker::On_NewConnection);
    return true;
}

bool CInstanceChecker::WakeRunningInstance() {
    if (!tavi::portal::SendFrame(m_SocketPath, tavi::portal::MakeWakeUpFrame(), 2000)) {
        qDebug("CInstanceChecker::WakeRunningInstance , the running instance does not answer");
        return false;
    }
    return true;
}

void CInstanceChecker::On_NewConnection() {
    while (QLocalSocket* client = m_pServer->nextPendingConnection()) {
        struct ucred cred = {};
        socklen_t len = sizeof(cred);
        const int fd = static_cast<int>(client->socketDescriptor());
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred) ||
            cred.uid != ::geteuid()) {
            DropClient(client, "a peer of another user");
            continue;
        }
        if (m_iClients >= kMaxClients) {
            DropClient(client, "too many peers");
            continue;
        }
        ++m_iClients;
        client->setProperty("tavi_counted", true);
        auto reader = std::make_shared<FrameReader>();
        auto* timer = new QTimer(client);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, client,
                [this, client] { DropClient(client, "a peer that stays too long"); });
        timer->start(m_iClientTimeoutMs);
        connect(client, &QLocalSocket::disconnected, this, [this, client] {
            if (client->property("tavi_counted").toBool()) --m_iClients;
            client->setProperty("tavi_counted", false);
            client->deleteLater();
        });
        connect(client, &QLocalSocket::readyRead, this, [this, client, reader] {
            reader->Append(client->readAll());
            PortalFrame frame;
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
        if (client->bytesAvailable() > 0)
            QMetaObject::invokeMethod(client, "readyRead", Qt::QueuedConnection);
    }
}

void CInstanceChecker::DropClient(QLocalSocket* client, const char* why) {
    qDebug().noquote() << "CInstanceChecker , dropped" << why;
    // Our handlers go first, so the count is taken down here, once.
    client->disconnect(this);
    if (client->property("tavi_counted").toBool()) --m_iClients;
    client->setProperty("tavi_counted", false);
    client->abort();
    client->deleteLater();
}

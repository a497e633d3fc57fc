// CInstanceChecker: keeps a second copy of the program from running and
// lets a second start wake the first.
//
// The first instance holds a lock file "CInstanceChecker_MMF_" + executable
// name (made safe) + ".lock" in the private runtime folder for its whole
// run, and serves a local socket of the same name there that carries the
// frames of <tavi/shell/portalframe.h> to its main window. A lock whose
// process is gone is taken over, and the socket it left behind is replaced,
// so a crashed instance never blocks a start. Peers of another user are
// dropped, as are frames over 64 KiB and streams that do not form frames.
// GUI thread only.
#pragma once

#include <tavi/shell/portalframe.h>

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class CInstanceChecker : public QObject {
    Q_OBJECT

public:
    // executableName: the running program's file name (the application's
    // own one when empty).
    explicit CInstanceChecker(const QString& executableName = QString(), QObject* parent = nullptr);
    ~CInstanceChecker() override;

    QString MappingName() const;
    QString LockPath() const { return m_LockPath; }
    QString SocketPath() const { return m_SocketPath; }

    // True when another instance holds the lock. Otherwise this instance
    // now holds it (a stale lock of a dead process is taken over); false
    // also when no private runtime folder can be had.
    bool FindRunningInstance();
    // Serves the socket for this instance's main window; frames arrive as
    // FrameReceived. False when another instance runs or the socket cannot
    // be served (the program then runs without it).
    bool PublishMainWindow(QObject* mainWindow);
    // Sends the wake-up frame to the running instance. False when it does
    // not answer.
    bool WakeRunningInstance();

    bool IsPublished() const { return m_pServer != nullptr; }

    // Limits of the served socket.
    static constexpr int kMaxClients = 8;
    int m_iClientTimeoutMs = 5000;

signals:
    void FrameReceived(const tavi::portal::PortalFrame& frame);

private slots:
    void On_NewConnection();

private:
    void ReadClient(QLocalSocket* client);
    void DropClient(QLocalSocket* client, const char* why);

    QString m_Name;
    QString m_Folder;
    QString m_LockPath;
    QString m_SocketPath;
    std::unique_ptr<QLockFile> m_pLock;
    bool m_bHeld = false;
    QLocalServer* m_pServer = nullptr;
    int m_iClients = 0;
};

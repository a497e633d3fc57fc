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
//
// At most kMaxClients peers are read at a time, each for at most
// Timings::clientLimitMs. A sender's frame is already on its way when it
// connects, so a peer that finds every slot taken waits, unread, for the
// next free one instead of being dropped. GUI thread only.
#pragma once

#include <tavi/shell/portalframe.h>

#include <QObject>
#include <QString>

#include <deque>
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
    // Sends the wake-up frame to the running instance, a second time after
    // Timings::retryPauseMs when the first try fails. False (and logged)
    // when neither try got it there.
    bool WakeRunningInstance();

    bool IsPublished() const { return m_pServer != nullptr; }
    // Peers being read, and peers waiting for a free slot.
    int Clients() const { return m_iClients; }
    int WaitingPeers() const { return static_cast<int>(m_Waiting.size()); }

    // Limits of the served socket.
    static constexpr int kMaxClients = 8;
    // Peers beyond these wait unread; more than this many waiting are
    // dropped (logged): only a flood gets there.
    static constexpr int kMaxWaiting = 64;

    struct Timings {
        // How long a peer is read, sent or not. Well under a start's wait
        // (sendTimeoutMs), so a waiting start gets a slot in time.
        int clientLimitMs = 1000;
        // One try of a start to hand over its wake-up.
        int sendTimeoutMs = 2000;
        // Before the second and last try: the first instance may have taken
        // the lock but not yet serve its socket.
        int retryPauseMs = 1000;
    };
    Timings m_Timings;

signals:
    void FrameReceived(const tavi::portal::PortalFrame& frame);

private:
    void On_Incoming(quintptr socketDescriptor);
    void Serve(int fd);
    void ReleaseSlot(QLocalSocket* client);
    void DropClient(QLocalSocket* client, const char* why);

    QString m_Name;
    QString m_Folder;
    QString m_LockPath;
    QString m_SocketPath;
    std::unique_ptr<QLockFile> m_pLock;
    bool m_bHeld = false;
    QLocalServer* m_pServer = nullptr;
    int m_iClients = 0;
    // Accepted descriptors not yet read, oldest first.
    std::deque<int> m_Waiting;
};

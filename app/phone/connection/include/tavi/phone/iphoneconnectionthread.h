// The connection threads: one per player, so that the phone link library's
// blocking Connect never runs on the GUI thread.
//
// An attempt is never killed (that would leave the library's locks held and
// its sockets open): it is ended through the library's Disconnect, which
// makes a pending Connect return, and then waited for. A cancel that comes
// before the thread has reached the library's Connect cannot be seen by the
// library (its Connect starts afresh), so the thread keeps it and disconnects
// once Connect returns. A cancelled attempt reports nothing.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>

class CPalmlink;
class CPalmlink2;

class PhoneConnectionThread : public QThread {
    Q_OBJECT

public:
    // Longest wait for a cancelled attempt; the library's own waits for its
    // readers are 5000 ms each.
    static constexpr int kCancelWaitMs = 12000;

    // GUI thread. Ends an attempt that still runs, then starts one: 0
    // started (or an attempt that could not be ended still runs), -1 no
    // library object. With notify, ConnectStatus(2) is emitted first.
    int Connect(const QString& address, int port, int pin, bool notify);
    // GUI thread. Ends a running attempt through the library's Disconnect
    // and waits for it (bounded); when none runs, calls Disconnect once.
    // False when the attempt did not end within waitMs.
    bool Cancel(int waitMs = kCancelWaitMs);

    bool HasLibrary() const { return LibraryPresent(); }
    QString Address() const { return m_strAddress; }
    QString PortText() const { return m_strPort; }
    bool Notify() const { return m_bNotify; }

signals:
    // 2 a notified attempt starts (from Connect, on the GUI thread), 0 a
    // notified attempt failed (from the worker thread).
    void ConnectStatus(int iStatus);

protected:
    PhoneConnectionThread(const char* connectLogName, const char* runLogName, const char* startText);

    void run() override;

    virtual bool LibraryPresent() const = 0;
    virtual void LibrarySetPin(int pin) = 0;
    virtual int LibraryConnect(const char16_t* host, const char16_t* port) = 0;
    virtual int LibraryDisconnect() = 0;

private:
    const char* m_ConnectLogName;
    const char* m_RunLogName;
    const char* m_StartText;
    // Written on the GUI thread only while the worker is stopped.
    QString m_strAddress;
    QString m_strPort;
    bool m_bNotify = true;
    std::atomic<bool> m_bCancel{false};
};

// The library side of both players' threads: CPalmlink and CPalmlink2 have
// the same methods but no common base.
template <class Link>
class PalmlinkConnectionThread : public PhoneConnectionThread {
public:
    ~PalmlinkConnectionThread() override;

protected:
    PalmlinkConnectionThread(Link* pPalmlink, const char* connectLogName, const char* runLogName,
                             const char* startText);

    bool LibraryPresent() const override { return m_pPalmlink != nullptr; }
    void LibrarySetPin(int pin) override;
    int LibraryConnect(const char16_t* host, const char16_t* port) override;
    int LibraryDisconnect() override;

private:
    Link* m_pPalmlink;
};

// Instantiated in the source file, where the library classes are complete.
extern template class PalmlinkConnectionThread<CPalmlink>;
extern template class PalmlinkConnectionThread<CPalmlink2>;

// Player 1, with CPalmlink.
class iPhoneConnectionThread : public PalmlinkConnectionThread<CPalmlink> {
public:
    explicit iPhoneConnectionThread(CPalmlink* pPalmlink);
};

// Player 2, with CPalmlink2.
class iPhoneConnectionThread_2P : public PalmlinkConnectionThread<CPalmlink2> {
public:
    explicit iPhoneConnectionThread_2P(CPalmlink2* pPalmlink);
};

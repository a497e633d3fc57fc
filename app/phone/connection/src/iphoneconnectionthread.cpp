/*
 * Runs one blocking library connect at a time on a worker thread and ends it on demand. Connect
 * first cancels a running attempt, then stores the parameters, clears the cancel flag and starts
 * run, which makes the library call and reports a failure by signal. Cancel sets the flag and
 * repeats Disconnect until the thread has ended or the time is up. The flag is atomic because both
 * threads use it during an attempt; address, port and notify are written only while the worker is
 * stopped.
 */
#include <tavi/phone/iphoneconnectionthread.h>

#include <palmhub/palmlink.h>

#include <QDeadlineTimer>
#include <QTime>
#include <QtDebug>

namespace {

QString Stamp() {
    return QLatin1Char('[') + QTime::currentTime().toString("hh:mm:ss:zzz") + QLatin1Char(']');
}

// How often Cancel repeats the library's Disconnect while it waits: a
// Disconnect that lands before the worker enters Connect is forgotten by
// the library, the next one ends the attempt.
constexpr int kCancelPollMs = 50;

}  // namespace

PhoneConnectionThread::PhoneConnectionThread(const char* connectLogName, const char* runLogName,
                                             const char* startText)
    : QThread(nullptr), m_ConnectLogName(connectLogName), m_RunLogName(runLogName), m_StartText(startText) {}

bool PhoneConnectionThread::Cancel(int waitMs) {
    m_bCancel.store(true);
    if (!LibraryPresent()) return wait(QDeadlineTimer(waitMs));
    const QDeadlineTimer deadline(waitMs);
    // Disconnect is called at least once, also when no attempt runs. With 12000 ms to wait and a
    // 50 ms poll, it is repeated up to about 240 times.
    do {
        LibraryDisconnect();
        if (!isRunning()) return true;
    } while (!wait(QDeadlineTimer(qMin<qint64>(kCancelPollMs, deadline.remainingTime()))) &&
             !deadline.hasExpired());
    return !isRunning();
}

int PhoneConnectionThread::Connect(const QString& address, int port, int pin, bool notify) {
    // Never two attempts at once: the previous one ends first.
    if (isRunning()) Cancel();
    // An attempt that would not end keeps its parameters untouched.
    const bool busy = isRunning();
    if (!busy) m_strAddress = address;
    // Unless the old attempt is still running, a slot called directly from here reads the new
    // Address(), while PortText() and Notify() still give the previous values.
    if (notify) emit ConnectStatus(2);
    if (!busy) {
        m_strPort = QString::number(port);
        if (LibraryPresent()) LibrarySetPin(pin);
        m_bNotify = notify;
    }
    if (!LibraryPresent()) return -1;
    if (busy) {
        qDebug().noquote() << m_ConnectLogName << ", thread is running.";
        return 0;
    }
    // Must come before start: an earlier Cancel leaves the flag set, and run would then skip the
    // library's Connect.
    m_bCancel.store(false);
    start(QThread::InheritPriority);
    return 0;
}

void PhoneConnectionThread::run() {
    if (!LibraryPresent()) return;
    // Address and port only: the PIN never reaches a log.
    qDebug().noquote() << Stamp() << m_RunLogName << "," << m_StartText + m_strAddress + ":" + m_strPort;
    // Nonzero stands for no link, so an attempt cancelled before the library's Connect has nothing
    // to disconnect below.
    int result = 1;
    if (!m_bCancel.load()) {
        const std::u16string host = m_strAddress.toStdU16String();
        const std::u16string port = m_strPort.toStdU16String();
        result = LibraryConnect(host.c_str(), port.c_str());
    }
    qDebug().noquote() << Stamp() << m_RunLogName << ", End Connect";
    if (m_bCancel.load()) {
        // The cancel may have come before the library's Connect started.
        if (result == 0) LibraryDisconnect();
        return;
    }
    if (result != 0 && m_bNotify) {
        qDebug().noquote() << m_RunLogName << ", emit ConnectStatus(ICS_DISCONNECTED)";
        emit ConnectStatus(0);
    }
}

template <class Link>
PalmlinkConnectionThread<Link>::PalmlinkConnectionThread(Link* pPalmlink, const char* connectLogName,
                                                         const char* runLogName, const char* startText)
    : PhoneConnectionThread(connectLogName, runLogName, startText), m_pPalmlink(pPalmlink) {}

template <class Link>
PalmlinkConnectionThread<Link>::~PalmlinkConnectionThread() {
    // Done here and not in the base destructor: by then the Library overrides that Cancel calls
    // would be gone.
    if (isRunning()) Cancel();
}

template <class Link>
void PalmlinkConnectionThread<Link>::LibrarySetPin(int pin) {
    m_pPalmlink->SetPinCode(pin);
}
template <class Link>
int PalmlinkConnectionThread<Link>::LibraryConnect(const char16_t* host, const char16_t* port) {
    return m_pPalmlink->Connect(host, port);
}
template <class Link>
int PalmlinkConnectionThread<Link>::LibraryDisconnect() {
    return m_pPalmlink->Disconnect();
}

template class PalmlinkConnectionThread<CPalmlink>;
template class PalmlinkConnectionThread<CPalmlink2>;

iPhoneConnectionThread::iPhoneConnectionThread(CPalmlink* pPalmlink)
    : PalmlinkConnectionThread(pPalmlink, "iPhoneConnectionThread::Connect", "iPhoneConnectionThread::run",
                               "Start Connect ") {}

iPhoneConnectionThread_2P::iPhoneConnectionThread_2P(CPalmlink2* pPalmlink)
    : PalmlinkConnectionThread(pPalmlink, "iPhoneConnectionThread_2P::Connect",
                               "iPhoneConnectionThread_2P::run", "Start Connect") {}

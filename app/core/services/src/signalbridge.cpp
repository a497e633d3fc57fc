/*
 * Turns SIGTERM and SIGINT into a Qt signal delivered from the event loop. A signal handler may do
 * very little, so it only writes the signal number as one byte into a socket pair; a notifier on
 * the other end wakes On_Readable, which emits Received. The pair is global, so one bridge can be
 * live at a time, and handlers are installed after it opens and reset before it closes.
 */
#include <tavi/core/signalbridge.h>

#include <QSocketNotifier>
#include <QtDebug>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace tavi::core {

namespace {

// The handler can reach the bridge only through these: [0] is written by
// the handler, [1] read by the notifier. -1 while no bridge is live.
int g_SignalFds[2] = {-1, -1};

void OnSignal(int signo) {
    // write may change errno under the code that was interrupted, so it is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (g_SignalFds[0] >= 0) (void)!::write(g_SignalFds[0], &byte, 1);
    errno = saved;
}

void SetHandlers(void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
    if (g_SignalFds[0] >= 0) {
        qWarning("SignalBridge , a bridge is live already");
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_SignalFds) != 0) {
        g_SignalFds[0] = g_SignalFds[1] = -1;
        qWarning("SignalBridge , no socket pair: SIGTERM and SIGINT keep their default");
        return;
    }
    // A burst of signals never blocks the handler; the reader drains.
    ::fcntl(g_SignalFds[0], F_SETFL, ::fcntl(g_SignalFds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(g_SignalFds[1], F_SETFL, ::fcntl(g_SignalFds[1], F_GETFL) | O_NONBLOCK);
    m_pNotifier = new QSocketNotifier(g_SignalFds[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &SignalBridge::On_Readable);
    SetHandlers(OnSignal);
}

SignalBridge::~SignalBridge() {
    // A bridge whose constructor gave up has no notifier and must leave the live bridge's sockets
    // and handlers alone.
    if (!m_pNotifier) return;
    SetHandlers(SIG_DFL);
    delete m_pNotifier;
    m_pNotifier = nullptr;
    const int a = g_SignalFds[0];
    const int b = g_SignalFds[1];
    g_SignalFds[0] = g_SignalFds[1] = -1;
    ::close(a);
    ::close(b);
}

void SignalBridge::On_Readable() {
    unsigned char byte = 0;
    // Signals that piled up give one emission, carrying the last number read.
    int last = 0;
    while (::read(g_SignalFds[1], &byte, 1) == 1) last = byte;
    if (last == 0) return;
    m_bRequested = true;
    emit Received(last);
}

}  // namespace tavi::core

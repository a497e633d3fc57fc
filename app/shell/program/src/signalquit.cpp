/*
 * Carries SIGTERM and SIGINT out of the handler, where Qt calls are not allowed, into the event
 * loop. The handler writes the signal number to one socket, and the notifier on the other runs
 * On_Signal. The destructor restores the default actions but leaves the socket pair open for a
 * later object.
 */
#include "signalquit.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

// Written by the handler, read on the GUI thread; one pair per process.
int g_signalFds[2] = {-1, -1};

void Handler(int sig) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &b, 1);
    errno = saved;
}

}  // namespace

SignalQuit::SignalQuit(QObject* parent) : QObject(parent) {
    if (g_signalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        qWarning("SignalQuit , no socket pair");
        return;
    }
    ::fcntl(g_signalFds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalFds[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa = {};
    sa.sa_handler = Handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &sa, nullptr) != 0 || ::sigaction(SIGINT, &sa, nullptr) != 0) {
        qWarning("SignalQuit , handlers not installed");
        return;
    }
    // Made last, so a non-null notifier means both handlers are installed.
    m_pNotifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &SignalQuit::On_Signal);
}

SignalQuit::~SignalQuit() {
    if (!m_pNotifier) return;
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void SignalQuit::On_Signal() {
    unsigned char b = 0;
    // Signals read in one pass give a single Quit with the last number: bytes 2 and 15 emit
    // Quit(15).
    int last = 0;
    while (::read(g_signalFds[1], &b, 1) == 1) last = b;
    if (last == 0) return;
    qDebug().noquote() << "main , signal" << last;
    m_bRequested = true;
    emit Quit(last);
    // Ends the main loop and every nested one (a modal box's too).
    QCoreApplication::exit(0);
}

// What the whole-road test's runs share: the names under which the outer
// run hands the set-up to each program start, the stand-in phone's control
// (a named pipe on its standard input, its status lines in a file, so that
// every program start can talk to the one phone), and the outer run's
// helper processes.
#pragma once

#include "gui_bridge.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace e2e {

// Environment of one program start (the outer run sets them).
inline constexpr char kEnvPhase[] = "E2E_PHASE";
inline constexpr char kEnvUser[] = "E2E_USER";
inline constexpr char kEnvPassword[] = "E2E_PASSWORD";
inline constexpr char kEnvPhoneAddress[] = "E2E_PHONE_ADDRESS";
inline constexpr char kEnvPhonePin[] = "E2E_PHONE_PIN";
inline constexpr char kEnvPhoneName[] = "E2E_PHONE_NAME";
inline constexpr char kEnvPhoneFifo[] = "E2E_PHONE_FIFO";
inline constexpr char kEnvPhoneLog[] = "E2E_PHONE_LOG";
inline constexpr char kEnvGameId[] = "E2E_GAME_ID";
inline constexpr char kEnvGameName[] = "E2E_GAME_NAME";
inline constexpr char kEnvExpectedKeys[] = "E2E_EXPECTED_KEYS";
inline constexpr char kEnvTimings[] = "E2E_TIMINGS";

inline QString Env(const char* name) { return qEnvironmentVariable(name); }

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Polls test every 20 ms until it holds or timeoutMs (times the slack)
// passed.
template <class Pred>
bool PollUntil(Pred test, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + Limit(timeoutMs);
    while (!test()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The stand-in phone as seen from any program start: lines to its standard
// input through the named pipe, its status lines from the file it writes.
class PhoneControl {
public:
    PhoneControl(QString fifo, QString log) : m_Fifo(std::move(fifo)), m_Log(std::move(log)) {}

    // One control line ("drop", "key N", "play", "quit"); false when the
    // pipe has no reader.
    bool Send(const std::string& line) const {
        const int fd = ::open(QFile::encodeName(m_Fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const std::string text = line + "\n";
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return ok;
    }
    // The status lines so far, without the "tavi_simphone: " mark.
    QStringList Lines() const {
        QStringList out;
        for (const QByteArray& line : ReadAll(m_Log).split('\n')) {
            static const QByteArray mark("tavi_simphone: ");
            if (line.startsWith(mark)) out << QString::fromUtf8(line.mid(mark.size()));
        }
        return out;
    }
    int Count(const QString& prefix) const {
        int n = 0;
        for (const QString& l : Lines())
            if (l.startsWith(prefix)) ++n;
        return n;
    }
    // Waits until more than `before` lines start with prefix.
    bool WaitCount(const QString& prefix, int before, int timeoutMs) const {
        return PollUntil([&] { return Count(prefix) > before; }, timeoutMs);
    }
    QString Last(const QString& prefix) const {
        const QStringList lines = Lines();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->startsWith(prefix)) return *it;
        return QString();
    }
    QString Text() const { return QString::fromUtf8(ReadAll(m_Log)); }

private:
    QString m_Fifo;
    QString m_Log;
};

}  // namespace e2e

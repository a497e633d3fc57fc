// SIGTERM and SIGINT as a Qt signal, so that the main program and the
// updater end in order (settings and stored files saved as on Exit) when
// the desktop or the updater asks them to. The handler only writes the
// signal's number to a socket pair; a socket notifier on the thread that
// made the bridge reads it. One bridge per process at a time; its end puts
// the default handlers back.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tavi::core {

class SignalBridge : public QObject {
    Q_OBJECT

public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

    // False when the handlers could not be installed (no socket pair, or a
    // bridge is live already): the signals keep their default action.
    bool IsInstalled() const { return m_pNotifier != nullptr; }
    // A signal arrived.
    bool Requested() const { return m_bRequested; }

signals:
    void Received(int signalNumber);

private:
    void On_Readable();

    QSocketNotifier* m_pNotifier = nullptr;
    bool m_bRequested = false;
};

}  // namespace tavi::core

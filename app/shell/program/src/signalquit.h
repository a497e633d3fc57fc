// SIGTERM and SIGINT as a Qt signal: the handler only writes a byte to a
// socket pair; a socket notifier on the GUI thread reads it and ends every
// running event loop (modal boxes included), so main goes on to save and
// release everything as on Exit.
#pragma once

#include <QObject>

class QSocketNotifier;

class SignalQuit : public QObject {
    Q_OBJECT

public:
    explicit SignalQuit(QObject* parent = nullptr);
    ~SignalQuit() override;

    // False when the handlers could not be installed.
    bool IsInstalled() const { return m_pNotifier != nullptr; }
    // A signal arrived: main must not start another event loop.
    bool Requested() const { return m_bRequested; }

signals:
    void Quit(int signalNumber);

private slots:
    void On_Signal();

private:
    QSocketNotifier* m_pNotifier = nullptr;
    bool m_bRequested = false;
};

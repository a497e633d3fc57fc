// SearchiPhoneTAVIService: the DNS-SD search for the phone app's service.
// It browses for "_tavi._tcp.", resolves each service in turn (waiting in a
// nested event loop, at most resolveTimeoutMs for one), retries a list
// whose records could not be resolved, and emits the finished list. GUI
// thread; the phone proxy owns it.
#pragma once

#include <tavi/phone/devicerecord.h>
#include <tavi/phone/dnssdapi.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class BonjourServiceBrowser;
class BonjourServiceResolver;
class QEventLoop;

// The search's intervals; tests shorten them or step the clock.
struct BonjourTimings {
    int browseDelayMs = 100;        // construction to the start of the browse
    int retryIntervalMs = 3000;     // a failed list is tried again after this
    int maxTries = 20;              // retries in a row
    int freshCountAfterMs = 15000;  // a retry this long after the last starts a fresh count
    // Longest wait for one service's resolve and address; then it counts
    // as a resolver error.
    int resolveTimeoutMs = 5000;
    // Milliseconds of a monotonic clock; empty: the steady clock.
    std::function<qint64()> nowMs;
};

class SearchiPhoneTAVIService : public QObject {
    Q_OBJECT

public:
    static QString ServiceType() { return QStringLiteral("_tavi._tcp."); }

    explicit SearchiPhoneTAVIService(std::shared_ptr<DnsSdApi> api = SystemDnsSd(),
                                     BonjourTimings timings = {});
    ~SearchiPhoneTAVIService() override;

    BonjourServiceBrowser* Browser() const { return m_pBrowser; }
    BonjourServiceResolver* Resolver() const { return m_pResolver; }
    int TryCount() const { return m_iTryCount; }
    bool IsRetryPending() const { return m_RetryTimer.isActive(); }
    const QList<BonjourRecord>& FailedList() const { return m_failedListBonjourRecord; }

signals:
    void updateTAVIRecords(const QList<BonjourRecord>& list);

public slots:
    void updateRecords(const QList<BonjourRecord>& list);
    void finishResolved(QString sIP, int port);
    void On_ResolverError(DNSServiceErrorType error);
    void On_TryAgain();
    void On_BrowseTAVIService();

private:
    // The answer of the resolve being waited for.
    struct Wait {
        QEventLoop* loop = nullptr;
        QString address;
        QString port;
    };
    qint64 Now() const;
    void EndWait();

    BonjourTimings m_Timings;
    BonjourServiceBrowser* m_pBrowser = nullptr;
    BonjourServiceResolver* m_pResolver = nullptr;
    Wait* m_pWait = nullptr;
    QTimer m_ResolveTimer;
    QList<BonjourRecord> m_failedListBonjourRecord;
    QTimer m_RetryTimer;
    int m_iTryCount = 0;
    qint64 m_iLastTry = 0;
};

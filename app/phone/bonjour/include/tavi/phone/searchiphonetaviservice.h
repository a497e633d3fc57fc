// SearchiPhoneTAVIService: the DNS-SD search for the phone app's service.
// It browses for "_tavi._tcp." and, for each browsed list (a pass),
// resolves every service to an address and port, several at once, and
// emits the finished list; a list whose records could not be resolved is
// tried again. GUI thread, no nested event loop: the resolves' answers
// come through socket notifiers. The phone proxy owns it.
//
// A LAN may hold many services that never answer. They must not hold a
// phone back: each service first gets a short look (a phone answers well
// within it); one that does not gives its place to the next and gets its
// long look once no first look waits (a first look takes the place of a
// long one), and a service that did not answer is given long looks only
// in the passes after. A phone resolved while
// others are still outstanding is published at once (the list then keeps
// the addresses already published for the others), not at the pass's end.
// Addresses that cannot be a phone's are skipped with a log line
// (ServiceAddressRefusal).
#pragma once

#include <tavi/phone/devicerecord.h>
#include <tavi/phone/dnssdapi.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class BonjourServiceBrowser;
class BonjourServiceResolver;

// The search's intervals and its bound; tests shorten them or step the
// clock.
struct BonjourTimings {
    int browseDelayMs = 100;        // construction to the start of the browse
    int retryIntervalMs = 3000;     // a failed list is tried again after this
    int maxTries = 20;              // retries in a row
    int freshCountAfterMs = 15000;  // a retry this long after the last starts a fresh count
    // Services resolved at once; each holds one DNS-SD reference at a time
    // (a resolve, then its address query), each a connection to the daemon.
    int parallelResolves = 32;
    // A service's first look (a phone's answer is usually in the daemon's
    // cache already, else comes within a few hundred ms); 0 (or not below
    // resolveTimeoutMs): one look.
    int firstLookMs = 1000;
    // A service's long look: then it counts as a resolver error.
    int resolveTimeoutMs = 5000;
    // A service resolved while the pass goes on is published this long
    // after (the answers of a burst go out together).
    int publishDelayMs = 100;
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
    int TryCount() const { return m_iTryCount; }
    bool IsRetryPending() const { return m_RetryTimer.isActive(); }
    const QList<BonjourRecord>& FailedList() const { return m_failedListBonjourRecord; }

signals:
    void updateTAVIRecords(const QList<BonjourRecord>& list);

public slots:
    // A new pass over the list. Resolves already running for services of
    // the list go on and count for it; the others end.
    void updateRecords(const QList<BonjourRecord>& list);
    // A place's resolver answered (the sender tells which).
    void finishResolved(QString sIP, int port);
    void On_ResolverError(DNSServiceErrorType error);
    void On_TryAgain();
    void On_BrowseTAVIService();

private:
    enum class Stage { Queued, Running, Done, StartFailed };
    // One service of the pass.
    struct Entry {
        BonjourRecord record;  // address and port texts: this pass's answer
        Stage stage = Stage::Queued;
        bool longLook = false;  // its first look is over
    };
    // One resolve place.
    struct Place {
        BonjourServiceResolver* resolver = nullptr;  // child
        QTimer* timer = nullptr;                     // child; the look's end
        qsizetype entry = -1;                        // the entry resolved, or -1
        bool starting = false;
    };

    qint64 Now() const;
    int FirstLookMs() const;
    // Starts queued entries while places are free: first looks before long
    // ones, each from the last entry to the first.
    void Pump();
    Place* FreePlace();
    // Ends the long look that has run longest and frees its place, or null.
    Place* PreemptLongLook();
    bool StartOn(Place& place, qsizetype entry);
    void Free(Place& place);
    Place* PlaceOf(QObject* resolver);
    void OnLookOver(Place& place);
    // Emits the pass's list once nothing is queued or running.
    void SettleIfDone();
    void PublishPartial();
    // The address and port last published for a service, or false.
    bool Published(const BonjourRecord& record, BonjourRecord* found) const;

    BonjourTimings m_Timings;
    BonjourServiceBrowser* m_pBrowser = nullptr;
    std::vector<Place> m_Places;
    QList<BonjourRecord> m_Incoming;  // the pass's list as it came
    QList<Entry> m_Entries;           // the pass's records, in their order
    bool m_bPassOpen = false;
    int m_iStartFailures = 0;
    QList<BonjourRecord> m_Published;  // the last list emitted
    QTimer m_PublishTimer;
    QList<BonjourRecord> m_failedListBonjourRecord;
    QTimer m_RetryTimer;
    int m_iTryCount = 0;
    qint64 m_iLastTry = 0;
};

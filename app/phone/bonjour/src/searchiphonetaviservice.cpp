#include <tavi/phone/searchiphonetaviservice.h>

#include <tavi/phone/bonjourservicebrowser.h>
#include <tavi/phone/bonjourserviceresolver.h>

#include <QEventLoop>
#include <QPointer>
#include <QtDebug>

#include <chrono>

SearchiPhoneTAVIService::SearchiPhoneTAVIService(std::shared_ptr<DnsSdApi> api, BonjourTimings timings)
    : QObject(nullptr),
      m_Timings(std::move(timings)),
      m_pBrowser(new BonjourServiceBrowser(api, this)),
      m_pResolver(new BonjourServiceResolver(api, this)) {
    connect(m_pBrowser, &BonjourServiceBrowser::currentBonjourRecordsChanged, this,
            &SearchiPhoneTAVIService::updateRecords);
    connect(m_pResolver, &BonjourServiceResolver::bonjourRecordResolved, this,
            &SearchiPhoneTAVIService::finishResolved);
    connect(m_pResolver, &BonjourServiceResolver::error, this, &SearchiPhoneTAVIService::On_ResolverError);
    connect(&m_RetryTimer, &QTimer::timeout, this, &SearchiPhoneTAVIService::On_TryAgain);
    m_ResolveTimer.setSingleShot(true);
    connect(&m_ResolveTimer, &QTimer::timeout, this, [this] {
        qDebug("SearchiPhoneTAVIService , no answer to the resolve in time");
        m_pResolver->Abort();
        EndWait();
    });
    QTimer::singleShot(m_Timings.browseDelayMs, this, &SearchiPhoneTAVIService::On_BrowseTAVIService);
}

SearchiPhoneTAVIService::~SearchiPhoneTAVIService() {
    // A pass waiting on the stack returns without touching this object.
    EndWait();
}

qint64 SearchiPhoneTAVIService::Now() const {
    if (m_Timings.nowMs) return m_Timings.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SearchiPhoneTAVIService::On_BrowseTAVIService() { m_pBrowser->browseForServiceType(ServiceType()); }

void SearchiPhoneTAVIService::updateRecords(const QList<BonjourRecord>& list) {
    QPointer<SearchiPhoneTAVIService> self(this);
    const QList<BonjourRecord> incoming = list;
    QList<BonjourRecord> working = incoming;
    int failed = 0;
    bool retry = false;
    qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , list.size() =" << incoming.size();

    for (qsizetype i = working.size() - 1; i >= 0; --i) {
        BonjourRecord& record = working[i];
        record.addressText.clear();
        record.portText.clear();
        const int started = m_pResolver->resolveBonjourRecord(record);
        if (started != DNSSD_STARTED) {
            ++failed;
            qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , resolveBonjourRecord =" << started;
            retry = true;
            working.removeAt(i);
            continue;
        }
        QEventLoop loop;
        Wait wait;
        wait.loop = &loop;
        m_pWait = &wait;
        m_ResolveTimer.start(m_Timings.resolveTimeoutMs);
        const int code = loop.exec();
        if (!self) return;  // destroyed while waiting
        m_ResolveTimer.stop();
        m_pWait = nullptr;
        if (code != 0) {
            qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , fail to resolveBonjourRecord, remove"
                               << record.serviceName;
            retry = true;
            working.removeAt(i);
            continue;
        }
        qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , get IP :" << wait.address;
        record.addressText = wait.address;
        record.portText = wait.port;
    }

    if (failed == incoming.size() && failed != 0)
        qDebug("SearchiPhoneTAVIService::updateRecords , error iFailCount ==  iIncomingCount");
    else
        emit updateTAVIRecords(working);
    if (!self) return;
    if (retry) {
        m_failedListBonjourRecord = incoming;
        m_RetryTimer.start(m_Timings.retryIntervalMs);
    }
}

void SearchiPhoneTAVIService::EndWait() {
    if (m_pWait == nullptr) return;
    Wait* wait = m_pWait;
    m_pWait = nullptr;
    m_ResolveTimer.stop();
    wait->loop->exit(0);
}

void SearchiPhoneTAVIService::finishResolved(QString sIP, int port) {
    if (m_pWait != nullptr && !sIP.isEmpty()) {
        m_pWait->address = sIP;
        m_pWait->port = QString::number(port);
    }
    EndWait();
}

void SearchiPhoneTAVIService::On_ResolverError(DNSServiceErrorType error) {
    qDebug().noquote() << "SearchiPhoneTAVIService::On_ResolverError ," << error;
    // The query too: an answer arriving later would end another wait.
    m_pResolver->Abort();
    EndWait();
}

void SearchiPhoneTAVIService::On_TryAgain() {
    m_RetryTimer.stop();
    qDebug().noquote() << "SearchiPhoneTAVIService::On_TryAgain , Try Count =" << m_iTryCount
                       << ", m_failedListBonjourRecord.size() =" << m_failedListBonjourRecord.size();
    const qint64 now = Now();
    if (now - m_iLastTry > m_Timings.freshCountAfterMs) {
        qDebug("SearchiPhoneTAVIService::On_TryAgain , set m_iTryCount = 0");
        m_iTryCount = 0;
        m_iLastTry = now;
    }
    ++m_iTryCount;
    if (m_iTryCount > m_Timings.maxTries || m_failedListBonjourRecord.isEmpty()) return;
    m_iLastTry = now;
    updateRecords(m_failedListBonjourRecord);
}

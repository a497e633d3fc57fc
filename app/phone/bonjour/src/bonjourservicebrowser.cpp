/*
 * Runs a DNS-SD browse and keeps the list of services it reports. browseForServiceType starts it
 * and puts a notifier on its socket; when that fires, bonjourSocketReadyRead lets the API process
 * the data, which calls BrowseReply, and OnReply then updates m_Records and emits it. The reply
 * finds its object through the context pointer given at the start, so the browse must not outlive
 * the object.
 */
#include <tavi/phone/bonjourservicebrowser.h>

#include "dnssdwatch.h"

#include <QtDebug>

BonjourServiceBrowser::BonjourServiceBrowser(std::shared_ptr<DnsSdApi> api, QObject* parent)
    : QObject(parent), m_Api(std::move(api)) {}

BonjourServiceBrowser::~BonjourServiceBrowser() { tavi::phone::ReleaseOperation(*m_Api, m_Ref, m_Notifier); }

void BonjourServiceBrowser::browseForServiceType(const QString& serviceType) {
    const QByteArray type = serviceType.toUtf8();
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType err = m_Api->Browse(&ref, type.constData(), &BonjourServiceBrowser::BrowseReply, this);
    if (err != kDNSServiceErr_NoError) {
        qDebug().noquote() << "BonjourServiceBrowser::browseForServiceType , error" << err;
        emit error(err);
        return;
    }
    m_Ref = ref;
    m_Notifier = tavi::phone::WatchSocket(*m_Api, m_Ref, this, &BonjourServiceBrowser::bonjourSocketReadyRead);
    if (m_Notifier == nullptr) emit error(kDNSServiceErr_Invalid);
}

void BonjourServiceBrowser::bonjourSocketReadyRead() {
    if (m_Ref == nullptr) return;
    const DNSServiceErrorType err = m_Api->ProcessResult(m_Ref);
    if (err == kDNSServiceErr_NoError) return;
    // A socket that keeps failing (the daemon went away) would wake the
    // notifier for ever: the browse ends here; the other ways of finding
    // phones go on.
    qDebug().noquote() << "BonjourServiceBrowser::bonjourSocketReadyRead , error" << err;
    tavi::phone::ReleaseOperation(*m_Api, m_Ref, m_Notifier);
    emit error(err);
}

void BonjourServiceBrowser::BrowseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType err,
                                        const char* name, const char* type, const char* domain, void* context) {
    if (context == nullptr) return;
    static_cast<BonjourServiceBrowser*>(context)->OnReply(
        flags, err,
        BonjourRecord(QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain)));
}

void BonjourServiceBrowser::OnReply(DNSServiceFlags flags, DNSServiceErrorType err, const BonjourRecord& record) {
    if (err != kDNSServiceErr_NoError) {
        emit error(err);
        return;
    }
    if (flags & kDNSServiceFlagsAdd) {
        // DNS-SD can report one service once per interface. The interface is not passed on to
        // OnReply, so equal records are kept once.
        if (!m_Records.contains(record)) {
            if (m_Records.size() < kMaxRecords)
                m_Records.append(record);
            else
                qDebug().noquote() << "BonjourServiceBrowser::BrowseReply , list full, dropped" << record.serviceName;
        }
    } else {
        // A reply without the Add flag says that the service has gone.
        m_Records.removeAll(record);
    }
    // MoreComing means further replies are already waiting, so a burst gives one signal: of three
    // services with the flag set on the first two, only the third emits, with all three listed.
    if (!(flags & kDNSServiceFlagsMoreComing)) emit currentBonjourRecordsChanged(m_Records);
}

/*
 * Turns a service record into an IPv4 address and port in two steps. The resolve yields a host
 * name and port; the port is kept in m_iPort while the query object looks the host up, and
 * On_finishServiceRecord then emits both together. Both classes start through StartOperation and
 * are driven alike: the notifier fires, ProcessResult runs the static reply, and that forwards to
 * OnReply through the context pointer. The query reports its failures as an empty address, whereas
 * the resolver emits its own as error.
 */
#include <tavi/phone/bonjourserviceresolver.h>

#include "dnssdwatch.h"

#include <QtDebug>

#include <arpa/inet.h>

namespace {

// Starts one operation: start is the API call filling ref. A DnsSdStart
// code; on -3 the reference stays held for the error's receiver to release.
template <class Owner, class Call>
int StartOperation(DnsSdApi& api, DNSServiceRef& ref, QSocketNotifier*& notifier, Owner* owner,
                   void (Owner::*slot)(), const char* busyWarning, Call start) {
    if (ref != nullptr) {
        qWarning("%s", busyWarning);
        return DNSSD_IN_PROCESS;
    }
    // The API fills a local, so ref is still null when it refuses, and a receiver of the error
    // sees no operation in process.
    DNSServiceRef started = nullptr;
    const DNSServiceErrorType err = start(&started);
    if (err != kDNSServiceErr_NoError) {
        emit owner->error(err);
        return DNSSD_REFUSED;
    }
    ref = started;
    // A notifier without a reference is left from an earlier operation. It is released with a null
    // reference, so that the operation just started is not ended with it.
    if (notifier != nullptr) {
        DNSServiceRef none = nullptr;
        tavi::phone::ReleaseOperation(api, none, notifier);
    }
    notifier = tavi::phone::WatchSocket(api, ref, owner, slot);
    if (notifier == nullptr) {
        emit owner->error(kDNSServiceErr_Invalid);
        return DNSSD_NO_SOCKET;
    }
    return DNSSD_STARTED;
}

}  // namespace

// ---- BonjourQueryServiceRecord ---------------------------------------------------

BonjourQueryServiceRecord::BonjourQueryServiceRecord(std::shared_ptr<DnsSdApi> api, QObject* parent)
    : QObject(parent), m_Api(std::move(api)) {
    // Every error the query emits also runs On_Error, which cleans up and reports an empty
    // address. On one thread this happens inside the emit, so a failed start is reported before
    // QueryServiceRecord returns.
    connect(this, &BonjourQueryServiceRecord::error, this, &BonjourQueryServiceRecord::On_Error);
}

BonjourQueryServiceRecord::~BonjourQueryServiceRecord() { cleanupQueryServiceRecord(); }

int BonjourQueryServiceRecord::QueryServiceRecord(const QString& hostTarget) {
    const QByteArray host = hostTarget.toUtf8();
    // Forgets the previous lookup's interface, so that a failed lookup leaves 0 and not an old
    // index.
    if (m_Ref == nullptr) m_iInterface = 0;
    return StartOperation(*m_Api, m_Ref, m_Notifier, this, &BonjourQueryServiceRecord::bonjourSocketReadyRead,
                          "QueryServiceRecord in process, aborting", [&](DNSServiceRef* ref) {
                              return m_Api->QueryAddress(ref, host.constData(),
                                                         &BonjourQueryServiceRecord::QueryRecordReply, this);
                          });
}

void BonjourQueryServiceRecord::bonjourSocketReadyRead() {
    if (m_Ref == nullptr) return;
    const DNSServiceErrorType err = m_Api->ProcessResult(m_Ref);
    // The reply runs inside ProcessResult and may have released m_Ref already, so only the
    // returned code is used from here on.
    if (err != kDNSServiceErr_NoError) emit error(err);
}

void BonjourQueryServiceRecord::QueryRecordReply(DNSServiceRef, DNSServiceFlags, uint32_t interfaceIndex,
                                                 DNSServiceErrorType err, const char*, uint16_t, uint16_t,
                                                 uint16_t rdlen, const void* rdata, uint32_t, void* context) {
    qDebug("BonjourQueryServiceRecord::QueryRecordReply");
    if (context == nullptr) return;
    static_cast<BonjourQueryServiceRecord*>(context)->OnReply(err, interfaceIndex, rdlen, rdata);
}

void BonjourQueryServiceRecord::OnReply(DNSServiceErrorType err, uint32_t interfaceIndex, uint16_t rdlen,
                                        const void* rdata) {
    if (err != kDNSServiceErr_NoError) {
        emit error(err);
        return;
    }
    // An address is four bytes; anything shorter is not read.
    if (rdata == nullptr || rdlen < 4) {
        qDebug().noquote() << "BonjourQueryServiceRecord::QueryRecordReply , record data too short:" << rdlen;
        emit error(kDNSServiceErr_Invalid);
        return;
    }
    const auto* b = static_cast<const unsigned char*>(rdata);
    const QString address = QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    // The interface is set before the signal, because receivers read it from their slot. The
    // operation is also released first, so that a receiver can start the next lookup at once.
    m_iInterface = interfaceIndex;
    cleanupQueryServiceRecord();
    emit finishServiceRecord(address);
}

void BonjourQueryServiceRecord::On_Error(DNSServiceErrorType error) {
    qDebug().noquote() << "BonjourQueryServiceRecord::On_Error ," << error;
    cleanupQueryServiceRecord();
    emit finishServiceRecord(QString());
}

void BonjourQueryServiceRecord::cleanupQueryServiceRecord() {
    tavi::phone::ReleaseOperation(*m_Api, m_Ref, m_Notifier);
}

// ---- BonjourServiceResolver ----------------------------------------------------

BonjourServiceResolver::BonjourServiceResolver(std::shared_ptr<DnsSdApi> api, QObject* parent)
    : QObject(parent), m_Api(std::move(api)), m_Query(new BonjourQueryServiceRecord(m_Api, this)) {
    connect(m_Query, &BonjourQueryServiceRecord::finishServiceRecord, this,
            &BonjourServiceResolver::On_finishServiceRecord);
}

BonjourServiceResolver::~BonjourServiceResolver() {
    // The query is a child, deleted by the QObject base after this class's own part is gone.
    // Disconnecting first keeps its signals from reaching a half-destroyed resolver.
    m_Query->disconnect(this);
    cleanupResolve();
}

int BonjourServiceResolver::resolveBonjourRecord(const BonjourRecord& record) {
    // The resolve has answered but its address query still runs, which counts as busy too. If
    // m_Ref is set instead, StartOperation refuses by itself.
    if (m_Ref == nullptr && m_Query->IsInProcess()) {
        qWarning("resolve in process, aborting");
        return DNSSD_IN_PROCESS;
    }
    const QByteArray name = record.serviceName.toUtf8();
    const QByteArray type = record.registeredType.toUtf8();
    const QByteArray domain = record.replyDomain.toUtf8();
    return StartOperation(*m_Api, m_Ref, m_Notifier, this, &BonjourServiceResolver::bonjourSocketReadyRead,
                          "resolve in process, aborting", [&](DNSServiceRef* ref) {
                              return m_Api->Resolve(ref, name.constData(), type.constData(), domain.constData(),
                                                    &BonjourServiceResolver::bonjourResolveReply, this);
                          });
}

void BonjourServiceResolver::bonjourSocketReadyRead() {
    if (m_Ref == nullptr) return;
    const DNSServiceErrorType err = m_Api->ProcessResult(m_Ref);
    if (err != kDNSServiceErr_NoError) emit error(err);
}

void BonjourServiceResolver::bonjourResolveReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType err,
                                                 const char*, const char* hosttarget, uint16_t port, uint16_t,
                                                 const unsigned char*, void* context) {
    if (context == nullptr) return;
    static_cast<BonjourServiceResolver*>(context)->OnReply(err, hosttarget, port);
}

void BonjourServiceResolver::OnReply(DNSServiceErrorType err, const char* hosttarget, uint16_t networkPort) {
    if (err != kDNSServiceErr_NoError) {
        // Unlike the query, the resolver does not clean up after its own error: the resolve stays
        // held until cleanupResolve or Abort is called.
        emit error(err);
        return;
    }
    // The port arrives in network byte order: bytes 0x1F 0x90 mean 8080, which a little-endian
    // machine would read as 36895 without ntohs.
    m_iPort = ntohs(networkPort);
    const QString host = QString::fromUtf8(hosttarget != nullptr ? hosttarget : "");
    // Answered: the resolve goes (safe inside its own reply; the notifier
    // is deleted later).
    cleanupResolve();
    // A failure to start reaches the wait through the query's error.
    m_Query->QueryServiceRecord(host);
}

void BonjourServiceResolver::cleanupResolve() { tavi::phone::ReleaseOperation(*m_Api, m_Ref, m_Notifier); }

void BonjourServiceResolver::Abort() {
    // Released directly and not through On_Error, which would emit an empty address and so set off
    // bonjourRecordResolved.
    m_Query->cleanupQueryServiceRecord();
    cleanupResolve();
}

void BonjourServiceResolver::On_finishServiceRecord(QString sIP) {
    cleanupResolve();
    // A failed query arrives here too, so receivers must take an empty sIP as a failure, even
    // though the port is filled in.
    emit bonjourRecordResolved(sIP, m_iPort);
}

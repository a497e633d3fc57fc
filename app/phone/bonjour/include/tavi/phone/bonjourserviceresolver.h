// BonjourServiceResolver resolves one service to its host and port, then
// has its own BonjourQueryServiceRecord look the host's IPv4 address up.
// One service at a time, holding one DNS-SD reference at a time (each is
// a connection to the daemon): the resolve is let go once it has answered,
// before the query starts. GUI thread; replies come through socket
// notifiers.
#pragma once

#include <tavi/phone/devicerecord.h>
#include <tavi/phone/dnssdapi.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QSocketNotifier;

// Start results of a resolve or a query.
enum DnsSdStart : int {
    DNSSD_STARTED = 0,
    DNSSD_IN_PROCESS = -1,  // one runs already; nothing started
    DNSSD_REFUSED = -2,     // the API refused (error emitted with its code)
    DNSSD_NO_SOCKET = -3,   // the API gave no socket (error emitted with -65549)
};

class BonjourQueryServiceRecord : public QObject {
    Q_OBJECT

public:
    explicit BonjourQueryServiceRecord(std::shared_ptr<DnsSdApi> api, QObject* parent = nullptr);
    ~BonjourQueryServiceRecord() override;

    // Asks for the host's A record; a DnsSdStart code.
    int QueryServiceRecord(const QString& hostTarget);
    bool IsInProcess() const { return m_Ref != nullptr; }
    // The interface the last address came in on; 0 before it.
    uint32_t InterfaceIndex() const { return m_iInterface; }

    static void DNSSD_API QueryRecordReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                           DNSServiceErrorType err, const char* fullname, uint16_t rrtype,
                                           uint16_t rrclass, uint16_t rdlen, const void* rdata, uint32_t ttl,
                                           void* context);

signals:
    // The dotted address, empty after a failure.
    void finishServiceRecord(QString sIP);
    void error(DNSServiceErrorType error);

public slots:
    void bonjourSocketReadyRead();
    void cleanupQueryServiceRecord();
    void On_Error(DNSServiceErrorType error);

private:
    void OnReply(DNSServiceErrorType err, uint32_t interfaceIndex, uint16_t rdlen, const void* rdata);

    std::shared_ptr<DnsSdApi> m_Api;
    DNSServiceRef m_Ref = nullptr;
    QSocketNotifier* m_Notifier = nullptr;
    uint32_t m_iInterface = 0;
};

class BonjourServiceResolver : public QObject {
    Q_OBJECT

public:
    explicit BonjourServiceResolver(std::shared_ptr<DnsSdApi> api, QObject* parent = nullptr);
    ~BonjourServiceResolver() override;

    // A DnsSdStart code; DNSSD_IN_PROCESS while the resolve or its query
    // runs.
    int resolveBonjourRecord(const BonjourRecord& record);
    bool IsInProcess() const { return m_Ref != nullptr || m_Query->IsInProcess(); }
    // Ends the resolve and its address query, whatever they were doing:
    // nothing of them is reported afterwards.
    void Abort();
    BonjourQueryServiceRecord* Query() const { return m_Query; }
    // The interface the resolved address came in on (read with
    // bonjourRecordResolved).
    uint32_t AddressInterface() const { return m_Query->InterfaceIndex(); }

    static void DNSSD_API bonjourResolveReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                              DNSServiceErrorType err, const char* fullname,
                                              const char* hosttarget, uint16_t port, uint16_t txtLen,
                                              const unsigned char* txtRecord, void* context);

signals:
    void bonjourRecordResolved(QString sIP, int port);
    void error(DNSServiceErrorType error);

public slots:
    void bonjourSocketReadyRead();
    void cleanupResolve();
    void On_finishServiceRecord(QString sIP);

private:
    void OnReply(DNSServiceErrorType err, const char* hosttarget, uint16_t networkPort);

    std::shared_ptr<DnsSdApi> m_Api;
    DNSServiceRef m_Ref = nullptr;
    QSocketNotifier* m_Notifier = nullptr;
    int m_iPort = -1;
    BonjourQueryServiceRecord* m_Query = nullptr;
};

// BonjourServiceResolver resolves one service to its host and port, then
// has its own BonjourQueryServiceRecord look the host's IPv4 address up.
// One resolve and one query at a time. GUI thread; replies come through
// socket notifiers.
#pragma once

#include <tavi/phone/devicerecord.h>
#include <tavi/phone/dnssdapi.h>

#include <QObject>
#include <QString>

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
    void OnReply(DNSServiceErrorType err, uint16_t rdlen, const void* rdata);

    std::shared_ptr<DnsSdApi> m_Api;
    DNSServiceRef m_Ref = nullptr;
    QSocketNotifier* m_Notifier = nullptr;
};

class BonjourServiceResolver : public QObject {
    Q_OBJECT

public:
    explicit BonjourServiceResolver(std::shared_ptr<DnsSdApi> api, QObject* parent = nullptr);
    ~BonjourServiceResolver() override;

    // A DnsSdStart code.
    int resolveBonjourRecord(const BonjourRecord& record);
    bool IsInProcess() const { return m_Ref != nullptr; }
    // Ends the resolve and its address query, whatever they were doing:
    // nothing of them is reported afterwards.
    void Abort();
    BonjourQueryServiceRecord* Query() const { return m_Query; }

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

// BonjourServiceBrowser: browses for one service type and keeps the list of
// services found, in order of arrival. GUI thread; the API's replies come
// through a socket notifier on the browse's socket.
#pragma once

#include <tavi/phone/devicerecord.h>
#include <tavi/phone/dnssdapi.h>

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

class BonjourServiceBrowser : public QObject {
    Q_OBJECT

public:
    // More services than this on one network are dropped (logged): the list
    // is resolved one by one, so a flood must not grow it without bound.
    static constexpr int kMaxRecords = 256;

    explicit BonjourServiceBrowser(std::shared_ptr<DnsSdApi> api, QObject* parent = nullptr);
    ~BonjourServiceBrowser() override;

    // Starts the browse; failures go out through error.
    void browseForServiceType(const QString& serviceType);
    const QList<BonjourRecord>& currentRecords() const { return m_Records; }
    bool IsBrowsing() const { return m_Ref != nullptr; }

    static void DNSSD_API BrowseReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      DNSServiceErrorType err, const char* name, const char* type,
                                      const char* domain, void* context);

signals:
    void currentBonjourRecordsChanged(const QList<BonjourRecord>& list);
    void error(DNSServiceErrorType err);

public slots:
    void bonjourSocketReadyRead();

private:
    void OnReply(DNSServiceFlags flags, DNSServiceErrorType err, const BonjourRecord& record);

    std::shared_ptr<DnsSdApi> m_Api;
    DNSServiceRef m_Ref = nullptr;
    QSocketNotifier* m_Notifier = nullptr;
    QList<BonjourRecord> m_Records;
};

// Registers DNS-SD services for the avahi tests and benchmark (inside the
// private harness of tests/app/phone/avahi_netns.sh only): each
// registration's reply is read through a socket notifier on the GUI
// thread, as the search reads its own.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <dns_sd.h>

#include <arpa/inet.h>

#include <map>
#include <memory>
#include <string>

namespace testdnssd {

class Publisher {
public:
    ~Publisher() {
        for (auto& [name, r] : regs_) Release(*r);
    }

    // Registers name with the type at the port; the daemon's answer comes
    // later (Registered). A host names the service's target: one with no
    // address makes a service whose resolve never finds one (silent).
    bool Register(const std::string& name, uint16_t port, const char* type = "_tavi._tcp.",
                  const char* host = nullptr) {
        auto r = std::make_unique<Registration>();
        const DNSServiceErrorType err = DNSServiceRegister(&r->ref, 0, 0, name.c_str(), type, nullptr, host,
                                                           htons(port), 0, nullptr, &Publisher::Reply, r.get());
        if (err != kDNSServiceErr_NoError) return false;
        const int fd = DNSServiceRefSockFD(r->ref);
        if (fd < 0) {
            DNSServiceRefDeallocate(r->ref);
            return false;
        }
        r->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Registration* raw = r.get();
        QObject::connect(raw->notifier.get(), &QSocketNotifier::activated, [raw] { DNSServiceProcessResult(raw->ref); });
        regs_[name] = std::move(r);
        return true;
    }
    // The daemon accepted the registration (waits on the event loop).
    bool Registered(const std::string& name, int timeoutMs = 10000) {
        auto it = regs_.find(name);
        if (it == regs_.end()) return false;
        QDeadlineTimer deadline(timeoutMs);
        while (!it->second->done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return it->second->done && it->second->err == kDNSServiceErr_NoError;
    }
    void Unregister(const std::string& name) {
        auto it = regs_.find(name);
        if (it == regs_.end()) return;
        Release(*it->second);
        regs_.erase(it);
    }

private:
    struct Registration {
        DNSServiceRef ref = nullptr;
        std::unique_ptr<QSocketNotifier> notifier;
        bool done = false;
        DNSServiceErrorType err = kDNSServiceErr_NoError;
    };
    static void DNSSD_API Reply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType err, const char*, const char*,
                                const char*, void* context) {
        auto* r = static_cast<Registration*>(context);
        r->done = true;
        r->err = err;
    }
    static void Release(Registration& r) {
        r.notifier.reset();
        if (r.ref != nullptr) DNSServiceRefDeallocate(r.ref);
        r.ref = nullptr;
    }
    std::map<std::string, std::unique_ptr<Registration>> regs_;
};

}  // namespace testdnssd

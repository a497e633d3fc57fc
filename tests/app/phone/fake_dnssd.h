// A scripted DNS-SD client for the search's tests: each reference has an
// eventfd as its socket, made readable when a scripted answer is due, so
// replies come through the socket notifiers as the real library's do.
// Browse replies are not scripted: tests call BrowseReply themselves.
// GUI thread only.
#pragma once

#include <tavi/phone/dnssdapi.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

class FakeDnsSd : public DnsSdApi {
public:
    struct Service {
        DNSServiceErrorType err = kDNSServiceErr_NoError;
        std::string host;
        uint16_t port = 0;
    };
    struct Host {
        DNSServiceErrorType err = kDNSServiceErr_NoError;
        std::vector<uint8_t> data;
        // Where the address record comes in: loopback unless a test says.
        uint32_t interfaceIndex = if_nametoindex("lo");
    };
    // Answers by service name and by host; a name without one never answers.
    std::map<std::string, Service> services;
    std::map<std::string, Host> hosts;
    // Results of the starts: every resolve, or those of the named services.
    DNSServiceErrorType resolveStart = kDNSServiceErr_NoError;
    std::set<std::string> refused;
    bool noSocket = false;
    // Service names in the order their resolves were asked.
    std::vector<std::string> resolves;
    // The most resolves and address queries that were held at once.
    int maxLiveLookups = 0;

    ~FakeDnsSd() override {
        for (Op* op : live_) Free(op);
    }

    static void SetAddress(Host& h, std::initializer_list<uint8_t> bytes) { h.data = bytes; }

    DNSServiceErrorType Browse(DNSServiceRef* ref, const char*, DNSServiceBrowseReply, void*) override {
        *ref = Ref(Make(Kind::Browse, "", nullptr, nullptr));
        return kDNSServiceErr_NoError;
    }
    DNSServiceErrorType Resolve(DNSServiceRef* ref, const char* name, const char*, const char*,
                                DNSServiceResolveReply reply, void* context) override {
        resolves.push_back(name);
        if (resolveStart != kDNSServiceErr_NoError) return resolveStart;
        if (refused.count(name)) return kDNSServiceErr_Refused;
        Op* op = Make(Kind::Resolve, name, reinterpret_cast<void*>(reply), context);
        *ref = Ref(op);
        maxLiveLookups = std::max(maxLiveLookups, Live(kResolve) + Live(kQuery));
        if (services.count(name)) Wake(op);
        return kDNSServiceErr_NoError;
    }
    DNSServiceErrorType QueryAddress(DNSServiceRef* ref, const char* host, DNSServiceQueryRecordReply reply,
                                     void* context) override {
        Op* op = Make(Kind::Query, host, reinterpret_cast<void*>(reply), context);
        *ref = Ref(op);
        maxLiveLookups = std::max(maxLiveLookups, Live(kResolve) + Live(kQuery));
        if (hosts.count(host)) Wake(op);
        return kDNSServiceErr_NoError;
    }
    int SockFD(DNSServiceRef ref) override { return noSocket ? -1 : Of(ref)->fd; }
    DNSServiceErrorType ProcessResult(DNSServiceRef ref) override {
        Op* op = Of(ref);
        uint64_t n = 0;
        if (read(op->fd, &n, sizeof n) != sizeof n) return kDNSServiceErr_NoError;
        if (op->kind == Kind::Resolve) {
            const Service s = services[op->key];
            reinterpret_cast<DNSServiceResolveReply>(op->reply)(ref, 0, 0, s.err, op->key.c_str(), s.host.c_str(),
                                                                htons(s.port), 0, nullptr, op->context);
        } else if (op->kind == Kind::Query) {
            const Host h = hosts[op->key];
            reinterpret_cast<DNSServiceQueryRecordReply>(op->reply)(
                ref, 0, h.interfaceIndex, h.err, op->key.c_str(), kDNSServiceType_A, kDNSServiceClass_IN,
                static_cast<uint16_t>(h.data.size()), h.data.empty() ? nullptr : h.data.data(), 120, op->context);
        }
        return kDNSServiceErr_NoError;
    }
    void Deallocate(DNSServiceRef ref) override {
        Op* op = Of(ref);
        live_.erase(op);
        Free(op);
    }
    // References not yet deallocated, by kind.
    int Live(int kind) const {
        int n = 0;
        for (const Op* op : live_) n += static_cast<int>(op->kind) == kind;
        return n;
    }
    static constexpr int kBrowse = 0, kResolve = 1, kQuery = 2;

private:
    enum class Kind { Browse, Resolve, Query };
    struct Op {
        Kind kind;
        std::string key;
        void* reply;
        void* context;
        int fd;
    };
    static DNSServiceRef Ref(Op* op) { return reinterpret_cast<DNSServiceRef>(op); }
    static Op* Of(DNSServiceRef ref) { return reinterpret_cast<Op*>(ref); }
    Op* Make(Kind kind, const std::string& key, void* reply, void* context) {
        Op* op = new Op{kind, key, reply, context, eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
        live_.insert(op);
        return op;
    }
    static void Wake(Op* op) {
        const uint64_t one = 1;
        (void)!write(op->fd, &one, sizeof one);
    }
    static void Free(Op* op) {
        close(op->fd);
        delete op;
    }
    std::set<Op*> live_;
};

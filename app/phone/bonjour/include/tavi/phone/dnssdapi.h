// The DNS-SD client calls the search makes, behind one small interface:
// the program uses avahi's dns_sd compatibility library (SystemDnsSd), the
// tests a fake, so that no test outside the avahi harness reaches a daemon
// over the system bus.
#pragma once

#include <dns_sd.h>

#include <memory>

class DnsSdApi {
public:
    virtual ~DnsSdApi() = default;
    // Flags 0, all interfaces, the default domains.
    virtual DNSServiceErrorType Browse(DNSServiceRef* ref, const char* type, DNSServiceBrowseReply reply,
                                       void* context) = 0;
    virtual DNSServiceErrorType Resolve(DNSServiceRef* ref, const char* name, const char* type,
                                        const char* domain, DNSServiceResolveReply reply, void* context) = 0;
    // The A record (class IN) of a host.
    virtual DNSServiceErrorType QueryAddress(DNSServiceRef* ref, const char* host,
                                             DNSServiceQueryRecordReply reply, void* context) = 0;
    virtual int SockFD(DNSServiceRef ref) = 0;
    virtual DNSServiceErrorType ProcessResult(DNSServiceRef ref) = 0;
    virtual void Deallocate(DNSServiceRef ref) = 0;
};

// avahi's dns_sd compatibility library.
std::shared_ptr<DnsSdApi> SystemDnsSd();

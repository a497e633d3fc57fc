/*
 * Passes each DnsSdApi call on to the system's DNS-SD C functions and keeps no state of its own. A
 * start call fills the caller's reference, whose socket is then watched. When it is readable,
 * ProcessResult reads the answer and runs the reply callback; Deallocate ends the operation.
 */
#include <tavi/phone/dnssdapi.h>

namespace {

class SystemDnsSdApi final : public DnsSdApi {
public:
    DNSServiceErrorType Browse(DNSServiceRef* ref, const char* type, DNSServiceBrowseReply reply,
                               void* context) override {
        return DNSServiceBrowse(ref, 0, 0, type, nullptr, reply, context);
    }
    DNSServiceErrorType Resolve(DNSServiceRef* ref, const char* name, const char* type, const char* domain,
                                DNSServiceResolveReply reply, void* context) override {
        return DNSServiceResolve(ref, 0, 0, name, type, domain, reply, context);
    }
    DNSServiceErrorType QueryAddress(DNSServiceRef* ref, const char* host, DNSServiceQueryRecordReply reply,
                                     void* context) override {
        // Asks for A records only, so answers are IPv4 addresses, the one kind
        // ServiceAddressRefusal lets through.
        return DNSServiceQueryRecord(ref, 0, 0, host, kDNSServiceType_A, kDNSServiceClass_IN, reply, context);
    }
    int SockFD(DNSServiceRef ref) override { return DNSServiceRefSockFD(ref); }
    DNSServiceErrorType ProcessResult(DNSServiceRef ref) override { return DNSServiceProcessResult(ref); }
    void Deallocate(DNSServiceRef ref) override { DNSServiceRefDeallocate(ref); }
};

}  // namespace

std::shared_ptr<DnsSdApi> SystemDnsSd() { return std::make_shared<SystemDnsSdApi>(); }

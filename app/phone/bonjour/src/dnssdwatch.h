// What the three DNS-SD objects share: watching a reference's socket and
// letting go of a reference and its notifier.
#pragma once

#include <tavi/phone/dnssdapi.h>

#include <QObject>
#include <QSocketNotifier>

namespace tavi::phone {

// A read notifier on the reference's socket, parented to owner and calling
// its slot; null when the API gives no socket.
template <class Owner>
QSocketNotifier* WatchSocket(DnsSdApi& api, DNSServiceRef ref, Owner* owner, void (Owner::*slot)()) {
    const int fd = api.SockFD(ref);
    if (fd < 0) return nullptr;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, slot);
    return notifier;
}

// Deallocates a held reference and drops its notifier. The notifier may be
// the one whose signal is being delivered: it is switched off and deleted
// later.
inline void ReleaseOperation(DnsSdApi& api, DNSServiceRef& ref, QSocketNotifier*& notifier) {
    if (notifier != nullptr) {
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
        notifier = nullptr;
    }
    if (ref != nullptr) {
        DNSServiceRef held = ref;
        ref = nullptr;
        api.Deallocate(held);
    }
}

}  // namespace tavi::phone

// For tests and tools that broadcast: they run only where the sole network
// interface is loopback (a private namespace, see netns_run.sh), so that
// nothing they send can leave the machine.
#pragma once

#include <net/if.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace testnet {

inline bool OnlyLoopback() {
    struct if_nameindex* list = if_nameindex();
    if (list == nullptr) return false;
    int count = 0;
    bool onlyLo = true;
    for (const struct if_nameindex* i = list; i->if_index != 0; ++i, ++count)
        if (std::strcmp(i->if_name, "lo") != 0) onlyLo = false;
    if_freenameindex(list);
    return onlyLo && count == 1;
}

// Ends the process at once unless only loopback is there.
inline void RequireOnlyLoopback(const char* program) {
    if (OnlyLoopback()) return;
    std::fprintf(stderr,
                 "%s broadcasts: run it in a private network namespace holding only lo "
                 "(tests/discovery/scout_netns.sh), never in the machine's own\n",
                 program);
    std::exit(2);
}

// Whether the namespace keeps `port` from sockets bound to port 0
// (netns_run.sh reserves the fixed ports): one taken by a test's own
// socket first would make the code under test fail to bind it.
inline bool PortReserved(uint16_t port) {
    std::ifstream file("/proc/sys/net/ipv4/ip_local_reserved_ports");
    std::string item;
    while (std::getline(file, item, ',')) {
        unsigned long first = 0, last = 0;
        char dash = 0;
        std::istringstream in(item);
        if (!(in >> first)) continue;
        last = (in >> dash >> last && dash == '-') ? last : first;
        if (first <= port && port <= last) return true;
    }
    return false;
}

}  // namespace testnet

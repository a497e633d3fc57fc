// finding_latency [drops] [tick ms]: how fast the phone proxy finds and
// keeps phones, over simulated phones on loopback:
//  - a connected phone drops (closes the link, listens again) -> status 3
//    again, per drop (target p99: one recovery tick + 100 ms);
//  - a paired phone's first discovery announcement -> status 3 (target
//    p99 under 50 ms);
//  - a DNS-SD registration -> the device listed (target p99 under 3 s, one
//    retry interval), alone and among 100 services that never resolve, and
//    the search's start -> a phone listed among those 100.
// Broadcasts and talks to avahi: runs only inside
// tests/app/phone/avahi_netns.sh (private namespaces, daemon and bus).
#include "phone_record.h"
#include "percentile.h"
#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/ui/tavimsgbox.h>

#include <discovery/scout_wire.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dnssd_publisher.h"
#include "netns_guard.h"
#include "qt_testhome.h"
#include "scout_phone.h"
#include "sim_phone.h"

using Clock = std::chrono::steady_clock;

namespace {

using benchsupport::Percentile;

constexpr int kSilent = 100;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs the event loop until pred holds; false after timeoutMs.
bool Until(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void Report(const char* what, const std::vector<double>& ms, double targetP99) {
    const double p99 = Percentile(ms, 0.99);
    std::printf("%-40s n=%zu p50 %.1f ms, p99 %.1f ms (target p99 < %.0f ms) %s\n", what, ms.size(),
                Percentile(ms, 0.5), p99, targetP99, p99 < targetP99 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    testnet::RequireOnlyLoopback("finding_latency");
    if (std::getenv("TAVI_AVAHI_HARNESS") == nullptr) {
        std::fprintf(stderr, "finding_latency: run it through tests/app/phone/avahi_netns.sh\n");
        return 2;
    }
    if (!testhome::Setup()) return 2;
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    QCoreApplication app(argc, argv);
    iPhoneProxy::ProvideSettings(*AppInfo::GetInstance());
    const int drops = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int tickMs = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;

    TAVIMsgBox::GetInstance(true);
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    iPhoneProxy::Timings timings;
    timings.recoverIntervalMs = tickMs;
    timings.msgBoxCloseMs = 24 * 3600 * 1000;  // the box must not end the timed recovery
    proxy->SetTimings(timings);
    if (proxy->StartSearch() != 0) {
        std::fprintf(stderr, "finding_latency: discovery did not start\n");
        return 1;
    }
    PairbookSetting* pairbook = PairbookSetting::GetInstance();

    // Drops: the phone closes the link and listens again.
    {
        sim::SimPhone phone;
        DeviceRecord dev = PhoneRecord(phone.Port(), QStringLiteral("Dropper"));
        proxy->ConnectDevice(&dev, 1234);
        if (!Until([&] { return proxy->GetStatus() == ICS_CONNECTED; }, 5000)) return 1;
        std::vector<double> ms;
        for (int i = 0; i < drops; ++i) {
            const auto t0 = Clock::now();
            phone.CloseConnection();
            if (!Until([&] { return proxy->GetStatus() == ICS_RECOVERING; }, 5000)) return 1;
            if (!Until([&] { return proxy->GetStatus() == ICS_CONNECTED; }, tickMs * 5 + 5000)) return 1;
            ms.push_back(MsSince(t0));
        }
        char what[64];
        std::snprintf(what, sizeof what, "drop -> status 3 (tick %d ms)", tickMs);
        Report(what, ms, tickMs + 100.0);
        proxy->Disconnect();
        pairbook->RemoveiPhonePair("Dropper", false);
    }

    // First announcements: a new paired phone each round, player 1 free.
    {
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            const std::string name = "Announcer " + std::to_string(i);
            const std::string address = testscout::PhoneAddress(i);
            sim::SimPhone::Options o;
            o.listenAddress = address;
            sim::SimPhone phone(o);
            testscout::Phone scout(address, scoutnet::wire::kDefaultPort);
            scoutnet::wire::Announcement a;
            a.format = scoutnet::wire::kFormatFields;
            a.port = phone.Port();
            a.text = name + "\tApple iPhone";
            pairbook->SetPin(QString::fromStdString(name), 1234, false);
            const auto t0 = Clock::now();
            scout.Announce(a);
            if (!Until([&] { return proxy->GetStatus() == ICS_CONNECTED; }, 5000)) {
                std::fprintf(stderr, "finding_latency: announcement %d not connected\n", i);
                return 1;
            }
            ms.push_back(MsSince(t0));
            proxy->Disconnect();
            pairbook->RemoveiPhonePair(QString::fromStdString(name), false);
        }
        Report("first announcement -> status 3", ms, 50);
    }

    // DNS-SD registrations through the private daemon.
    {
        AppInfo::GetInstance()->m_AutoConnectDevice = false;
        testdnssd::Publisher publisher;
        // Times from each registration to the device listed; false when one
        // never is.
        auto timeRegistrations = [&](const char* prefix, int count, uint16_t firstPort, std::vector<double>& ms) {
            for (int i = 0; i < count; ++i) {
                const std::string name = prefix + std::to_string(i);
                const auto t0 = Clock::now();
                if (!publisher.Register(name, static_cast<uint16_t>(firstPort + i))) return false;
                if (!Until([&] { return proxy->FindDevice(QString::fromStdString(name)) != nullptr; }, 600000)) {
                    std::fprintf(stderr, "finding_latency: %s never listed\n", name.c_str());
                    return false;
                }
                ms.push_back(MsSince(t0));
                publisher.Unregister(name);
            }
            return true;
        };
        std::vector<double> ms;
        if (!timeRegistrations("Service ", 20, 40000, ms)) return 1;
        Report("DNS-SD registration -> listed", ms, 3000);

        // The same among a hundred services that never resolve (their host
        // has no address): a phone must not wait for them.
        for (int i = 0; i < kSilent; ++i) {
            const std::string name = "Silent " + std::to_string(i);
            const std::string host = "nohost-" + std::to_string(i) + ".local.";
            if (!publisher.Register(name, static_cast<uint16_t>(41000 + i), "_tavi._tcp.", host.c_str())) return 1;
        }
        for (int i = 0; i < kSilent; ++i)
            if (!publisher.Registered("Silent " + std::to_string(i))) return 1;
        ms.clear();
        if (!timeRegistrations("Among ", 10, 42000, ms)) return 1;
        Report("... among 100 silent services", ms, 3000);

        // The search starting with all of them there (the program's start).
        iPhoneProxy::ReleaseInstance();
        ms.clear();
        for (int i = 0; i < 5; ++i) {
            const std::string name = "Early " + std::to_string(i);
            if (!publisher.Register(name, static_cast<uint16_t>(43000 + i)) || !publisher.Registered(name)) return 1;
            proxy = iPhoneProxy::GetInstance();
            proxy->SetTimings(timings);
            const auto t0 = Clock::now();
            proxy->StartSearch();
            if (!Until([&] { return proxy->FindDevice(QString::fromStdString(name)) != nullptr; }, 600000)) {
                std::fprintf(stderr, "finding_latency: %s never listed\n", name.c_str());
                return 1;
            }
            ms.push_back(MsSince(t0));
            publisher.Unregister(name);
            iPhoneProxy::ReleaseInstance();
        }
        proxy = iPhoneProxy::GetInstance();
        Report("search start -> listed among 100 silent", ms, 3000);
    }
    iPhoneProxy::ReleaseInstance();
    TAVIMsgBox::ReleaseInstance();
    PairbookSetting::ReleaseInstance();
    return 0;
}

// proxy_latency [cycles]: how long a phone takes from ConnectDevice to
// status 3 on the GUI thread, and how long a library event takes from the
// library's thread to the proxy's status slot, over simulated phones on
// loopback. Binds the libraries' fixed ports and owns a discovery object:
// runs only in a namespace holding nothing but loopback
// (tests/support/netns_run.sh).
#include "phone_record.h"
#include "percentile.h"
#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/pairbooksetting.h>

#include <palmhub/palmlink.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "netns_guard.h"
#include "qt_testhome.h"
#include "sim_phone.h"

using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int64_t> g_acceptedAt{0};

// Stamps the moment the library raises "accepted".
void StampAccepted(int event, void*) {
    if (event == 1) g_acceptedAt.store(Clock::now().time_since_epoch().count());
}

using benchsupport::Percentile;

}  // namespace

int main(int argc, char** argv) {
    testnet::RequireOnlyLoopback("proxy_latency");
    if (!testhome::Setup()) return 2;
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    QCoreApplication app(argc, argv);
    iPhoneProxy::ProvideSettings(*AppInfo::GetInstance());
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

    // Registered before the proxy's listener, so the stamp is taken before
    // the proxy hands the event to the GUI thread.
    auto* extra = new CPalmlink;  // shares the player-1 library copy; kept, as the program keeps it
    extra->RegisterConnectionEvent(&StampAccepted, nullptr);
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();

    std::vector<double> connectMs, eventMs;
    sim::SimPhone phone;
    DeviceRecord dev = PhoneRecord(phone.Port(), QStringLiteral("Bench phone"));
    for (int i = 0; i < cycles; ++i) {
        QEventLoop loop;
        Clock::time_point connectedAt{};
        auto c = QObject::connect(proxy, &iPhoneProxy::StatusChangedEvent, &loop, [&](int s) {
            if (s != ICS_CONNECTED) return;
            connectedAt = Clock::now();
            loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        g_acceptedAt = 0;
        const Clock::time_point t0 = Clock::now();
        proxy->ConnectDevice(&dev, 1234);
        loop.exec();
        QObject::disconnect(c);
        if (connectedAt == Clock::time_point{}) {
            std::fprintf(stderr, "cycle %d: no status 3 within 5 s\n", i);
            return 1;
        }
        connectMs.push_back(std::chrono::duration<double, std::milli>(connectedAt - t0).count());
        const Clock::time_point accepted{Clock::duration(g_acceptedAt.load())};
        eventMs.push_back(std::chrono::duration<double, std::milli>(connectedAt - accepted).count());
        proxy->Disconnect();
    }
    std::printf("cycles %d\n", cycles);
    std::printf("ConnectDevice -> status 3 on the GUI thread: p50 %.3f ms, p99 %.3f ms\n",
                Percentile(connectMs, 0.50), Percentile(connectMs, 0.99));
    std::printf("library event -> GUI status slot:           p50 %.3f ms, p99 %.3f ms\n",
                Percentile(eventMs, 0.50), Percentile(eventMs, 0.99));
    iPhoneProxy::ReleaseInstance();
    PairbookSetting::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return 0;
}

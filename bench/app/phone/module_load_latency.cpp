// module_load_latency [loads]: the time from Start to a loaded game module
// for player 1 through the phone proxy: the fingerprint of a 5 MB module
// file checked against the catalogue's list, the real library's load and
// the module's view message to a connected simulated phone. Target p99
// under 500 ms, the delay after which the "Loading..." box would show; the
// box itself is left out (no message box exists here), so the figure is
// the work alone.
// Binds the phone link library's fixed ports: run it through
// tests/support/netns_run.sh.
#include "phone_record.h"
#include "percentile.h"
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>
#include <tavi/phone/iphoneproxy.h>

#include <palmhub/wire.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "netns_guard.h"
#include "qt_testhome.h"
#include "sim_phone.h"

using Clock = std::chrono::steady_clock;

namespace {

using benchsupport::Percentile;

bool Until(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    testnet::RequireOnlyLoopback("module_load_latency");
    if (!testhome::Setup()) return 2;
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    QCoreApplication app(argc, argv);
    iPhoneProxy::ProvideSettings(*AppInfo::GetInstance());
    const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    QTemporaryDir dir;
    const QString game = dir.filePath("G1");
    QDir().mkpath(game);
    qputenv("TAVI_INPUT_RECORD", dir.filePath("input.log").toLocal8Bit());
    // The fixture module padded to 5 MB: the fingerprint reads every byte.
    const QString module = game + "/libgame.so";
    if (!QFile::copy(QStringLiteral(TESTMOD_DIR "/libtestmod_v5.so"), module)) {
        std::fprintf(stderr, "no fixture module in %s\n", TESTMOD_DIR);
        return 2;
    }
    {
        QFile f(module);
        f.open(QIODevice::Append);
        f.write(QByteArray(5 * 1024 * 1024 - static_cast<int>(f.size()), '\x5a'));
    }
    const QString config = game + "/setting.config";
    {
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\"?><configuration><module_name>B</module_name><module_file>libgame.so"
                "</module_file><view_style><accle_freq>60</accle_freq><view_list value=\"1\"><view id=\"5\" "
                "name=\"v.png\"><button_list/></view></view_list></view_style></configuration>");
        f.close();
        QFile::copy(config, game + "/setting1.config");
    }
    std::array<char, tavi::kFileHashCodeSize> hash{};
    const std::u16string path = module.toStdU16String();
    GetFileHashCode(path.c_str(), hash.data());
    const QString list = QStringLiteral("OLDVERSION;") + QString::fromLatin1(hash.data()) + QStringLiteral(";");

    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    sim::SimPhone phone;
    DeviceRecord dev = PhoneRecord(phone.Port(), QStringLiteral("Bench phone"));
    proxy->ConnectDevice(&dev, 1234);
    if (!Until([&] { return proxy->GetStatus() == ICS_CONNECTED; }, 5000)) {
        std::fprintf(stderr, "the phone did not connect\n");
        return 1;
    }

    std::vector<double> loadMs, viewMs;
    for (int i = 0; i < loads; ++i) {
        proxy->Unload_Module();
        const size_t views = phone.MessagesOfType(palmhub::wire::MESSAGE_TYPE_CONFIGUREVIEW).size();
        const Clock::time_point t0 = Clock::now();
        const int r = proxy->Load_Module(config, game, list, QString());
        const Clock::time_point loaded = Clock::now();
        if (r != 0 || !phone.WaitForMessages(palmhub::wire::MESSAGE_TYPE_CONFIGUREVIEW, views + 1, 3000)) {
            std::fprintf(stderr, "load %d: result %d or no view message\n", i, r);
            return 1;
        }
        const Clock::time_point viewed = Clock::now();
        loadMs.push_back(std::chrono::duration<double, std::milli>(loaded - t0).count());
        viewMs.push_back(std::chrono::duration<double, std::milli>(viewed - t0).count());
    }
    proxy->Unload_Module();
    std::printf("loads %d (5 MB module)\n", loads);
    std::printf("Start -> Load_Module returned:       p50 %.1f ms, p99 %.1f ms (target p99 < 500 ms) %s\n",
                Percentile(loadMs, 0.5), Percentile(loadMs, 0.99), Percentile(loadMs, 0.99) < 500 ? "ok" : "MISSED");
    std::printf("Start -> view message at the phone:  p50 %.1f ms, p99 %.1f ms\n", Percentile(viewMs, 0.5),
                Percentile(viewMs, 0.99));
    iPhoneProxy::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return 0;
}

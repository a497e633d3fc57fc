// A module callback that blocks longer than Disconnect's bounded wait: the
// reader is left behind, the library copy is shut down and released, and
// the reader, when the callback finally returns, must touch nothing freed
// (the sanitizer build checks that) and must not call into the copy again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <platform/input.h>

#include "palmhub.h"
#include "free_port.h"
#include "sim_phone.h"
#include "utf16.h"
#include "wait_until.h"

using namespace palmhub;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ReaderLifetime, CallbackBlockingPastTheWaitOutlivesTheLibraryCopy) {
    fs::path dir = fs::temp_directory_path() / ("tavi-lifetime-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path modLog = dir / "module.log";
    setenv("TAVI_TESTMOD_LOG", modLog.c_str(), 1);
    platform::input::SetInput(platform::input::MakeRecordingBackend((dir / "input.log").string()));
    std::ofstream(dir / "setting.config")
        << "<configuration><module_file>libtestmod_v5.so</module_file>"
           "<view_style><view_list value=\"1\"><view id=\"5\" name=\"v.png\"/></view_list></view_style>"
           "<param name=\"key_block_ms\" value=\"1500\"/></configuration>";

    LinkSettings settings;
    settings.udpPort = testnet::FreeUdpPort();
    settings.disconnectWaitMs = 200;  // far shorter than the callback
    std::shared_ptr<Palmhub> hub = Palmhub::Create(settings);
    std::weak_ptr<Palmhub> watch = hub;
    std::u16string config = testtext::U16((dir / "setting.config").string());
    std::u16string modules = testtext::U16(TESTMOD_DIR);
    ASSERT_EQ(0, hub->Host().Load_Module(config.c_str(), modules.c_str(), nullptr, nullptr));

    sim::SimPhone phone;
    sim::EventLog events;
    hub->AddListener(&sim::EventLog::Callback, &events);
    hub->Host().State().pin = 1234;
    ASSERT_EQ(0, hub->Connect(u"127.0.0.1", phone.PortText().c_str()));
    ASSERT_TRUE(events.WaitFor(wire::kEventAccepted, 3000));
    // The phone shows the module's view.
    std::vector<uint8_t> sw(wire::SwitchView::kSize);
    wire::SwitchView{wire::kViewGame, 1}.Encode(sw.data());
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_SWITCHVIEW, sw));
    ASSERT_TRUE(testwait::Until([&] { return Has(Lines(modLog), "event 3 2"); }, 3s));

    // A key the module takes, and blocks in.
    wire::KeyMap key;
    key.index = 2;
    key.states[2] = 1;
    std::vector<uint8_t> payload(wire::KeyMap::kSize);
    key.Encode(payload.data());
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_KEYMAP, payload));
    ASSERT_TRUE(testwait::Until([&] { return Has(Lines(modLog), "key 2 1"); }, 3s));

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, hub->Disconnect());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms) << "Disconnect waits only its bound";
    EXPECT_FALSE(hub->IsConnected());

    // The facade's destructor: shut down and let go while the callback runs.
    hub->Shutdown();
    hub.reset();
    EXPECT_TRUE(Has(Lines(modLog), "key done")) << "unloading waited for the running callback";
    EXPECT_TRUE(Has(Lines(modLog), "exit"));
    // The reader returns from the module into a copy it kept alive, then lets go.
    ASSERT_TRUE(testwait::Until([&] { return watch.expired(); }, 5s));

    // A new copy on the same port works as usual.
    std::shared_ptr<Palmhub> again = Palmhub::Create(settings);
    sim::EventLog events2;
    again->AddListener(&sim::EventLog::Callback, &events2);
    again->Host().State().pin = 1234;
    ASSERT_EQ(0, again->Connect(u"127.0.0.1", phone.PortText().c_str()));
    EXPECT_TRUE(events2.WaitFor(wire::kEventAccepted, 3000));
    again->Shutdown();

    platform::input::SetInput(nullptr);
    unsetenv("TAVI_TESTMOD_LOG");
    fs::remove_all(dir);
}

}  // namespace

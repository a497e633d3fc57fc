// The joystick's inside: the backend choice, the device wrapper before and
// after its joystick is plugged, the simulated bus device read back in the
// same process, and the /dev/uhid backend against a stand-in for the
// kernel (a packet socket pair speaking uhid events).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <padway/descriptors.h>

#include "device.h"
#include "padway_env.h"
#include "sim_bus.h"
#include "uhid.h"

using namespace padway;
using namespace padway::forge;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BackendChoice, PicksAsAsked) {
    padtest::RuntimeDir dir;
    // /dev/null can be opened and so passes for a uhid that is there. An empty mode prefers uhid
    // and falls back to the simulated bus; "uhid" has no fallback. RuntimeDir sets the backend
    // variable to "sim", yet the second row expects uhid: the BackendChoice passed in decides, not
    // the environment.
    struct Case {
        const char* what;
        const char* mode;
        const char* uhidPath;
        HRESULT want;
        bool sim;
    } cases[] = {
        {"no uhid: simulated bus", "", "/nonexistent/uhid", S_OK, true},
        {"uhid there: uhid", "", "/dev/null", S_OK, false},
        {"sim forced over uhid", "sim", "/dev/null", S_OK, true},
        {"uhid forced, not there", "uhid", "/nonexistent/uhid", E_FAIL, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<HidBackend> backend;
        EXPECT_EQ(OpenBackend(BackendChoice{c.mode, c.uhidPath}, dir.path(), &backend), c.want) << c.what;
        if (Failed(c.want)) {
            EXPECT_FALSE(backend) << c.what;
        } else {
            ASSERT_TRUE(backend) << c.what;
            EXPECT_EQ(dynamic_cast<SimBusDevice*>(backend.get()) != nullptr, c.sim) << c.what;
        }
    }
}

TEST(Device, WithoutJoystickEveryCallFails) {
    padtest::RuntimeDir dir;
    CPadforge dev;
    const uint8_t r[8] = {};
    uint8_t out[8];
    // Not 0, so that the 0 checked after the failing call proves the call wrote it.
    int32_t value = -1;
    EXPECT_EQ(dev.SerialNumber(&value), E_FAIL);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(dev.WriteInputReport(r, 8), E_FAIL);
    EXPECT_EQ(dev.WriteFeatureReport(r, 8), E_FAIL);
    EXPECT_EQ(dev.ReadOutputReport(out, &value), E_FAIL);
    EXPECT_EQ(value, 0);

    ASSERT_EQ(dev.ConnectDevice(BackendChoice{"sim", {}}), S_OK);
    EXPECT_EQ(dev.WriteInputReport(r, 8), S_OK);
    // Disconnecting puts the wrapper back to its first state: a second call still succeeds, and
    // report calls fail as they did before connecting.
    EXPECT_EQ(dev.DisconnectDevice(), S_OK);
    EXPECT_EQ(dev.DisconnectDevice(), S_OK);  // nothing left to do
    EXPECT_EQ(dev.WriteInputReport(r, 8), E_FAIL);
    EXPECT_EQ(dev.SerialNumber(&value), E_FAIL);
}

TEST(Device, SimulatedJoystickReadsBack) {
    padtest::RuntimeDir dir;
    CPadforge dev;
    ASSERT_EQ(dev.ConnectDevice(BackendChoice{"sim", {}}), S_OK);
    // The pointer is borrowed from dev and is used only before DisconnectDevice below.
    auto* sim = dynamic_cast<SimBusDevice*>(dev.Backend());
    ASSERT_NE(sim, nullptr);
    EXPECT_TRUE(sim->Plugged());
    EXPECT_FALSE(sim->HostAttached());  // no host listens: a plain device
    EXPECT_EQ(sim->Descriptors().port, 1);
    EXPECT_EQ(sim->Descriptors().strings.at(3), u"1");

    const uint8_t report[8] = {0, 1, 2, 3, 4, 0x15, 0x80, 0x0F};
    ASSERT_EQ(dev.WriteInputReport(report, 8), S_OK);
    // The device keeps the report without its id byte: the range from report + 1 to report + 8 is
    // seven bytes.
    EXPECT_EQ(sim->InputReport(), Bytes(report + 1, report + 8));
    const uint8_t bad[8] = {1, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(dev.WriteInputReport(bad, 8), E_INVALIDARG);
    EXPECT_EQ(sim->InputReport(), Bytes(report + 1, report + 8));  // unchanged

    // Set without an id, seven bytes; reading through the wrapper puts the 0 in front, hence size
    // 8.
    sim->SetOutputReport({7, 6, 5, 4, 3, 2, 1});
    uint8_t out[8] = {};
    int32_t size = 0;
    EXPECT_EQ(dev.ReadOutputReport(out, &size), S_OK);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0, 7, 6, 5, 4, 3, 2, 1}));

    // A lock file stands for the port while plugged; a new device reuses the port after.
    EXPECT_TRUE(std::filesystem::exists(RootHubPort::LockPath(dir.path(), 1)));
    dev.DisconnectDevice();
    // Getting number 1 back shows that disconnecting let go of the port's lock, whether or not the
    // file itself remains.
    auto port = RootHubPort::ClaimFree(dir.path());
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Number(), 1);
}

// Stands in for the kernel's side of /dev/uhid.
class FakeKernel {
public:
    // A packet socket keeps message borders, so one recv returns exactly one event. With a byte
    // stream, two events could run together.
    FakeKernel() { ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_); }
    // Closes only the kernel's end; closing the other one here as well would close a descriptor
    // the backend owns.
    ~FakeKernel() {
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    int DeviceEnd() { return fds_[0]; }  // the backend owns it
    bool Next(uhid_event* ev) {
        // Clears what an earlier event left, so fields beyond a shorter message read as zero.
        std::memset(ev, 0, sizeof *ev);
        // Does not block: an empty queue gives false at once, so the backend must have sent its
        // event before this is called. The cast keeps the comparison signed; compared as unsigned,
        // the -1 of a failed recv would count as a huge size.
        return ::recv(fds_[1], ev, sizeof *ev, MSG_DONTWAIT) >= static_cast<ssize_t>(sizeof ev->type);
    }
    // ASSERT needs a void function and returns only from Send, so a failed send marks the test as
    // failed but does not stop it.
    void Send(const uhid_event& ev) { ASSERT_EQ(::send(fds_[1], &ev, sizeof ev, 0), ssize_t(sizeof ev)); }

private:
    int fds_[2] = {-1, -1};
};

TEST(Uhid, EventsTheKernelSees) {
    FakeKernel kernel;
    auto dev = std::make_unique<UhidDevice>(kernel.DeviceEnd());
    ASSERT_EQ(dev->Plug(DeviceDescriptors::ForPort(2)), S_OK);

    uhid_event ev;
    ASSERT_TRUE(kernel.Next(&ev));
    ASSERT_EQ(ev.type, UHID_CREATE2);
    // A reference into ev, valid as create data only until the next call of Next overwrites it.
    const uhid_create2_req& c = ev.u.create2;
    EXPECT_STREQ(reinterpret_cast<const char*>(c.name), "Vendor TAVI Joystick");
    EXPECT_STREQ(reinterpret_cast<const char*>(c.uniq), "2");
    EXPECT_STREQ(reinterpret_cast<const char*>(c.phys), "padforge/port2");
    EXPECT_EQ(c.rd_size, 106);
    EXPECT_EQ(0, std::memcmp(c.rd_data, usb::kReportDescriptor.data(), 106));
    EXPECT_EQ(c.bus, 0x03);  // USB
    EXPECT_EQ(c.vendor, usb::kJoystickVendorId);
    EXPECT_EQ(c.product, usb::kJoystickProductId);
    EXPECT_EQ(c.version, 0x0120u);

    const uint8_t report[7] = {10, 20, 30, 40, 0x13, 0, 0};
    ASSERT_EQ(dev->WriteInputReport(report, 7), S_OK);
    ASSERT_TRUE(kernel.Next(&ev));
    ASSERT_EQ(ev.type, UHID_INPUT2);
    EXPECT_EQ(ev.u.input2.size, 7);
    EXPECT_EQ(0, std::memcmp(ev.u.input2.data, report, 7));

    // An output report from a game, then a host asking for the input report.
    uhid_event out{};
    out.type = UHID_OUTPUT;
    out.u.output.size = 7;
    out.u.output.rtype = UHID_OUTPUT_REPORT;
    for (int i = 0; i < 7; ++i) out.u.output.data[i] = uint8_t(0xB0 + i);
    kernel.Send(out);
    uhid_event ask{};
    ask.type = UHID_GET_REPORT;
    // An arbitrary request number; the reply has to carry the same one, so the kernel can match it
    // to its request.
    ask.u.get_report.id = 42;
    ask.u.get_report.rtype = UHID_INPUT_REPORT;
    kernel.Send(ask);

    Bytes got;
    bool have = false;
    // Both events are queued by now. This one call has to hand back the output report and also
    // answer the request behind it, since Next below does not wait for a reply.
    ASSERT_EQ(dev->ReadOutputReport(&got, &have), S_OK);
    ASSERT_TRUE(have);
    EXPECT_EQ(got, (Bytes{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}));
    ASSERT_TRUE(kernel.Next(&ev));
    ASSERT_EQ(ev.type, UHID_GET_REPORT_REPLY);
    EXPECT_EQ(ev.u.get_report_reply.id, 42u);
    EXPECT_EQ(ev.u.get_report_reply.err, 0);
    EXPECT_EQ(ev.u.get_report_reply.size, 7);
    // The answer to the request is the last input report written, the same seven bytes as above.
    EXPECT_EQ(0, std::memcmp(ev.u.get_report_reply.data, report, 7));

    // Destroying the device must send UHID_DESTROY before its end closes; a queued message can
    // still be read afterwards.
    dev.reset();  // unplug
    ASSERT_TRUE(kernel.Next(&ev));
    EXPECT_EQ(ev.type, UHID_DESTROY);
}

}  // namespace

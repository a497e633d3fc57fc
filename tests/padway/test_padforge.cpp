// libPadforge.so through its one export, with the simulated bus's host
// reading what the joystick shows and sends: the descriptors byte for
// byte, the report calls' argument checks in their order, output reports,
// root-hub ports and unplugging.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include <padway/descriptors.h>
#include <padway/padforge.h>

#include "padforge_host.h"
#include "padway_env.h"

using namespace padway;
namespace host = padway::simhost;

namespace {

using Bytes = std::vector<uint8_t>;

// The report descriptor item by item, as the joystick must report it.
const Bytes kExpectedReportDescriptor = {
    0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0xA1, 0x02, 0x75, 0x08, 0x95, 0x04, 0x15, 0x00, 0x26, 0xFF,
    0x00, 0x35, 0x00, 0x46, 0xFF, 0x00, 0x09, 0x30, 0x09, 0x31, 0x09, 0x35, 0x09, 0x36, 0x15, 0x00,
    0x26, 0xFF, 0x00, 0x81, 0x02, 0x09, 0x39, 0x15, 0x01, 0x25, 0x08, 0x35, 0x00, 0x46, 0x3B, 0x01,
    0x65, 0x14, 0x75, 0x04, 0x95, 0x01, 0x81, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29, 0x10, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x10, 0x55, 0x00, 0x65, 0x00, 0x81, 0x02, 0x75, 0x01, 0x95, 0x04,
    0x81, 0x01, 0x65, 0x00, 0xC0, 0xA1, 0x02, 0x75, 0x08, 0x95, 0x07, 0x46, 0xFF, 0x00, 0x26, 0xFF,
    0x00, 0x0B, 0x20, 0x00, 0x00, 0xFF, 0x91, 0x02, 0xC0, 0xC0,
};

// Each char16_t gives its low byte, then its high byte: u"1" becomes 0x31, 0x00. The two header
// bytes of a string descriptor are not added here; the caller puts them in front.
Bytes Utf16Le(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(uint8_t(c & 0xFF));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

// The string descriptors of one plug record, by index.
std::vector<Bytes> SplitStrings(const Bytes& blob) {
    std::vector<Bytes> out;
    // Each descriptor starts with its own length, header included, so that byte is also the step
    // to the next one. A length below 2 ends the walk, since 0 would never advance, and so does
    // one that runs past the blob. What follows is dropped without an error, so callers must check
    // the count or use at().
    for (size_t at = 0; at < blob.size() && blob[at] >= 2 && at + blob[at] <= blob.size(); at += blob[at])
        out.emplace_back(blob.begin() + static_cast<long>(at),
                         blob.begin() + static_cast<long>(at + blob[at]));
    return out;
}

// Lets unique_ptr end the object through Release instead of delete. Resetting a Forge, or leaving
// its scope, is therefore what unplugs the joystick in these tests.
struct Released {
    void operator()(IPadforge* p) const {
        if (p != nullptr) p->Release();
    }
};
using Forge = std::unique_ptr<IPadforge, Released>;

class PadforgeTest : public ::testing::Test {
protected:
    Forge Create(HRESULT* result = nullptr) {
        // A non-null start value that is never dereferenced: a failing CreatePadforge has to
        // overwrite it with null, which a null start could not show.
        IPadforge* p = reinterpret_cast<IPadforge*>(0x1);
        const HRESULT hr = CreatePadforge(&p);
        if (result != nullptr) *result = hr;
        if (Failed(hr)) {
            EXPECT_EQ(p, nullptr);
        }
        // A failure gives an empty Forge, so the start value can never reach Release.
        return Forge(Succeeded(hr) ? p : nullptr);
    }
    // Joins all input records into one byte string, each led by its payload length, so that one
    // comparison covers count, order and borders. An empty payload followed by {10, 20, 30} reads
    // 0, 3, 10, 20, 30.
    Bytes Inputs() {
        Bytes all;
        for (const auto& r : host_.Records(host::kRecordInput)) {
            all.push_back(uint8_t(r.payload.size()));
            all.insert(all.end(), r.payload.begin(), r.payload.end());
        }
        return all;
    }

    // Must stay above host_: host_ is built from its path, and members are destroyed in reverse
    // order, so the host goes before the folder is removed.
    padtest::RuntimeDir dir_;
    testhost::SimHost host_{dir_.path()};
};

TEST_F(PadforgeTest, PlugShowsTheJoystickDescriptors) {
    ASSERT_TRUE(host_.ok());
    Forge forge = Create();
    ASSERT_TRUE(forge);
    // The wait has to come before Records()[0] below, which would index an empty list if no plug
    // record had arrived.
    ASSERT_TRUE(host_.WaitFor(host::kRecordPlug, 1));
    const testhost::Record plug = host_.Records(host::kRecordPlug)[0];
    EXPECT_EQ(plug.port, 1);
    host::PlugRecord d;
    ASSERT_TRUE(host::PlugRecord::Decode(plug.payload.data(), plug.payload.size(), &d));

    ASSERT_EQ(d.report.size(), 106u);
    EXPECT_EQ(d.report, kExpectedReportDescriptor);

    // Device descriptor: the fields the joystick sets, then the rest.
    ASSERT_EQ(d.device.size(), 18u);
    EXPECT_EQ(d.device[0], 18);
    EXPECT_EQ(d.device[1], 1);
    // USB stores 16-bit fields low byte first, so bytes 0x00, 0x01 read as 0x0100. The shift binds
    // tighter than the bitwise or, so no brackets are needed.
    EXPECT_EQ(d.device[2] | d.device[3] << 8, 0x0100);  // bcdUSB
    EXPECT_EQ(d.device[8] | d.device[9] << 8, usb::kJoystickVendorId);
    EXPECT_EQ(d.device[10] | d.device[11] << 8, usb::kJoystickProductId);
    EXPECT_EQ(d.device[12] | d.device[13] << 8, 0x0120);  // bcdDevice
    EXPECT_EQ(d.device[14], 1);                           // iManufacturer
    EXPECT_EQ(d.device[15], 2);                           // iProduct
    EXPECT_EQ(d.device[16], 3);                           // iSerialNumber
    EXPECT_EQ(d.device[17], 1);                           // one configuration

    // Configuration 0: attributes 0x80, no power; its HID descriptor names
    // the 106-byte report descriptor.
    ASSERT_GE(d.configuration.size(), 9u + 9u + 9u);
    EXPECT_EQ(d.configuration[1], 2);
    // The total length in bytes 2 and 3 covers the whole chain of descriptors behind the
    // configuration, not just its own nine bytes.
    EXPECT_EQ(size_t(d.configuration[2] | d.configuration[3] << 8), d.configuration.size());
    EXPECT_EQ(d.configuration[7], 0x80);
    EXPECT_EQ(d.configuration[8], 0);
    // The chain has no index, so offsets are sums: the configuration takes bytes 0 to 8, the
    // interface descriptor starts at 9 and the HID descriptor at 18. Another descriptor put
    // between them would shift these checks.
    EXPECT_EQ(d.configuration[9 + 1], 4);     // interface
    EXPECT_EQ(d.configuration[9 + 5], 0x03);  // HID class
    EXPECT_EQ(d.configuration[18 + 1], 0x21);
    // Byte 6 of the HID descriptor is the type of the descriptor it refers to, 0x22 for a report
    // descriptor; bytes 7 and 8 are its length, which must agree with the size checked above.
    EXPECT_EQ(d.configuration[18 + 6], 0x22);
    EXPECT_EQ(d.configuration[18 + 7] | d.configuration[18 + 8] << 8, 106);

    const std::vector<Bytes> strings = SplitStrings(d.strings);
    ASSERT_EQ(strings.size(), 4u);
    // String index 0 holds no text but the language list: length 4, type 3, then the language id
    // 0x0409 (US English), low byte first.
    EXPECT_EQ(strings[0], (Bytes{4, 3, 0x09, 0x04}));
    const std::u16string texts[] = {u"Vendor", u"TAVI Joystick", u"1"};
    for (int i = 1; i <= 3; ++i) {
        // The length byte counts the header and two bytes per character: "Vendor" has 6
        // characters, so 2 + 2 * 6 = 14.
        Bytes want{uint8_t(2 + 2 * texts[i - 1].size()), 3};
        const Bytes text = Utf16Le(texts[i - 1]);
        want.insert(want.end(), text.begin(), text.end());
        EXPECT_EQ(strings[size_t(i)], want) << "string " << i;
    }

    // Starts at a value no port has, so the 1 below must come from the call. The serial number is
    // the root-hub port number.
    int32_t serial = -1;
    EXPECT_EQ(forge->SerialNumber(&serial), S_OK);
    EXPECT_EQ(serial, 1);
    EXPECT_EQ(forge->SerialNumber(nullptr), E_POINTER);

    forge.reset();  // release: unplugged
    EXPECT_TRUE(host_.WaitFor(host::kRecordUnplug, 1));
}

TEST_F(PadforgeTest, ReportArgumentChecksInOrder) {
    Forge forge = Create();
    ASSERT_TRUE(forge);
    ASSERT_TRUE(host_.WaitFor(host::kRecordPlug, 1));
    // Byte 0 is the report id, which must be 0; the other seven are the report itself. The two
    // arrays differ in the id, so id1 can only be refused for that.
    const uint8_t good[8] = {0, 10, 20, 30, 40, 0x5F, 0xA6, 0x07};
    const uint8_t id1[8] = {1, 10, 20, 30, 40, 0, 0, 0};
    // The rows pin down which check wins when two arguments are bad. Size above 8 comes first
    // (null with 9 is E_INVALIDARG), then the pointer (null with 0 is E_POINTER), and only then a
    // size below 1 (a good pointer with 0 is E_INVALIDARG).
    struct Case {
        const char* what;
        const uint8_t* report;
        int32_t size;
        HRESULT want;
    } cases[] = {
        {"size 9 beats a null pointer", nullptr, 9, E_INVALIDARG},
        {"size 9", good, 9, E_INVALIDARG},
        {"size 8, null pointer", nullptr, 8, E_POINTER},
        {"size 0, null pointer", nullptr, 0, E_POINTER},
        {"size 0", good, 0, E_INVALIDARG},
        {"size -1", good, -1, E_INVALIDARG},
        {"report id 1", id1, 8, E_INVALIDARG},
        {"size 1: an empty report", good, 1, S_OK},
        {"size 8", good, 8, S_OK},
        {"size 4", good, 4, S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(forge->WriteInputReport(c.report, c.size), c.want) << c.what;
        EXPECT_EQ(forge->WriteFeatureReport(c.report, c.size), c.want) << c.what;
    }
    // Only the accepted ones reached the joystick, without their id, in order.
    ASSERT_TRUE(host_.WaitFor(host::kRecordInput, 3));
    ASSERT_TRUE(host_.WaitFor(host::kRecordFeature, 3));
    // Length, then payload, for each of the three accepted sizes. Size 1 is the id alone and
    // leaves 0 bytes; size 8 leaves 7; size 4 leaves 3, namely 10, 20, 30.
    const Bytes want = {0, 7, 10, 20, 30, 40, 0x5F, 0xA6, 0x07, 3, 10, 20, 30};
    EXPECT_EQ(Inputs(), want);
    const auto features = host_.Records(host::kRecordFeature);
    ASSERT_EQ(features.size(), 3u);
    EXPECT_EQ(features[1].payload, (Bytes{10, 20, 30, 40, 0x5F, 0xA6, 0x07}));
}

TEST_F(PadforgeTest, OutputReports) {
    Forge forge = Create();
    ASSERT_TRUE(forge);
    ASSERT_TRUE(host_.WaitFor(host::kRecordPlug, 1));

    // Null arguments: the size still becomes the capacity, 8.
    int32_t size = 3;
    EXPECT_EQ(forge->ReadOutputReport(nullptr, &size), E_POINTER);
    EXPECT_EQ(size, 8);
    uint8_t buf[8];
    EXPECT_EQ(forge->ReadOutputReport(buf, nullptr), E_POINTER);

    // Nothing from the host yet: success, size 0, buffer untouched.
    std::memset(buf, 0xEE, sizeof buf);
    size = 8;
    EXPECT_EQ(forge->ReadOutputReport(buf, &size), S_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Bytes(buf, buf + 8), Bytes(8, 0xEE));

    // The sizes read back include the id byte 0 put in front: 3 bytes sent give size 4 and leave
    // the last four bytes of the buffer alone. Eight bytes would need 9, so the call reports
    // E_OUTOFMEMORY but still delivers the id and the first 7.
    struct Case {
        const char* what;
        Bytes sent;
        HRESULT want;
        int32_t size;
        Bytes read;  // what the buffer holds; 0xEE where untouched
    } cases[] = {
        {"7 bytes", {1, 2, 3, 4, 5, 6, 7}, S_OK, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"3 bytes", {9, 8, 7}, S_OK, 4, {0, 9, 8, 7, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"empty", {}, S_OK, 1, {0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"8 bytes: cut to 7",
         {11, 12, 13, 14, 15, 16, 17, 18},
         E_OUTOFMEMORY,
         8,
         {0, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host_.SendOutput(1, c.sent)) << c.what;
        std::memset(buf, 0xEE, sizeof buf);
        // Goes in as 0 and the data still arrives, so the incoming value is not taken as the
        // buffer's capacity. The caller must always provide 8 bytes.
        size = 0;
        EXPECT_EQ(forge->ReadOutputReport(buf, &size), c.want) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        EXPECT_EQ(Bytes(buf, buf + 8), c.read) << c.what;
    }
    // The last output report stays readable.
    EXPECT_EQ(forge->ReadOutputReport(buf, &size), E_OUTOFMEMORY);
}

TEST_F(PadforgeTest, TakesTheNextFreeRootHubPort) {
    // Port 1 held as another process would hold it.
    const int held =
        ::open((dir_.path() + "/padforge-port-1.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file description, not to the process. This separate open
    // therefore blocks the library's own attempt even though both run in one process.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    Forge a = Create();
    Forge b = Create();
    ASSERT_TRUE(a && b);
    int32_t pa = 0, pb = 0;
    EXPECT_EQ(a->SerialNumber(&pa), S_OK);
    EXPECT_EQ(b->SerialNumber(&pb), S_OK);
    EXPECT_EQ(pa, 2);
    EXPECT_EQ(pb, 3);
    ASSERT_TRUE(host_.WaitFor(host::kRecordPlug, 2));
    host::PlugRecord d;
    // Record 0 belongs to a, which was created first, so its serial string must be "2".
    const auto plug = host_.Records(host::kRecordPlug)[0];
    ASSERT_TRUE(host::PlugRecord::Decode(plug.payload.data(), plug.payload.size(), &d));
    EXPECT_EQ(SplitStrings(d.strings).at(3), (Bytes{4, 3, '2', 0}));  // serial number "2"

    // A port let go is taken again.
    a.reset();
    // Ports 1 and 3 are still taken here, by held and b, so the lowest free one is 2 again.
    Forge c = Create();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->SerialNumber(&pa), S_OK);
    EXPECT_EQ(pa, 2);
    ::close(held);
}

TEST_F(PadforgeTest, NoFreePortNoJoystick) {
    std::vector<int> held;
    // Takes the lock files of ports 1 to 8, which leaves the library none to claim.
    for (int n = 1; n <= 8; ++n) {
        const int fd = ::open((dir_.path() + "/padforge-port-" + std::to_string(n) + ".lock").c_str(),
                              O_RDWR | O_CREAT, 0600);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }
    // Starts as success, so the E_FAIL below must have come through Create.
    HRESULT hr = S_OK;
    EXPECT_FALSE(Create(&hr));
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(CreatePadforge(nullptr), E_POINTER);
    for (int fd : held) ::close(fd);
    EXPECT_TRUE(host_.Records(host::kRecordPlug).empty());
}

TEST_F(PadforgeTest, RefusesAnOpenRuntimeFolder) {
    ::chmod(dir_.path().c_str(), 0755);
    // The folder was made 0700; with 0755 other users can list and enter it, and creation must
    // fail although every port is free.
    HRESULT hr = S_OK;
    EXPECT_FALSE(Create(&hr));
    EXPECT_EQ(hr, E_FAIL);
    ::chmod(dir_.path().c_str(), 0700);
}

TEST_F(PadforgeTest, CallsFromSeveralThreadsAreSerialised) {
    Forge forge = Create();
    ASSERT_TRUE(forge);
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference, which holds because all threads are joined before the test ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Thread and counter are both written twice, so a report mixed from two threads
                // would show. Without the id, the payload is t, i, t, i, 0, 0, 0.
                const uint8_t r[8] = {0, uint8_t(t), uint8_t(i), uint8_t(t), uint8_t(i), 0, 0, 0};
                EXPECT_EQ(forge->WriteInputReport(r, 8), S_OK);
                uint8_t out[8];
                int32_t size = 8;
                // Only adds a competing call on the same object; its result is not checked.
                forge->ReadOutputReport(out, &size);
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(host_.WaitFor(host::kRecordInput, kThreads * kEach));
    // Each thread's reports arrive whole and in its order.
    std::vector<int> next(kThreads, 0);
    // Reports of different threads may interleave freely. next holds the counter expected from
    // each thread, so a lost, doubled or swapped report breaks the match.
    for (const auto& r : host_.Records(host::kRecordInput)) {
        ASSERT_EQ(r.payload.size(), 7u);
        const int t = r.payload[0];
        EXPECT_EQ(r.payload[2], t);
        EXPECT_EQ(r.payload[1], uint8_t(next[size_t(t)]++));
    }
}

}  // namespace

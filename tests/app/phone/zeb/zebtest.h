// The Zeb link on the fake HID backend, a manual clock, the recording input
// backend and a library stand-in that records the calls it gets.
#pragma once

#include <tavi/phone/zeb_proxy.h>

#include <platform/hid.h>
#include <platform/hid_fake.h>
#include <platform/input.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "wait_until.h"

namespace zebtest {

constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x3C4D;

// The controller's reports as its maker describes them.
inline std::vector<uint8_t> KeyReport(std::initializer_list<int> keys, int8_t x = 0, int8_t y = 0, int8_t z = 0) {
    // Key index -> byte A or B and its bit.
    static const struct {
        int byte;
        uint8_t bit;
    } kBits[12] = {{0, 0x20}, {0, 0x40}, {0, 0x10}, {0, 0x08}, {0, 0x04}, {0, 0x02},
                   {0, 0x01}, {1, 0x01}, {1, 0x02}, {1, 0x04}, {1, 0x08}, {1, 0x10}};
    uint8_t a = 0;
    uint8_t b = 0;
    for (int k : keys) (kBits[k].byte == 0 ? a : b) |= kBits[k].bit;
    return {0x01, a, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z), b};
}

inline std::vector<uint8_t> PointerReport(int16_t vertical, int16_t horizontal) {
    const auto v = static_cast<uint16_t>(vertical);
    const auto h = static_cast<uint16_t>(horizontal);
    return {0x03, static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8), 0x00,
            static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8)};
}

const std::vector<uint8_t> kVibrate = {0x07, 0x04, 0x01, 0x03, 0x04, 0x05, 0x06, 0x07};
const std::vector<uint8_t> kProbe = {0x07, 0x00, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00};
const std::vector<uint8_t> kStartup1 = {0x21, 0x09, 0x07, 0x03, 0x00, 0x00, 0x80, 0x00};
const std::vector<uint8_t> kStartup2 = {0x07, 0x02, 0x07, 0x00, 0x80, 0x15, 0x00, 0x00};

// The players' libraries as far as the link can see them.
class RecordingLibrary : public ZebLibraryCalls {
public:
    bool HasPlayer(int p) const override { return (p == 0 || p == 1) && has[p]; }
    void KeyMsg(int p, unsigned short index, unsigned short state) override {
        Add("key " + std::to_string(p) + " " + std::to_string(index) + " " + std::to_string(state));
    }
    void AccMsg(int p, double x, double y, double z) override {
        char text[96];
        std::snprintf(text, sizeof text, "acc %d %.4f %.4f %.4f", p, x, y, z);
        Add(text);
    }
    void EventMsg(int p, unsigned short kind, int value) override {
        Add("event " + std::to_string(p) + " " + std::to_string(kind) + " " + std::to_string(value));
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mu);
        return calls;
    }
    // Calls that begin with prefix.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : Calls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mu);
        calls.clear();
    }
    bool has[2] = {true, true};

private:
    void Add(std::string line) {
        std::lock_guard<std::mutex> lock(mu);
        calls.push_back(std::move(line));
    }
    mutable std::mutex mu;
    std::vector<std::string> calls;
};

class ZebFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ZebEnvironment env;
        env.hid = &hid;
        env.clock = &clock;
        env.input = &input;
        env.library = &library;
        env.ids = [this](uint16_t& v, uint16_t& p) {
            if (!idsSet) return false;
            v = kVid;
            p = kPid;
            return true;
        };
        zeb = std::make_unique<zeb_proxy>(nullptr, nullptr, env);
        // Half-way across the recording backend's screen.
        Warp(960, 540);
    }
    void TearDown() override { zeb.reset(); }

    platform::hid::FakeController Controller(const std::string& path) {
        platform::hid::FakeController c;
        c.path = path;
        c.vendor = kVid;
        c.product = kPid;
        c.perCollection = true;
        for (int i = 0; i < 20; ++i) c.identity[i] = static_cast<uint8_t>(0x10 * (i % 16) + i % 7);
        return c;
    }
    // Plugs a controller in and lists it with a detection pass.
    void PlugAndDetect(const std::string& path) {
        hid.Plug(Controller(path));
        zeb->DetectZebDevice();
    }
    // Plugs controllers, lists them and gives them players 0, 1, ...
    void ConnectPlayers(std::initializer_list<std::string> paths) {
        for (const std::string& p : paths) hid.Plug(Controller(p));
        zeb->DetectZebDevice();
        int player = 0;
        for (const ZebDevice& d : zeb->Devices()) ASSERT_EQ(0, zeb->Connect(d.name, player++));
        hid.ClearFeatures();
    }
    // Queues reports due from startMs on at ratePerSec and waits until the
    // reader has taken all of them in.
    void Feed(const std::string& path, const std::vector<std::vector<uint8_t>>& reports, double ratePerSec,
              int64_t startMs) {
        const long before = zeb->ReportsRead();
        hid.Stream(path, reports, ratePerSec, startMs);
        ASSERT_TRUE(testwait::Until([&] { return zeb->ReportsRead() >= before + static_cast<long>(reports.size()); },
                                    std::chrono::seconds(20)))
            << "the reader took in " << zeb->ReportsRead() - before << " of " << reports.size();
    }
    // One report due at t.
    void At(const std::string& path, int64_t t, const std::vector<uint8_t>& report) { Feed(path, {report}, 1, t); }
    std::pair<int, int> Cursor() {
        int x = 0;
        int y = 0;
        input.CursorPos(x, y);
        return {x, y};
    }
    void Warp(int x, int y) {
        int w = 0;
        int h = 0;
        input.ScreenSize(w, h);
        input.MoveAbsolute(x * 65535 / (w - 1), y * 65535 / (h - 1));
    }
    // Feature reports sent to path with these bytes, with their times.
    std::vector<int64_t> SentTimes(const std::string& path, const std::vector<uint8_t>& bytes) const {
        std::vector<int64_t> times;
        for (const auto& r : hid.Features())
            if (!r.get && r.path == path && r.bytes == bytes) times.push_back(r.timeMs);
        return times;
    }

    platform::hid::ManualClock clock{100000};
    platform::hid::FakeBackend hid{clock};
    platform::input::RecordingBackend input{""};
    RecordingLibrary library;
    bool idsSet = true;
    std::unique_ptr<zeb_proxy> zeb;
};

}  // namespace zebtest

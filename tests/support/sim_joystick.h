// The simulated joystick as a client's test sees it (a game module's
// joystick edition, or its link on its own): a private runtime folder
// (XDG_RUNTIME_DIR, the simulated bus forced), the bus's host side
// (padforge_host.h), and the kernel's part the simulated bus leaves out:
// every joystick plugged gets an entry in a HID listing folder of the test's
// own, named as /sys/bus/hid/devices names it ("0003:VVVV:PPPP.NNNN", the
// ids from the device descriptor, instance numbers counting up), removed
// again when the joystick is unplugged. Every record is stamped with the
// time the watcher saw it (within about 2 ms of its arrival).
// Header-only; link tavi::padway_api and Threads::Threads.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <padway/simhost_wire.h>

#include "padforge_host.h"

namespace simjoy {

using Clock = std::chrono::steady_clock;

struct Stamped {
    testhost::Record record;
    Clock::time_point seen;
};

class SimJoystickBus {
public:
    SimJoystickBus() {
        char tmpl[] = "/tmp/tavi-joy-XXXXXX";  // mkdtemp makes it 0700
        if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
        hidRoot_ = dir_ + "/hid";
        ::mkdir(hidRoot_.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("TAVI_PADFORGE_BACKEND", "sim", 1);
        host_ = std::make_unique<testhost::SimHost>(dir_);
        watcher_ = std::thread([this] { Watch(); });
    }
    ~SimJoystickBus() {
        stop_ = true;
        watcher_.join();
        host_.reset();
        ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SimJoystickBus(const SimJoystickBus&) = delete;
    SimJoystickBus& operator=(const SimJoystickBus&) = delete;

    bool ok() const { return !dir_.empty() && host_->ok(); }
    const std::string& RuntimeDir() const { return dir_; }
    // The folder that stands for /sys/bus/hid/devices.
    const std::string& HidRoot() const { return hidRoot_; }

    // Records of one type in order of arrival, with the time each was seen.
    std::vector<Stamped> Records(uint8_t type) const {
        std::lock_guard lock(mutex_);
        std::vector<Stamped> out;
        for (const Stamped& s : seen_)
            if (s.record.type == type) out.push_back(s);
        return out;
    }
    // The input reports' payloads (the 7 bytes after the report id).
    std::vector<std::vector<uint8_t>> Inputs() const {
        std::vector<std::vector<uint8_t>> out;
        for (const Stamped& s : Records(padway::simhost::kRecordInput)) out.push_back(s.record.payload);
        return out;
    }
    // Waits until at least n records of the type were seen.
    bool WaitFor(uint8_t type, size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            size_t k = 0;
            for (const Stamped& s : seen_) k += s.record.type == type;
            return k >= n;
        });
    }
    // A device entry as if one had been present before the test's joystick.
    std::string AddEntry(uint16_t vendor, uint16_t product) {
        std::lock_guard lock(mutex_);
        return MakeEntryLocked(vendor, product);
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(hidRoot_)) out.push_back(e.path().string());
        return out;
    }

private:
    std::string MakeEntryLocked(uint16_t vendor, uint16_t product) {
        char name[32];
        std::snprintf(name, sizeof name, "0003:%04X:%04X.%04X", vendor, product, ++instance_);
        const std::string path = hidRoot_ + "/" + name;
        ::mkdir(path.c_str(), 0700);
        return path;
    }

    void Watch() {
        size_t done = 0;
        while (!stop_) {
            const std::vector<testhost::Record> all = host_->Records();
            const auto now = Clock::now();
            {
                std::lock_guard lock(mutex_);
                for (; done < all.size(); ++done) {
                    const testhost::Record& r = all[done];
                    if (r.type == padway::simhost::kRecordPlug) Plugged(r);
                    if (r.type == padway::simhost::kRecordUnplug) {
                        std::error_code ec;
                        std::filesystem::remove(entries_[r.connection], ec);
                        entries_.erase(r.connection);
                    }
                    seen_.push_back({r, now});
                }
            }
            changed_.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Plugged(const testhost::Record& r) {
        padway::simhost::PlugRecord plug;
        if (!padway::simhost::PlugRecord::Decode(r.payload.data(), r.payload.size(), &plug) ||
            plug.device.size() < 12)
            return;
        const uint16_t vendor = static_cast<uint16_t>(plug.device[8] | (plug.device[9] << 8));
        const uint16_t product = static_cast<uint16_t>(plug.device[10] | (plug.device[11] << 8));
        entries_[r.connection] = MakeEntryLocked(vendor, product);
    }

    std::string dir_;
    std::string hidRoot_;
    std::unique_ptr<testhost::SimHost> host_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Stamped> seen_;
    std::map<int, std::string> entries_;  // joystick connection -> its entry
    int instance_ = 0;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

}  // namespace simjoy

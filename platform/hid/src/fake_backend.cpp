/*
 * Plays scripted controllers from memory, so that code written against the HID interface runs
 * without hardware. The backend and its open handles share one State: its mutex guards the device
 * map, queues, scripts and feature log, and its condition variable wakes waiting reads. Stream and
 * Push fill a device's queue, and Read takes from the front. Feature requests go the other way:
 * SendFeature stores one on the device and GetFeature builds its answer from it. Replacing,
 * unplugging or destroying marks a device gone, which open handles see on their next call.
 */
#include <platform/hid_fake.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace platform::hid {

namespace {

struct Queued {
    int64_t dueMs = 0;
    std::vector<uint8_t> bytes;
};

// One plugged device; a re-plug makes a new one, so old handles stay gone.
struct FakeDevice {
    FakeController script;
    bool gone = false;
    std::deque<Queued> queue;
    size_t delivered = 0;
    // The last accepted request. It stays until another send replaces it, so repeated GetFeature
    // calls give the same answer.
    std::vector<uint8_t> lastSent;
};

}  // namespace

// Owned jointly by the backend and its handles, so a handle may outlive the backend. The clock is
// only referenced and must outlive them all.
struct FakeBackend::State {
    explicit State(Clock& c) : clock(c) {}
    Clock& clock;
    mutable std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, std::shared_ptr<FakeDevice>> devices;  // plugged only
    std::map<std::string, size_t> delivered;                     // by path, across plugs
    std::vector<FeatureRecord> features;
};

namespace {

// Builds the answer from the last accepted request; before any send, or after an unknown one, it
// is 0x07 and zeros.
std::vector<uint8_t> AnswerTo(const FakeDevice& d, size_t length) {
    std::vector<uint8_t> answer(length, 0);
    const std::vector<uint8_t>& s = d.lastSent;
    if (s.size() >= 8 && s[0] == 0x07 && s[4] == 0x02 && s[5] == 0x03) {
        if (!answer.empty()) answer[0] = d.script.probeAnswer;
    } else if (s.size() >= 8 && s[0] == 0x07 && s[4] == 0x04 && s[5] == 0x01 && s[6] >= 1 && s[6] <= 5) {
        // Step 2 copies identity bytes 4 to 7; step 5 starts at 16 and ends at 19, the last byte
        // of the array, which is why steps above 5 are refused.
        const size_t from = static_cast<size_t>(s[6] - 1) * 4;
        for (size_t i = 0; i < 4 && i < length; ++i) answer[i] = d.script.identity[from + i];
    } else if (!answer.empty()) {
        answer[0] = 0x07;
    }
    return answer;
}

class FakeHandle final : public Device {
public:
    FakeHandle(std::shared_ptr<FakeBackend::State> state, std::shared_ptr<FakeDevice> device)
        : state_(std::move(state)), device_(std::move(device)) {}

    bool SendFeature(const uint8_t* data, size_t length) override {
        std::lock_guard<std::mutex> lock(state_->mu);
        std::vector<uint8_t> bytes(data, data + length);
        // Logged before the failure check, so refused sends appear in the record too. The log
        // takes a copy because bytes is moved into lastSent below.
        state_->features.push_back({state_->clock.NowMs(), device_->script.path, false, bytes});
        if (device_->gone || device_->script.failTransfers) return false;
        device_->lastSent = std::move(bytes);
        return true;
    }

    bool GetFeature(uint8_t* buffer, size_t length) override {
        std::lock_guard<std::mutex> lock(state_->mu);
        if (device_->gone || device_->script.failTransfers) {
            // A failed read is logged with no bytes, which tells it from an answer of zeros.
            state_->features.push_back({state_->clock.NowMs(), device_->script.path, true, {}});
            return false;
        }
        const std::vector<uint8_t> answer = AnswerTo(*device_, length);
        std::memcpy(buffer, answer.data(), length);
        state_->features.push_back({state_->clock.NowMs(), device_->script.path, true, answer});
        return true;
    }

    int Read(uint8_t* buffer, size_t length, int timeoutMs) override {
        std::unique_lock<std::mutex> lock(state_->mu);
        // The timeout runs on real time even with a manual clock, so an empty queue waits for real
        // and leaves the manual clock where it was.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
        const bool manual = state_->clock.IsManual();
        for (;;) {
            // Checked on every pass and before the queue, so an unplug ends a waiting read and
            // reports still queued are not delivered.
            if (device_->gone) return kReadError;
            auto wake = until;
            if (!device_->queue.empty()) {
                const int64_t due = device_->queue.front().dueMs;
                if (manual) {
                    // Ignores the timeout: the next report is handed out however far ahead it is
                    // due. A due time already past leaves the clock unchanged.
                    state_->clock.AdvanceTo(due);
                    break;
                }
                const int64_t now = state_->clock.NowMs();
                if (due <= now) break;
                // Sleeps until the report is due or the timeout ends, whichever is first: due 1030
                // at time 1010 gives a 20 ms wait unless the timeout is shorter.
                wake = std::min(wake, std::chrono::steady_clock::now() + std::chrono::milliseconds(due - now));
            }
            // Comes after the due check, so a read with timeout 0 still gets a report that is
            // already due.
            if (std::chrono::steady_clock::now() >= until) return kReadTimeout;
            // Releases the mutex while waiting so that Push, Stream and Unplug can get in; the
            // loop then checks everything again, which also covers spurious wakeups.
            state_->cv.wait_until(lock, wake);
        }
        Queued next = std::move(device_->queue.front());
        device_->queue.pop_front();
        ++device_->delivered;
        ++state_->delivered[device_->script.path];
        // A report longer than the buffer is cut, and its tail is lost because the entry has
        // already left the queue.
        const size_t n = std::min(length, next.bytes.size());
        std::memcpy(buffer, next.bytes.data(), n);
        state_->cv.notify_all();
        return static_cast<int>(n);
    }

private:
    std::shared_ptr<FakeBackend::State> state_;
    // Keeps the device this handle was opened on, even after the path is plugged again with a new
    // one.
    std::shared_ptr<FakeDevice> device_;
};

}  // namespace

FakeBackend::FakeBackend(Clock& clock) : state_(std::make_shared<State>(clock)) {}

FakeBackend::~FakeBackend() {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Handles that outlive the backend then get kReadError and failed transfers.
    for (auto& [path, d] : state_->devices) d->gone = true;
    state_->cv.notify_all();
}

std::vector<DeviceInfo> FakeBackend::Enumerate(uint16_t vendor, uint16_t product) {
    std::lock_guard<std::mutex> lock(state_->mu);
    std::vector<DeviceInfo> out;
    // Listed in path order, since the map is sorted. Devices with failOpen set are listed too.
    for (const auto& [path, d] : state_->devices) {
        const FakeController& c = d->script;
        if ((vendor != 0 && c.vendor != vendor) || (product != 0 && c.product != product)) continue;
        DeviceInfo info;
        info.path = c.path;
        info.vendor = c.vendor;
        info.product = c.product;
        info.interfaceNumber = c.interfaceNumber;
        info.usagePage = c.usagePage;
        info.usage = c.usage;
        info.perCollection = c.perCollection;
        out.push_back(std::move(info));
    }
    return out;
}

std::unique_ptr<Device> FakeBackend::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->devices.find(path);
    if (it == state_->devices.end() || it->second->script.failOpen) return nullptr;
    // Handles opened on the same path share one queue, so a report read by one is not seen by the
    // other.
    return std::make_unique<FakeHandle>(state_, it->second);
}

void FakeBackend::Plug(const FakeController& controller) {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto device = std::make_shared<FakeDevice>();
    device->script = controller;
    auto it = state_->devices.find(controller.path);
    // Must happen before the map entry is replaced, as handles on the old device learn of the
    // change only through this flag.
    if (it != state_->devices.end()) it->second->gone = true;
    state_->devices[controller.path] = device;
    state_->cv.notify_all();
}

void FakeBackend::Unplug(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->devices.find(path);
    if (it == state_->devices.end()) return;
    it->second->gone = true;
    state_->devices.erase(it);
    state_->cv.notify_all();
}

void FakeBackend::SetFailTransfers(const std::string& path, bool fail) {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->devices.find(path);
    // Acts on handles already open, which share this script. Only feature transfers fail; Read
    // still delivers.
    if (it != state_->devices.end()) it->second->script.failTransfers = fail;
}

void FakeBackend::SetProbeAnswer(const std::string& path, uint8_t answer) {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->devices.find(path);
    if (it != state_->devices.end()) it->second->script.probeAnswer = answer;
}

void FakeBackend::Stream(const std::string& path, const std::vector<std::vector<uint8_t>>& reports,
                         double ratePerSec, int64_t startMs) {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->devices.find(path);
    if (it == state_->devices.end() || ratePerSec <= 0) return;
    const double period = 1000.0 / ratePerSec;
    // Each due time is computed from the index, so rounding does not add up: at 400 per second
    // from 1000 they are 1000, 1002, 1005 and 1007.
    for (size_t i = 0; i < reports.size(); ++i)
        it->second->queue.push_back({startMs + static_cast<int64_t>(static_cast<double>(i) * period), reports[i]});
    state_->cv.notify_all();
}

void FakeBackend::Push(const std::string& path, const std::vector<uint8_t>& report) {
    const int64_t now = state_->clock.NowMs();
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->devices.find(path);
    if (it == state_->devices.end()) return;
    // Joins the end of the queue, which is not sorted by due time: behind a streamed report due
    // later, this one waits for that report to be read first.
    it->second->queue.push_back({now, report});
    state_->cv.notify_all();
}

size_t FakeBackend::Pending(const std::string& path) const {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->devices.find(path);
    // Counts reports that are not yet due as well.
    return it == state_->devices.end() ? 0 : it->second->queue.size();
}

size_t FakeBackend::Delivered(const std::string& path) const {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Uses the count kept by path, which unplugging does not erase.
    auto it = state_->delivered.find(path);
    return it == state_->delivered.end() ? 0 : it->second;
}

std::vector<FeatureRecord> FakeBackend::Features() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->features;
}

void FakeBackend::ClearFeatures() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->features.clear();
}

}  // namespace platform::hid

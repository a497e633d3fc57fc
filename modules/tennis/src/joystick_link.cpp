/*
 * Brings up the simulated joystick and holds the report written to it. ConnectJoystickDevice lists
 * the HID directory, starts the lane and lists again until an entry appears that the first listing
 * lacks; that entry is the device. Lane, path, report and cancel flag share one mutex, and
 * WriteLocked sends the report while a lane is held. Disconnect raises the flag, which also ends a
 * connect that is still looking.
 */
#include <modules/tennis/joystick_link.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <padway/descriptors.h>
#include <padway/padlane.h>

namespace modules::tennis {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
    return Lower(text).find(Lower(part)) != std::string::npos;
}

void SetWhy(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
}

}  // namespace

std::string HidDevicesRoot() {
    const char* root = std::getenv(kHidRootVariable);
    return root != nullptr && *root != '\0' ? root : kHidDevicesRoot;
}

std::string JoystickDeviceFilter(uint16_t vendorId, uint16_t productId) {
    char text[16];
    // Vendor 0x12 and product 0xAB give ":0012:00AB.", 11 characters and the terminator, so 16
    // bytes are enough for any two 16-bit ids.
    std::snprintf(text, sizeof text, ":%04X:%04X.", vendorId, productId);
    return text;
}

bool ListJoystickDevices(const std::string& root, const std::string& filter, DevicePathList& list) {
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (ContainsNoCase(name, filter)) names.push_back(name);
    }
    ::closedir(dir);
    // The listing's own order is arbitrary; instance numbers sort by age.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = root + "/" + name;
        struct stat st {};
        // An entry that went away meanwhile, or is no device, is skipped.
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // Dropped without an error: the result is still true, and a full list holds the names that
        // sort first.
        if (path.size() > kMaxDevicePathLength || list.paths.size() >= kMaxDevicePaths) continue;
        list.paths.push_back(path);
    }
    return true;
}

// The comparison is a substring test without case, not equality: with "/r/ab" in before, "/r/AB"
// counts as known. The first unknown path in list order goes into after.result.
bool FindNewDevicePath(DevicePathList& after, const DevicePathList& before) {
    for (const std::string& path : after.paths) {
        const bool known = std::any_of(before.paths.begin(), before.paths.end(),
                                       [&](const std::string& old) { return ContainsNoCase(path, old); });
        if (!known) {
            after.result = path;
            return true;
        }
    }
    return false;
}

JoystickLink::JoystickLink() = default;

JoystickLink::~JoystickLink() { Disconnect(); }

bool JoystickLink::ConnectJoystickDevice(const Options& options, std::string* why) {
    {
        std::lock_guard lock(mutex_);
        if (lane_) {
            SetWhy(why, "already connected");
            return false;
        }
        // Clears what an earlier Disconnect left set, or the first look would give up at once.
        cancel_ = false;
    }
    const std::string filter =
        JoystickDeviceFilter(padway::usb::kJoystickVendorId, padway::usb::kJoystickProductId);
    // Taken before the lane connects, since a device already in this list would not count as new.
    DevicePathList before;
    // A listing that cannot be read counts as no device.
    ListJoystickDevices(options.hidRoot, filter, before);

    // Not shared until the device is up: report writes of other threads
    // meanwhile go nowhere instead of racing with the start.
    auto lane = std::make_unique<PADLANE>();
    if (lane->Connect(options.serverProgram.c_str()) != 0) {
        lane->Disconnect();
        SetWhy(why, "the joystick's pipe server could not be started");
        return false;
    }
    for (int look = 0; look < options.deviceTries; ++look) {
        DevicePathList after;
        ListJoystickDevices(options.hidRoot, filter, after);
        // The lock covers the flag check, the publishing and the start of the wait, so a
        // Disconnect cannot slip in between them and go unnoticed.
        std::unique_lock lock(mutex_);
        if (cancel_) break;
        if (FindNewDevicePath(after, before)) {
            lane_ = std::move(lane);
            devicePath_ = after.result;
            report_ = padway::wire::JoystickReport{};
            WriteLocked();
            return true;
        }
        // True means cancelled. A timeout gives false and leads to the next look, or out of the
        // loop after the last one.
        if (wake_.wait_for(lock, options.lookInterval, [this] { return cancel_; })) break;
    }
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancel_;
    }
    // The lane was never published, so no other thread can be using it and it is closed without
    // the lock.
    lane->Disconnect();
    SetWhy(why, cancelled ? "disconnected while waiting for the joystick"
                          : "no new joystick device in " + options.hidRoot + " after " +
                                std::to_string(options.deviceTries) + " looks");
    return false;
}

void JoystickLink::Disconnect() {
    std::unique_ptr<PADLANE> lane;
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
        wake_.notify_all();
        // Emptying lane_ here turns later writes into no-ops while the server is still ending; a
        // second Disconnect finds nothing left to close.
        lane = std::move(lane_);
        devicePath_.clear();
    }
    // Outside the lock: it waits (bounded) for the server to end.
    if (lane) lane->Disconnect();
}

bool JoystickLink::Connected() const {
    std::lock_guard lock(mutex_);
    return lane_ != nullptr;
}

std::string JoystickLink::DevicePath() const {
    std::lock_guard lock(mutex_);
    return devicePath_;
}

void JoystickLink::Write() {
    std::lock_guard lock(mutex_);
    WriteLocked();
}

void JoystickLink::ResetJoystickReport() {
    std::lock_guard lock(mutex_);
    report_ = padway::wire::JoystickReport{};
    WriteLocked();
}

padway::wire::JoystickReport JoystickLink::Report() const {
    std::lock_guard lock(mutex_);
    return report_;
}

// The caller holds mutex_. Without a lane the report stays in report_ unsent, and a later connect
// replaces it with a default one.
void JoystickLink::WriteLocked() {
    if (!lane_) return;
    uint8_t bytes[padway::wire::kJoystickReportSize];
    report_.Encode(bytes);
    // A failed write closes the pipe; later ones fail at once. Nothing reconnects.
    lane_->WriteInputReport(bytes, static_cast<long>(sizeof bytes));
}

}  // namespace modules::tennis

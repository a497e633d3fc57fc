// The joystick editions' link to the simulated USB joystick: it starts the
// pipe server through PADLANE, waits until the system lists a new HID device
// with the joystick's vendor and product ids (so the game can see the
// joystick before the module uses it), and then keeps the report the module
// changes and writes. One lock covers each change of the report together
// with its write, whichever thread makes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <padway/pipe_wire.h>

class PADLANE;

namespace modules::tennis {

// Where the system lists its HID devices, one entry per device named
// "bus:vendor:product.instance" in upper-case hexadecimal. The variable
// below names another folder to list instead (tests).
inline constexpr char kHidDevicesRoot[] = "/sys/bus/hid/devices";
inline constexpr char kHidRootVariable[] = "TAVI_HID_SYSFS_ROOT";
// kHidRootVariable when set and not empty, else kHidDevicesRoot.
std::string HidDevicesRoot();

// A list holds at most this many paths of at most this length; further
// matching devices and longer paths are left out.
inline constexpr size_t kMaxDevicePaths = 10;
inline constexpr size_t kMaxDevicePathLength = 255;

struct DevicePathList {
    std::vector<std::string> paths;
    std::string result;  // the new device's path; empty when none was found
};

// The part of a HID entry's name that names vendor and product:
// ":VVVV:PPPP." (upper-case hexadecimal; matched without regard to case).
std::string JoystickDeviceFilter(uint16_t vendorId, uint16_t productId);

// Appends root/<entry> for every entry of root that is a folder (or a link
// to one) and whose name contains the filter, in name order. False, with
// the list unchanged, when root cannot be read.
bool ListJoystickDevices(const std::string& root, const std::string& filter, DevicePathList& list);

// The first path of after that contains none of before's paths (compared
// without regard to case) becomes after's result; false when there is none.
bool FindNewDevicePath(DevicePathList& after, const DevicePathList& before);

class JoystickLink {
public:
    struct Options {
        std::string hidRoot = kHidDevicesRoot;
        int deviceTries = 20;
        std::chrono::milliseconds lookInterval{1000};
        // A bare name is looked for beside the program and the Padlane library.
        std::u16string serverProgram = u"Padkeep";
    };

    JoystickLink();
    // Disconnects.
    ~JoystickLink();
    JoystickLink(const JoystickLink&) = delete;
    JoystickLink& operator=(const JoystickLink&) = delete;

    // Starts the server and waits for its device: a device list before the
    // start, then up to deviceTries looks lookInterval apart. True when the
    // joystick is up and the neutral report was written; false when the
    // server could not be started or no new device appeared (the server is
    // then ended again, and why says which). Blocks the caller meanwhile;
    // Disconnect from another thread ends the wait.
    bool ConnectJoystickDevice(const Options& options, std::string* why = nullptr);
    // Closes the pipe (the joystick is unplugged and the server ends) and
    // ends a ConnectJoystickDevice still waiting. Harmless when not connected.
    void Disconnect();
    bool Connected() const;
    // The new device's path found by the last successful ConnectJoystickDevice.
    std::string DevicePath() const;

    // Changes the report and writes it, as one step. change returns false
    // for no change, and nothing is written then. Writes before ConnectJoystickDevice
    // has succeeded, and failed writes, go nowhere.
    template <class Change>
    void Update(Change&& change) {
        std::lock_guard lock(mutex_);
        if (change(report_)) WriteLocked();
    }
    // Writes the report unchanged.
    void Write();
    // Axes X, Y, Rz and Slider 127, hat, buttons and fill 0, then written.
    void ResetJoystickReport();
    padway::wire::JoystickReport Report() const;

private:
    void WriteLocked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool cancel_ = false;  // a Disconnect came while ConnectJoystickDevice waits
    padway::wire::JoystickReport report_;
    std::unique_ptr<PADLANE> lane_;  // set once the device is up
    std::string devicePath_;
};

}  // namespace modules::tennis

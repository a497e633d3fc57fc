/*
 * Turns plug-in calls that ask the host to do something into lines of text in one log, and answers
 * plain queries from values the test has set beforehand, without logging them. Both sides share
 * the same fields under a single mutex. A logged call goes through Record, which stores the text
 * first and then tells the observer. Calls that also keep a counter or a copy update it before
 * they log, so an observer that looks at the host sees the new state.
 */
#include "stub_host.h"

#include <cstring>
#include <utility>

#include <platform/utf.h>

namespace stubhost {

void StubHost::SetParam(const std::u16string& name, const std::u16string& value) {
    std::lock_guard lock(mutex_);
    params_[name] = value;
}

void StubHost::SetConnected(bool connected) {
    std::lock_guard lock(mutex_);
    connected_ = connected;
}

void StubHost::SetSensorList(const std::string& list) {
    std::lock_guard lock(mutex_);
    sensorList_ = list;
}

void StubHost::OnRequest(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<std::string> StubHost::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int StubHost::VibrationCount() const {
    std::lock_guard lock(mutex_);
    return vibrations_;
}

int StubHost::RegisterCount() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

std::optional<PluginCallbacks> StubHost::Callbacks() const {
    std::lock_guard lock(mutex_);
    return callbacks_;
}

// The observer is copied under the lock and called after it is released. The mutex is not
// recursive, so an observer that called Requests() or SetParam() with the lock held would
// deadlock. With several threads logging at once, observer calls may come in another order than
// the stored list.
void StubHost::Record(std::string request) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        observer = observer_;
    }
    if (observer) observer(request);
}

int StubHost::GetInterfaceVersion() { return kInterfaceVersion; }

int StubHost::RegisterPlugin(PluginCallbacks* callbacks) {
    // A null record is refused before anything is counted or logged.
    if (callbacks == nullptr) return -1;
    const PluginCallbacks copy = *callbacks;
    {
        std::lock_guard lock(mutex_);
        callbacks_ = copy;
        ++registrations_;
    }
    // The major number sits in the low 16 bits and the minor in the high 16: version 0x00020001
    // gives "register 1.2".
    Record("register " + std::to_string(copy.version & 0xFFFF) + "." +
           std::to_string((copy.version >> 16) & 0xFFFF));
    return 0;
}

void StubHost::SetVibration() {
    {
        std::lock_guard lock(mutex_);
        ++vibrations_;
    }
    Record("vibration");
}

void StubHost::SetSensitivity(int value) { Record("sensitivity " + std::to_string(value)); }
void StubHost::SetAcclerometerFreq(int frequency) {
    Record("accelerometer_freq " + std::to_string(frequency));
}
void StubHost::Reserved(int value) { Record("reserved " + std::to_string(value)); }
void StubHost::SetViewOption(uint8_t option) { Record("view_option " + std::to_string(option)); }
void StubHost::SetOption(int value) { Record("option " + std::to_string(value)); }

int StubHost::GetConnectionState() {
    std::lock_guard lock(mutex_);
    return connected_ ? 1 : 2;
}

std::u16string StubHost::GetParam(const char16_t* name) {
    if (name == nullptr) return {};
    std::lock_guard lock(mutex_);
    // An unknown name and a name set to an empty value both give an empty string.
    const auto it = params_.find(name);
    return it == params_.end() ? std::u16string() : it->second;
}

bool StubHost::SwitchView(int index) {
    // A negative index is logged too, although the answer is then false.
    Record("switch_view " + std::to_string(index));
    return index >= 0;
}

int StubHost::NotifyGameInfo(int kind, const char16_t* text) {
    Record("game_info " + std::to_string(kind) + " " + platform::ToUtf8(text));
    return 0;
}

void StubHost::SetMotion(uint16_t value) { Record("motion " + std::to_string(value)); }

void StubHost::GetSensorList(char* buffer) {
    if (buffer == nullptr) return;
    std::lock_guard lock(mutex_);
    // The caller's buffer holds 100 bytes.
    const size_t n = sensorList_.size() < 99 ? sensorList_.size() : 99;
    // A list of 150 bytes is cut to its first 99, which leaves the last byte of the buffer for the
    // terminator.
    std::memcpy(buffer, sensorList_.data(), n);
    buffer[n] = '\0';
}

void StubHost::SetMotion2(uint8_t value, bool accOnly) {
    Record("motion2 " + std::to_string(value) + " " + (accOnly ? "1" : "0"));
}

void StubHost::SetViewStyle(int viewId, int viewIndex) {
    Record("view_style " + std::to_string(viewId) + " " + std::to_string(viewIndex));
}

}  // namespace stubhost

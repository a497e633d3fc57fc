/*
 * Stands in for a real input device by writing each injected event as a timestamped text line,
 * either to a file or to a list in memory. The event methods format their arguments and hand the
 * text to State::Record, which adds the time and stores the line under the mutex. Moves also
 * update a simulated cursor kept within a fixed screen, so position queries give repeatable
 * answers. Lines and Events read back the in-memory list.
 */
#include "keys.h"
#include <platform/input.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace platform::input {
namespace {

// The monotonic clock does not jump when the wall clock is set, so differences between lines stay
// meaningful. 2 s and 5,000,000 ns give 2,005,000.
uint64_t MonotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Keeps every event on one line whatever the text holds.
std::string Escaped(const std::u16string& text) {
    std::string out;
    for (char c : detail::ToUtf8(text)) {
        // Plain char may be signed; without the cast the bytes of a multi-byte UTF-8 character
        // would compare below 0x20 and be escaped.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        // The backslash is doubled so that a literal \n in the text can be told from an escaped
        // line feed.
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", u);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

const char* ButtonName(MouseButton button) {
    switch (button) {
    case MouseButton::Left: return "left";
    case MouseButton::Right: return "right";
    case MouseButton::Middle: return "middle";
    }
    return "unknown";
}

// One write per line: O_APPEND keeps concurrent writers' lines whole and a
// reader in another process sees each line as soon as it is complete.
void WriteLine(int fd, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        // A signal may interrupt the write before any byte is taken, so it is tried again. Other
        // errors, or a zero return, abandon the line instead of looping.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

// Either toMemory is set or fd is used, never both. When the file could not be opened neither
// holds: Record then drops events, while the cursor and the key lookups go on working.
struct RecordingBackend::State {
    mutable std::mutex mutex;
    int fd = -1;
    bool toMemory = false;
    std::vector<std::string> lines;
    int cursorX = 0;
    int cursorY = 0;

    // Takes the mutex itself, and std::mutex is not recursive, so callers must have released it.
    // Reading the clock under the lock keeps the lines in time order.
    void Record(const std::string& event) {
        std::lock_guard lock(mutex);
        std::string line = std::to_string(MonotonicMicros()) + " " + event;
        if (toMemory) {
            lines.push_back(std::move(line));
        } else if (fd >= 0) {
            WriteLine(fd, line + "\n");
        }
    }
};

// An empty path selects recording to memory. An open failure is reported on stderr and not thrown;
// an existing file is appended to.
RecordingBackend::RecordingBackend(const std::string& path) : state_(std::make_unique<State>()) {
    if (path.empty()) {
        state_->toMemory = true;
    } else {
        state_->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (state_->fd < 0) std::fprintf(stderr, "input: cannot open record file %s\n", path.c_str());
    }
}

RecordingBackend::~RecordingBackend() {
    if (state_->fd >= 0) ::close(state_->fd);
}

// Returns a copy, so the caller can walk it while other threads record. It is empty when recording
// to a file.
std::vector<std::string> RecordingBackend::Lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> RecordingBackend::Events() const {
    std::vector<std::string> events = Lines();
    for (std::string& line : events) {
        // Cuts the time stamp and the space after it: "2005000 wheel 120" becomes "wheel 120".
        const size_t space = line.find(' ');
        line.erase(0, space == std::string::npos ? line.size() : space + 1);
    }
    return events;
}

// An extended key going up reads "key 0x25 scan 75 up ext". The longest form has 26 characters,
// well within the buffer.
void RecordingBackend::KeyEvent(uint8_t vk, uint8_t scan, uint32_t flags) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "key 0x%02X scan %u %s%s", vk, static_cast<unsigned>(scan),
                  (flags & kKeyUp) ? "up" : "down", (flags & kKeyExtended) ? " ext" : "");
    state_->Record(buf);
}

void RecordingBackend::MoveRelative(int dx, int dy) {
    {
        // The inner block ends the lock before Record takes it again. The sum is made in long long
        // so that an extreme dx cannot overflow before the clamp.
        std::lock_guard lock(state_->mutex);
        const long long x = static_cast<long long>(state_->cursorX) + dx;
        const long long y = static_cast<long long>(state_->cursorY) + dy;
        state_->cursorX = static_cast<int>(x < 0 ? 0 : x >= kScreenWidth ? kScreenWidth - 1 : x);
        state_->cursorY = static_cast<int>(y < 0 ? 0 : y >= kScreenHeight ? kScreenHeight - 1 : y);
    }
    state_->Record("move_rel " + std::to_string(dx) + " " + std::to_string(dy));
}

void RecordingBackend::MoveAbsolute(int nx, int ny) {
    {
        std::lock_guard lock(state_->mutex);
        state_->cursorX = detail::ScaleAbsolute(nx, kScreenWidth);
        state_->cursorY = detail::ScaleAbsolute(ny, kScreenHeight);
    }
    // The line holds the normalised values as passed in, not the pixels computed above.
    state_->Record("move_abs " + std::to_string(nx) + " " + std::to_string(ny));
}

// t= is the caller's own time, independent of the stamp Record puts in front.
void RecordingBackend::Button(MouseButton button, bool down, uint32_t timeMs) {
    state_->Record(std::string("button ") + ButtonName(button) + (down ? " down" : " up") +
                   " t=" + std::to_string(timeMs));
}

void RecordingBackend::Wheel(int delta) { state_->Record("wheel " + std::to_string(delta)); }

void RecordingBackend::HWheel(int delta) { state_->Record("hwheel " + std::to_string(delta)); }

bool RecordingBackend::CursorPos(int& x, int& y) {
    std::lock_guard lock(state_->mutex);
    x = state_->cursorX;
    y = state_->cursorY;
    return true;
}

bool RecordingBackend::ScreenSize(int& width, int& height) {
    width = kScreenWidth;
    height = kScreenHeight;
    return true;
}

uint8_t RecordingBackend::ScanCodeOf(uint8_t vk) { return detail::ScanCodeOfVk(vk); }

// Uses the fixed US layout, so results do not depend on the keyboard of the machine.
int16_t RecordingBackend::KeyScan(char16_t ch) { return detail::KeyScanIn(detail::UsLayout(), ch); }

bool RecordingBackend::SetClipboardText(const std::u16string& text) {
    state_->Record("clipboard " + Escaped(text));
    return true;
}

// An empty title is refused and leaves no line; any other title counts as found, since no real
// windows are consulted.
bool RecordingBackend::ActivateWindow(const std::u16string& title) {
    if (title.empty()) return false;
    state_->Record("activate " + Escaped(title));
    return true;
}

std::unique_ptr<InputBackend> MakeRecordingBackend(const std::string& path) {
    return std::make_unique<RecordingBackend>(path);
}

}  // namespace platform::input

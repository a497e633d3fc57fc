// One input interface for synthesised keyboard and mouse input, the clipboard
// and window activation. Callers keep Windows virtual-key codes; the backends
// translate them. Backends: X11 XTest (real desktop), recording (tests), null.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::input {

enum class MouseButton : uint8_t { Left, Right, Middle };

// Key-event flags, as the keyboard-event call takes them.
constexpr uint32_t kKeyExtended = 0x1;
constexpr uint32_t kKeyUp = 0x2;

class InputBackend {
public:
    virtual ~InputBackend() = default;

    // One key event: vk is a Windows virtual-key code (0x01-0xFE), scan the
    // scan code the caller computed (0 when none), flags kKeyExtended/kKeyUp.
    virtual void KeyEvent(uint8_t vk, uint8_t scan, uint32_t flags) = 0;

    // Mouse. Relative moves in pixels; absolute moves normalised to 0..65535
    // over the primary screen. timeMs is the event time stamp (0 = now).
    virtual void MoveRelative(int dx, int dy) = 0;
    virtual void MoveAbsolute(int nx, int ny) = 0;
    virtual void Button(MouseButton button, bool down, uint32_t timeMs = 0) = 0;
    // Wheel turns in multiples of 120; positive = away from the user (up) /
    // to the right for the horizontal wheel.
    virtual void Wheel(int delta) = 0;
    virtual void HWheel(int delta) = 0;

    virtual bool CursorPos(int& x, int& y) = 0;
    virtual bool ScreenSize(int& width, int& height) = 0;

    // Scan code of a virtual key (MapVirtualKey); 0 when unknown.
    virtual uint8_t ScanCodeOf(uint8_t vk) = 0;
    // Key and modifiers for a character in the current layout (VkKeyScanW):
    // low byte the virtual key, high byte 0x100 Shift, 0x200 Ctrl, 0x400 Alt
    // (as bits 1/2/4 of the high byte); -1 when the layout has no key for it.
    virtual int16_t KeyScan(char16_t ch) = 0;

    // Replaces the clipboard's text; the backend serves it to other clients.
    virtual bool SetClipboardText(const std::u16string& text) = 0;

    // Finds a top-level window by exact title, else the first whose title
    // contains the text, and brings it to the front with the focus.
    virtual bool ActivateWindow(const std::u16string& title) = 0;
};

// The process-wide backend. Chosen on first use: TAVI_INPUT_RECORD=<file>
// (not empty) selects the recording backend, otherwise X11 when a display
// opens, else the null backend.
InputBackend& Input();

// Replaces the process-wide backend (tests); returns the previous one. After
// SetInput(nullptr) the next Input() chooses again.
std::unique_ptr<InputBackend> SetInput(std::unique_ptr<InputBackend> backend);

std::unique_ptr<InputBackend> MakeNullBackend();
// Appends one line per event to the file (or keeps them in memory when the
// path is empty): "<monotonic microseconds> <event> <args...>".
std::unique_ptr<InputBackend> MakeRecordingBackend(const std::string& path);
// Null when no display can be opened.
std::unique_ptr<InputBackend> MakeX11Backend(const char* displayName = nullptr);

// The recording backend as a class, so that tests can read what it recorded.
// Event texts: "key 0x41 scan 30 down" (" ext" appended for kKeyExtended),
// "move_rel 3 -2", "move_abs 32767 32767", "button left down t=5",
// "wheel 120", "hwheel -120", "clipboard <text>", "activate <text>"; texts
// are UTF-8 with "\\", "\n", "\r", "\t" and "\xHH" escapes so that every
// event stays one line. Queries are answered for a US keyboard layout and a
// virtual screen of kScreenWidth x kScreenHeight whose cursor follows the
// recorded moves; queries are not recorded. SetClipboardText and
// ActivateWindow record and report success (an empty title gives false).
class RecordingBackend final : public InputBackend {
public:
    static constexpr int kScreenWidth = 1920;
    static constexpr int kScreenHeight = 1080;

    // Appends to the file at path (created when missing; each line is
    // written whole at once), or keeps the lines in memory when path is empty.
    explicit RecordingBackend(const std::string& path);
    ~RecordingBackend() override;

    // The lines kept in memory, each "<microseconds> <event>" (empty when
    // recording to a file).
    std::vector<std::string> Lines() const;
    // The same lines without their time stamps.
    std::vector<std::string> Events() const;

    void KeyEvent(uint8_t vk, uint8_t scan, uint32_t flags) override;
    void MoveRelative(int dx, int dy) override;
    void MoveAbsolute(int nx, int ny) override;
    void Button(MouseButton button, bool down, uint32_t timeMs = 0) override;
    void Wheel(int delta) override;
    void HWheel(int delta) override;
    bool CursorPos(int& x, int& y) override;
    bool ScreenSize(int& width, int& height) override;
    uint8_t ScanCodeOf(uint8_t vk) override;
    int16_t KeyScan(char16_t ch) override;
    bool SetClipboardText(const std::u16string& text) override;
    bool ActivateWindow(const std::u16string& title) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::input

// Input backends for the mouse-output tests of the runtime and the golf
// modules: the recording backend on a screen of the test's size, and the
// recorded lines with their times.
#pragma once

#include <platform/input.h>

#include <string>
#include <utility>
#include <vector>

namespace pointertest {

using platform::input::InputBackend;
using platform::input::MouseButton;
using platform::input::RecordingBackend;

// The recording backend on a screen of the test's size (the recording
// backend's own is 1920 x 1080); the cursor is kept on that screen.
class SizedScreen final : public InputBackend {
public:
    SizedScreen(int width, int height) : width_(width), height_(height) {}
    std::vector<std::string> Events() const { return rec_.Events(); }

    void KeyEvent(uint8_t vk, uint8_t scan, uint32_t flags) override { rec_.KeyEvent(vk, scan, flags); }
    void MoveRelative(int dx, int dy) override { rec_.MoveRelative(dx, dy); }
    void MoveAbsolute(int nx, int ny) override {
        rec_.MoveAbsolute(nx, ny);
        x_ = width_ > 1 ? static_cast<int>((static_cast<long long>(nx) * (width_ - 1) + 32767) / 65535) : 0;
        y_ = height_ > 1 ? static_cast<int>((static_cast<long long>(ny) * (height_ - 1) + 32767) / 65535) : 0;
    }
    void Button(MouseButton b, bool down, uint32_t t) override { rec_.Button(b, down, t); }
    void Wheel(int d) override { rec_.Wheel(d); }
    void HWheel(int d) override { rec_.HWheel(d); }
    bool CursorPos(int& x, int& y) override {
        x = x_;
        y = y_;
        return true;
    }
    bool ScreenSize(int& w, int& h) override {
        w = width_;
        h = height_;
        return true;
    }
    uint8_t ScanCodeOf(uint8_t vk) override { return rec_.ScanCodeOf(vk); }
    int16_t KeyScan(char16_t ch) override { return rec_.KeyScan(ch); }
    bool SetClipboardText(const std::u16string& t) override { return rec_.SetClipboardText(t); }
    bool ActivateWindow(const std::u16string& t) override { return rec_.ActivateWindow(t); }

private:
    RecordingBackend rec_{""};
    const int width_, height_;
    int x_ = 0, y_ = 0;
};

// Microseconds and text of each recorded line.
inline std::vector<std::pair<long long, std::string>> Timed(const RecordingBackend& rec) {
    std::vector<std::pair<long long, std::string>> out;
    for (const auto& line : rec.Lines()) {
        const size_t space = line.find(' ');
        out.emplace_back(std::stoll(line.substr(0, space)), line.substr(space + 1));
    }
    return out;
}

}  // namespace pointertest

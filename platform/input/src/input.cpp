#include "platform/input.h"

#include <cstdlib>
#include <mutex>

namespace platform::input {
namespace {

class NullBackend final : public InputBackend {
public:
    void KeyEvent(uint8_t, uint8_t, uint32_t) override {}
    void MoveRelative(int, int) override {}
    void MoveAbsolute(int, int) override {}
    void Button(MouseButton, bool, uint32_t) override {}
    void Wheel(int) override {}
    void HWheel(int) override {}
    bool CursorPos(int&, int&) override { return false; }
    bool ScreenSize(int&, int&) override { return false; }
    uint8_t ScanCodeOf(uint8_t) override { return 0; }
    int16_t KeyScan(char16_t) override { return -1; }
    bool SetClipboardText(const std::u16string&) override { return false; }
    bool ActivateWindow(const std::u16string&) override { return false; }
};

std::mutex g_mutex;
std::unique_ptr<InputBackend> g_backend;

std::unique_ptr<InputBackend> ChooseBackend() {
    const char* record = std::getenv("TAVI_INPUT_RECORD");
    if (record != nullptr && *record != '\0') return MakeRecordingBackend(record);
    if (auto x11 = MakeX11Backend()) return x11;
    return MakeNullBackend();
}

}  // namespace

InputBackend& Input() {
    std::lock_guard lock(g_mutex);
    if (!g_backend) g_backend = ChooseBackend();
    return *g_backend;
}

std::unique_ptr<InputBackend> SetInput(std::unique_ptr<InputBackend> backend) {
    std::lock_guard lock(g_mutex);
    std::swap(g_backend, backend);
    return backend;
}

std::unique_ptr<InputBackend> MakeNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace platform::input

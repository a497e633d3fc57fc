#include <platform/input.h>

#include "x11_common.h"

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

// Never destroyed: library threads (readers, timers) may still inject
// input while the process runs its exit handlers. A game module's copy
// (TAVI_INPUT_UNLOADABLE) is destroyed when the module is unloaded, after
// its threads have stopped: left behind, its backend and display connection
// would outlive every game played.
struct Current {
    std::mutex mutex;
    std::unique_ptr<InputBackend> backend;
};
Current& G() {
#ifdef TAVI_INPUT_UNLOADABLE
    // Built first, so destroyed after the backend, which closes through it.
    static const bool registryFirst = (detail::KeepQuietRegistry(), true);
    (void)registryFirst;
    static Current current;
    return current;
#else
    static Current* current = new Current;
    return *current;
#endif
}

std::unique_ptr<InputBackend> ChooseBackend() {
    const char* record = std::getenv("TAVI_INPUT_RECORD");
    if (record != nullptr && *record != '\0') return MakeRecordingBackend(record);
    if (auto x11 = MakeX11Backend()) return x11;
    return MakeNullBackend();
}

}  // namespace

InputBackend& Input() {
    std::lock_guard lock(G().mutex);
    if (!G().backend) G().backend = ChooseBackend();
    return *G().backend;
}

std::unique_ptr<InputBackend> SetInput(std::unique_ptr<InputBackend> backend) {
    std::lock_guard lock(G().mutex);
    std::swap(G().backend, backend);
    return backend;
}

std::unique_ptr<InputBackend> MakeNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace platform::input

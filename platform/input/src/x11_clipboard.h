// The CLIPBOARD selection owner of the X11 backend: its own connection and
// thread serve the text to other clients until the text is replaced, here
// or by another client taking the selection.
#pragma once

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::input::detail {

class ClipboardOwner {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<ClipboardOwner> Start(const char* displayName);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Takes the selection with the UTF-8 text; true once the server names us
    // the owner, so a paste that follows is served this text.
    bool SetText(std::string utf8);

private:
    ClipboardOwner(Display* display, int wakeRead, int wakeWrite);
    void Run();
    void Wake();
    bool Acquire(std::string text);
    Time ServerTime();
    void Serve(const XSelectionRequestEvent& request);
    bool Reply(Window requestor, Atom property, Atom target);

    Display* display_;
    Window window_;
    int wakeRead_;
    int wakeWrite_;
    Atom clipboard_, targets_, utf8_, text_, timestamp_, stampProperty_;

    std::mutex mutex_;
    std::condition_variable done_;
    bool stop_ = false;
    bool dead_ = false;
    bool hasRequest_ = false;
    std::string requested_;
    uint64_t requestSeq_ = 0;
    uint64_t doneSeq_ = 0;
    bool lastResult_ = false;

    // Used by the thread only.
    bool owned_ = false;
    Time ownedSince_ = CurrentTime;
    std::string utf8Text_;

    std::thread thread_;
};

}  // namespace platform::input::detail

/*
 * Holds the X11 CLIPBOARD selection on a background thread and hands its text to other clients
 * that ask. SetText stores the text as a numbered request under mutex_, wakes the thread through a
 * pipe and waits for the result. Run empties the X event queue, passes a pending request to
 * Acquire, then sleeps in poll on both the X connection and the pipe. Requests from other clients
 * go through Serve to Reply, which writes the text into a property of the asking window.
 */
#include "x11_clipboard.h"

#include "x11_common.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace platform::input::detail {
namespace {

// Longest wait for the thread or the server before giving up.
constexpr int kTimeoutMs = 2000;

// Produces the Latin-1 that the STRING target carries, one byte per code point. C3 A9 gives 3 << 6
// | 0x29 = 0xE9, which fits; E2 82 AC gives 0x20AC, which does not and becomes a single '?'.
std::string Latin1Of(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        size_t len;
        if (b < 0x80) {
            c = b, len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, len = 3;
        } else {
            c = b & 0x07, len = 4;
        }
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += len;
        out += c <= 0xFF ? static_cast<char>(c) : '?';
    }
    return out;
}

}  // namespace

std::unique_ptr<ClipboardOwner> ClipboardOwner::Start(const char* displayName) {
    Display* display = OpenQuietDisplay(displayName);
    if (display == nullptr) return nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        CloseQuietDisplay(display);
        return nullptr;
    }
    std::unique_ptr<ClipboardOwner> owner(new ClipboardOwner(display, fds[0], fds[1]));
    // Started last, so Run finds the window and atoms ready. The raw pointer stays valid because
    // the destructor joins the thread first.
    owner->thread_ = std::thread([raw = owner.get()] { raw->Run(); });
    return owner;
}

ClipboardOwner::ClipboardOwner(Display* display, int wakeRead, int wakeWrite)
    : display_(display), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {
    // Never mapped: it only owns the selection and receives its events.
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    // ServerTime waits for a PropertyNotify, which has to be selected; the selection events arrive
    // without a mask.
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
    stampProperty_ = XInternAtom(display_, "_TAVI_INPUT_STAMP", False);
    XFlush(display_);
}

ClipboardOwner::~ClipboardOwner() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Wake();
    // Run uses the display and the pipe until it returns, so the join must come before the cleanup
    // below.
    if (thread_.joinable()) thread_.join();
    XDestroyWindow(display_, window_);
    CloseQuietDisplay(display_);
    close(wakeRead_);
    close(wakeWrite_);
}

void ClipboardOwner::Wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
}

bool ClipboardOwner::SetText(std::string utf8) {
    std::unique_lock lock(mutex_);
    if (dead_) return false;
    // Numbers start at 1, leaving 0 to mean no request in Run. A second call made before the
    // thread picks up the first replaces its text: the thread then finishes 2, and the caller
    // waiting for 1 wakes and returns false.
    const uint64_t seq = ++requestSeq_;
    requested_ = std::move(utf8);
    hasRequest_ = true;
    lock.unlock();
    Wake();
    lock.lock();
    if (!done_.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                        [&] { return doneSeq_ >= seq || dead_; })) {
        // Giving up does not withdraw the request: the thread may still take the selection with
        // this text later.
        return false;
    }
    return doneSeq_ == seq && lastResult_;
}

void ClipboardOwner::Run() {
    const int xfd = ConnectionNumber(display_);
    for (;;) {
        // Xlib's own queue is emptied before sleeping, since events already read from the socket
        // do not make poll return.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionRequest) {
                Serve(event.xselectionrequest);
            } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
                // Another client took the clipboard: our text is no longer its content.
                owned_ = false;
                utf8Text_.clear();
            }
        }

        std::string text;
        uint64_t seq = 0;
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
            if (hasRequest_) {
                hasRequest_ = false;
                text = std::move(requested_);
                seq = requestSeq_;
            }
        }
        if (seq != 0) {
            const bool ok = Acquire(std::move(text));
            std::lock_guard lock(mutex_);
            lastResult_ = ok;
            doneSeq_ = seq;
            done_.notify_all();
            // Acquire's round trip may have read selection requests into Xlib's queue, so go back
            // to it before poll.
            continue;
        }

        // A request made after the check above also writes to the pipe, so poll returns for it and
        // no wake-up is lost.
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The server went away: later requests fail at once.
            std::lock_guard lock(mutex_);
            dead_ = true;
            done_.notify_all();
            break;
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
    }
}

// ICCCM asks for the time of the triggering event rather than CurrentTime;
// a zero-length property append yields a server time stamp.
Time ClipboardOwner::ServerTime() {
    XChangeProperty(display_, window_, stampProperty_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(display_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (;;) {
        XEvent event;
        if (XCheckTypedWindowEvent(display_, window_, PropertyNotify, &event) &&
            event.xproperty.atom == stampProperty_) {
            return event.xproperty.time;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // With CurrentTime the server dates the ownership by its own clock, and Serve skips its
        // age check.
        if (left.count() <= 0) return CurrentTime;
        pollfd fd = {ConnectionNumber(display_), POLLIN, 0};
        if (XPending(display_) == 0) poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// XSetSelectionOwner has no reply, so success is learned by asking who the owner is. On failure
// the text is dropped and Serve refuses, as owned_ is false.
bool ClipboardOwner::Acquire(std::string text) {
    const Time now = ServerTime();
    XSetSelectionOwner(display_, clipboard_, window_, now);
    // A round trip: once it returns, the server has made us the owner.
    owned_ = XGetSelectionOwner(display_, clipboard_) == window_;
    ownedSince_ = now;
    utf8Text_ = owned_ ? std::move(text) : std::string();
    return owned_;
}

void ClipboardOwner::Serve(const XSelectionRequestEvent& request) {
    // Obsolete clients name no property: the target's name is used then.
    const Atom property = request.property != None ? request.property : request.target;
    // Turns down requests older than our ownership: with ownedSince_ at 5000, time 4990 fails and
    // 5000 passes. CurrentTime on either side leaves nothing to compare.
    const bool current =
        request.time == CurrentTime || ownedSince_ == CurrentTime || request.time >= ownedSince_;
    const bool served = owned_ && request.selection == clipboard_ && current &&
                        Reply(request.requestor, property, request.target);

    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = display_;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    // A refusal is answered too, with property None, or the requestor would be left waiting.
    notify.xselection.property = served ? property : None;
    notify.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &notify);
    XFlush(display_);
}

bool ClipboardOwner::Reply(Window requestor, Atom property, Atom target) {
    if (target == targets_) {
        const Atom atoms[] = {targets_, timestamp_, utf8_, XA_STRING, text_};
        XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms), std::size(atoms));
        return true;
    }
    if (target == timestamp_) {
        // Xlib takes format 32 data as an array of C long, even where long has 64 bits.
        const long stamp = static_cast<long>(ownedSince_);
        XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&stamp), 1);
        return true;
    }
    std::string data;
    Atom type;
    // TEXT leaves the encoding to the owner, so the returned type names the one chosen,
    // UTF8_STRING.
    if (target == utf8_ || target == text_) {
        data = utf8Text_;
        type = utf8_;
    } else if (target == XA_STRING) {
        data = Latin1Of(utf8Text_);
        type = XA_STRING;
    } else {
        return false;
    }
    // Larger texts would need the INCR protocol; the phone's texts stay far below.
    long maxBytes = XExtendedMaxRequestSize(display_);
    if (maxBytes == 0) maxBytes = XMaxRequestSize(display_);
    // The limit counts 4-byte units: 65535 of them allow 65535 * 4 - 64 = 262076 bytes of text.
    if (static_cast<long>(data.size()) > maxBytes * 4 - 64) return false;
    XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    return true;
}

}  // namespace platform::input::detail

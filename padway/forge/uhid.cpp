/*
 * Maps the joystick onto uhid events written to and read from one descriptor. Plug writes a create
 * event, Unplug a destroy event, and each input report becomes an input event; feature reports are
 * only stored. Drain reads the kernel's queued events, answers its report requests from the stored
 * reports and keeps the latest output report. It runs inside the report calls, so a request waits
 * until the next of them. created_ tells whether the kernel has the device, and report calls fail
 * without it.
 */
#include "uhid.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <platform/utf.h>

#include "log.h"

namespace padway::forge {

using platform::log::Level;

namespace {

// Cuts the text to leave room for the terminating zero: a 64-byte field takes at most 63 bytes.
// capacity must be at least 1, or the subtraction wraps around.
void CopyText(uint8_t* out, size_t capacity, const std::string& text) {
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

// Takes ownership of fd. Non-blocking mode is set here too, whatever way fd was opened, because
// Drain reads until nothing is left and would otherwise hang on its last read.
UhidDevice::UhidDevice(int fd) : fd_(fd) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

UhidDevice::~UhidDevice() {
    // Must precede the close, since the destroy event is written to fd_.
    Unplug();
    ::close(fd_);
}

// Only fills the event and does no I/O. Missing strings become empty text, and a report descriptor
// larger than the event's field is cut to fit.
void UhidDevice::EncodeCreate(const DeviceDescriptors& d, uhid_event* ev) {
    std::memset(ev, 0, sizeof *ev);
    ev->type = UHID_CREATE2;
    uhid_create2_req& c = ev->u.create2;
    const std::string manufacturer = platform::ToUtf8(d.strings.size() > 1 ? d.strings[1] : u"");
    const std::string product = platform::ToUtf8(d.strings.size() > 2 ? d.strings[2] : u"");
    const std::string serial = platform::ToUtf8(d.strings.size() > 3 ? d.strings[3] : u"");
    CopyText(c.name, sizeof c.name, manufacturer + " " + product);
    CopyText(c.phys, sizeof c.phys, "padforge/port" + std::to_string(d.port));
    CopyText(c.uniq, sizeof c.uniq, serial);
    const size_t rd = std::min(d.report.size(), sizeof c.rd_data);
    c.rd_size = static_cast<uint16_t>(rd);
    std::memcpy(c.rd_data, d.report.data(), rd);
    c.bus = BUS_USB;
    // Device descriptor bytes 8..13: idVendor, idProduct, bcdDevice.
    auto word = [&d](size_t at) -> uint32_t {
        // USB stores words low byte first: bytes 0x20, 0x01 at offset 12 give 0x0120. A descriptor
        // too short for the word gives 0.
        return d.device.size() >= at + 2 ? static_cast<uint32_t>(d.device[at] | (d.device[at + 1] << 8)) : 0;
    };
    c.vendor = word(8);
    c.product = word(10);
    c.version = word(12);
    c.country = 0;
}

// One write carries one whole event. An interrupted write is repeated; a short one counts as
// failure and has no errno to print.
bool UhidDevice::Send(const uhid_event& ev) {
    for (;;) {
        const ssize_t w = ::write(fd_, &ev, sizeof ev);
        if (w == static_cast<ssize_t>(sizeof ev)) return true;
        if (w < 0 && errno == EINTR) continue;
        Log().Write(Level::Error, "Padforge: uhid write failed: %s\n",
                    w < 0 ? std::strerror(errno) : "short");
        return false;
    }
}

HRESULT UhidDevice::Plug(const DeviceDescriptors& descriptors) {
    Unplug();
    uhid_event ev;
    EncodeCreate(descriptors, &ev);
    if (!Send(ev)) return E_FAIL;
    // Set only once the kernel took the create event, so after a failed Plug there is nothing to
    // destroy. Clearing the reports keeps a new device from answering with those of the previous
    // one.
    created_ = true;
    input_.clear();
    feature_.clear();
    output_.reset();
    return S_OK;
}

void UhidDevice::Unplug() {
    if (!created_) return;
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_DESTROY;
    Send(ev);  // closing the descriptor destroys the device all the same
    created_ = false;
}

// The kernel's events since the last call. fd is non-blocking.
void UhidDevice::Drain() {
    for (;;) {
        uhid_event ev;
        // Zeroed so that fields a short read does not fill are 0 rather than stack leftovers.
        std::memset(&ev, 0, sizeof ev);
        const ssize_t r = ::read(fd_, &ev, sizeof ev);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;  // EAGAIN: nothing more
        if (static_cast<size_t>(r) < sizeof ev.type) continue;
        switch (ev.type) {
        case UHID_OUTPUT: {
            // The size comes from the event, so it is limited to the data array before copying.
            const size_t n = std::min<size_t>(ev.u.output.size, UHID_DATA_MAX);
            const uint8_t* d = &ev.u.output.data[0];
            if (ev.u.output.rtype == UHID_OUTPUT_REPORT) output_.emplace(d, d + n);
            break;
        }
        case UHID_GET_REPORT: {
            uhid_event reply;
            std::memset(&reply, 0, sizeof reply);
            reply.type = UHID_GET_REPORT_REPLY;
            // The kernel matches a reply to its request by this id.
            reply.u.get_report_reply.id = ev.u.get_report.id;
            const std::vector<uint8_t>* have = ev.u.get_report.rtype == UHID_INPUT_REPORT     ? &input_
                                               : ev.u.get_report.rtype == UHID_FEATURE_REPORT ? &feature_
                                                                                              : nullptr;
            // Nothing written yet, or a report of the id alone, leaves the store empty and the
            // request is answered with EIO, as is a request for any type other than input or
            // feature.
            if (have == nullptr || have->empty()) {
                reply.u.get_report_reply.err = EIO;
            } else {
                reply.u.get_report_reply.size = static_cast<uint16_t>(have->size());
                std::memcpy(reply.u.get_report_reply.data, have->data(), have->size());
            }
            Send(reply);
            break;
        }
        case UHID_SET_REPORT: {
            uhid_event reply;
            std::memset(&reply, 0, sizeof reply);
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = ev.u.set_report.id;
            // Only output reports are accepted, and they replace the stored one just as
            // UHID_OUTPUT does. err stays 0 from the memset, which tells the kernel it succeeded.
            if (ev.u.set_report.rtype == UHID_OUTPUT_REPORT) {
                const size_t n = std::min<size_t>(ev.u.set_report.size, UHID_DATA_MAX);
                const uint8_t* d = &ev.u.set_report.data[0];
                output_.emplace(d, d + n);
            } else {
                reply.u.set_report_reply.err = EIO;
            }
            Send(reply);
            break;
        }
        default: break;  // start, stop, open, close: nothing to do
        }
    }
}

HRESULT UhidDevice::WriteInputReport(const uint8_t* data, size_t n) {
    if (!created_) return E_FAIL;
    // Runs before input_ changes, so a request already queued is answered with the previous
    // report.
    Drain();
    input_.assign(data, data + n);
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_INPUT2;
    ev.u.input2.size = static_cast<uint16_t>(n);
    std::memcpy(ev.u.input2.data, data, n);
    // On failure input_ still holds the new report, and later requests are answered with it.
    return Send(ev) ? S_OK : E_FAIL;
}

HRESULT UhidDevice::WriteFeatureReport(const uint8_t* data, size_t n) {
    if (!created_) return E_FAIL;
    // A feature report is the host's to ask for: it is kept for the next request.
    Drain();
    // Requests queued before this call were answered by Drain from the old value, or with EIO if
    // there was none.
    feature_.assign(data, data + n);
    return S_OK;
}

HRESULT UhidDevice::ReadOutputReport(std::vector<uint8_t>* out, bool* have) {
    if (!created_) return E_FAIL;
    Drain();
    *have = output_.has_value();
    // The report stays stored, so repeated reads return it until a newer one arrives or Plug
    // clears it.
    if (*have) *out = *output_;
    return S_OK;
}

}  // namespace padway::forge

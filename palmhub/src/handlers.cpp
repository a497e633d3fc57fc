// What the library does with each message the phone sends. Every handler
// reads a zeroed 231-byte buffer, so a short message reads zeros, never
// bytes of an earlier one; counts the phone gives are cut to what the
// payload holds.
#include "handlers.h"

#include <vector>

#include <palmhub/configutil.h>
#include <palmhub/keyscript.h>
#include <platform/input.h>
#include <platform/utf.h>

#include "desktop.h"
#include "events.h"
#include "host.h"
#include "protocol.h"

// Turns the phone's messages into state changes, replies and input. A received block enters at
// ProcPacket, is split into messages, and HandleMessage picks a handler by message type. Handlers
// decode the payload, keep what later messages need in the shared state, and answer through the
// connection's sender. Keys, touches and motion go through Route, which offers them to the loaded
// module before the desktop code. OnSwitchView steers this: the view mode and the inputReady flag
// it stores decide whether the module is offered input at all and whether sensor samples are used.
PALMHUB_NS_BEGIN

namespace {

// Largest image the reply carries; the reply length must stay far from
// the i32 limit of the header.
constexpr int64_t kMaxImageBytes = 16 * 1024 * 1024;

// Runs the routing with the module's callbacks, or with none when no module
// is loaded (so the desktop gets the input).
template <class F>
void Route(iPhoneHandler& host, F&& route) {
    // The empty callback set makes each callback test inside the route fail, so a route needs no
    // separate case for a missing module.
    if (!host.WithCallbacks(route)) route(PluginCallbacks{});
}

// The exchange sets the flag and returns its old value in one step, so two calls cannot both count
// as the first. The identity is stored before any reply, and for player 2 the UDP port goes out
// ahead of the PIN.
void OnUdid(HandlerContext& c, const uint8_t* p) {
    // The phone identifies itself once per connection; a flood of repeats
    // (garbage reads as type 0) gets no PIN reply and no log line of its own.
    if (c.state.identified.exchange(true)) {
        PalmDebug("ProcPacket:MESSAGE_TYPE_UDID (repeated, not answered)\n");
        return;
    }
    PalmLog("ProcPacket:MESSAGE_TYPE_UDID\n");
    c.host.SetIdentity(Udid::Decode(p));
    if (kPlayer == 2) {
        PalmLog("Send UDP Change Port:%d\n", kUdpPort);
        uint8_t port[kU16PayloadSize];
        WrU16(port, kUdpPort);
        c.out.SendPayload(MESSAGE_TYPE_UDPCHANGEPORT, port, sizeof port);
    }
    // The PIN itself stays out of the log.
    PalmLog("Reply PIN Code=****\n");
    uint8_t pin[kU16PayloadSize];
    // The message has room for 16 bits, so a larger PIN loses its upper part: 70000 is sent as
    // 4464.
    WrU16(pin, static_cast<uint16_t>(c.state.pin.load() & 0xFFFF));
    c.out.SendPayload(MESSAGE_TYPE_PIN, pin, sizeof pin);
}

void OnConnect(HandlerContext& c, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_CONNECT\n");
    bool ok = p[0] != 0;
    PalmLog(ok ? "MESSAGE_TYPE_CONNECT: PIN Code OK\n" : "MESSAGE_TYPE_CONNECT: PIN Code ERROR\n");
    // Set for a wrong PIN too: it records that the phone answered, not that it accepted.
    c.state.phoneConnected.store(1);
    // While inputReady is 0 the listeners hear neither result.
    if (!c.state.inputReady.load()) return;
    if (ok) {
        uint32_t now = GetTickCount();
        // The 32-bit tick count wraps to 0 after about 49.7 days, and that one value is moved to
        // 1. OnSensor sets the time back to 0 when sensor data comes in.
        c.state.acceptTime.store(now ? now : 1);  // 0 means "not set"
        // Raise runs the listeners on this thread, so a slow listener holds up the messages behind
        // this one.
        c.events.Raise(kEventAccepted);
    } else {
        c.events.Raise(kEventPinWrong);
    }
}

// Reads no payload: the message itself counts as acceptance. Unlike OnConnect it leaves acceptTime
// alone.
void OnPin(HandlerContext& c) {
    PalmLog("ProcPacket:MESSAGE_TYPE_PIN\n");
    c.state.phoneConnected.store(1);
    if (c.state.inputReady.load()) c.events.Raise(kEventAccepted);
}

void OnKeyMap(HandlerContext& c, const uint8_t* p) {
    PalmDebug("ProcPacket:MESSAGE_TYPE_KEYMAP\n");
    KeyMap key = KeyMap::Decode(p);
    int index = key.index;
    // Twelve key states: a larger index names no key and is confirmed only.
    bool known = index < kKeyStates;
    // The payload holds a state for each key, but only the one named by the index is used; the
    // bound check must come first, as index comes from the phone.
    int state = known ? key.states[index] : 0;
    PalmDebug("MESSAGE_TYPE_KEYMAP: KeyIndex=%d, Stat=%d\n", index, state);
    // Confirmed before routing, so the phone's answer does not wait for the module's callback.
    c.out.SendPayload(MESSAGE_TYPE_KEYCONFIRM, key.echo, sizeof key.echo);
    if (!known) return;
    // A return value of 1 means the module took the key. A key it leaves in the game view ends
    // here, because the default actions belong to the two desktop modes.
    Route(c.host, [&](const PluginCallbacks& cb) {
        int mode = c.state.viewMode.load();
        if (cb.Mod_OnKeyMap && mode == kViewGame && c.state.inputReady.load() &&
            cb.Mod_OnKeyMap(static_cast<uint16_t>(index), static_cast<uint16_t>(state)) == 1)
            return;
        if (mode == kViewDesktop || mode == kViewDesktopBare)
            c.desktop.DefaultKeyAction(static_cast<uint16_t>(index), static_cast<uint16_t>(state),
                                       c.state.airMouse.load() != 0);
    });
}

void OnTouch(HandlerContext& c, const uint8_t* msg) {
    PalmDebug("ProcPacket:MESSAGE_TYPE_TOUCH\n");
    const uint8_t* p = msg + kHeaderSize;
    size_t len = PayloadBytes(msg);
    // The first payload byte is the count and whole touch records follow. The test for an empty
    // payload matters because len is unsigned and len - 1 would wrap to a huge number. With room
    // for two records and a count byte of 5, held is 2 and count is cut to 2.
    int held = len > 0 ? static_cast<int>((len - 1) / kTouchPointSize) : 0;
    int count = p[0];
    if (count > held) count = held;
    if (count > kMaxTouches) count = kMaxTouches;
    // The code below reads points[0], which is not filled in when there are no touches.
    if (count == 0) return;
    TouchPoint points[kMaxTouches];
    for (int i = 0; i < count; ++i) points[i] = DecodeTouchPoint(p + 1 + kTouchPointSize * i);
    // Unlike a key, a touch the module does not take goes on to the desktop code whatever the view
    // mode is.
    Route(c.host, [&](const PluginCallbacks& cb) {
        if (cb.Mod_OnTouch && c.state.viewMode.load() == kViewGame && c.state.inputReady.load() &&
            cb.Mod_OnTouch(static_cast<uint8_t>(count), points) == 1)
            return;
        // With the flag clear only the first touch counts and acts as a touch pad; with it set,
        // all points go to the gesture code.
        if (!c.state.m_bMouseProFlag.load()) {
            c.desktop.TouchPadPointer(points[0]);
            return;
        }
        if (c.desktop.TouchGestures(static_cast<uint8_t>(count), points) == Desktop::Gesture::DoubleTap) {
            // A two-finger double tap switches the air mouse's motion.
            c.host.SetVibration();
            // OnSensor reads this flag together with airMouse before it lets a motion sample move
            // the pointer.
            c.state.airMouseMotion.store(c.state.airMouseMotion.load() ? 0 : 1);
        }
    });
}

void OnSensor(HandlerContext& c, uint8_t type, const uint8_t* p) {
    // Cleared before the inputReady test, so a sample that is then dropped still counts as
    // arrived.
    c.state.acceptTime.store(0);  // sensor data has arrived
    if (!c.state.inputReady.load()) return;
    Route(c.host, [&](const PluginCallbacks& cb) {
        bool gameView = c.state.viewMode.load() == kViewGame;
        switch (type) {
        case MESSAGE_TYPE_ACCELEROMETER:
            if (gameView && cb.Mod_OnAcclermeter) {
                Acceleration a = Acceleration::Decode(p);
                cb.Mod_OnAcclermeter(a.x, a.y, a.z);
            }
            // Plain acceleration ends here even outside the game view, since the air mouse needs
            // rotation rates.
            return;
        case MESSAGE_TYPE_ACCELEROMETER_PACKED:
            if (gameView && cb.Mod_OnAcclermeter)
                cb.Mod_OnAcclermeter(DecodePackedByte(p[0]), DecodePackedByte(p[1]), DecodePackedByte(p[2]));
            return;
        default: break;
        }
        // HandleMessage passes four types and two have returned above, so what is not
        // MESSAGE_TYPE_MOTION must be the packed form. Both become the same MotionData.
        MotionData m = type == MESSAGE_TYPE_MOTION ? DecodeMotion(p) : PackedMotion::Decode(p).ToMotion();
        // Modules from major version 4 get the whole sample, or just its acceleration when they
        // have no OnMotion. Older ones get acceleration only.
        if (PluginMajorVersion(cb) >= 4) {
            if (!gameView) return;
            if (cb.OnMotion)
                cb.OnMotion(m);
            else if (cb.Mod_OnAcclermeter)
                cb.Mod_OnAcclermeter(m.accX, m.accY, m.accZ);
        } else if (gameView) {
            if (cb.Mod_OnAcclermeter) cb.Mod_OnAcclermeter(m.accX, m.accY, m.accZ);
        } else if (c.state.airMouse.load() && c.state.airMouseMotion.load()) {
            // The rotation about X serves as the pitch rate and that about Z as the yaw rate; the
            // accelerations are not used.
            c.desktop.AirMouseMove(m.gyroX, m.gyroZ);
        }
    });
}

// An image named by the configuration: only a plain relative name inside
// the module folder is read.
bool SafeImageName(const std::u16string& name) {
    // Backslashes and drive prefixes are tested as well as slashes, because the name is simply
    // appended to the folder.
    if (name.empty() || name[0] == u'/' || name[0] == u'\\') return false;
    if (name.size() > 1 && name[1] == u':') return false;
    // Two dots are refused anywhere, so "a..b.png" fails as well as "../b.png", while "img/b.png"
    // passes.
    return name.find(u"..") == std::u16string::npos;
}

// Size of an image file (0 when unsafe, missing, empty or too large), and
// its bytes appended when wanted.
int32_t AppendImage(const std::u16string& folder, const std::u16string& name, std::vector<uint8_t>* out) {
    if (!SafeImageName(name)) return 0;
    // Joined without a separator, so the folder must already end with one.
    std::u16string path = folder + name;
    if (path.size() > 511) return 0;
    int64_t size = GetFileSize(path.c_str());
    // Checked as a 64-bit number, which keeps the later casts to int32_t and size_t from cutting
    // it.
    if (size <= 0 || size > kMaxImageBytes) return 0;
    if (out != nullptr) {
        std::FILE* f = std::fopen(platform::ToUtf8(path).c_str(), "rb");
        if (f == nullptr) return 0;
        size_t at = out->size();
        out->resize(at + static_cast<size_t>(size));
        size_t got = std::fread(out->data() + at, 1, static_cast<size_t>(size), f);
        std::fclose(f);
        // A short read takes the partial bytes out again, so the buffer holds whole images only
        // and matches the sizes reported. With 300 bytes present and 600 of 1000 read, it shrinks
        // back to 300 and the result is 0.
        if (got != static_cast<size_t>(size)) {
            out->resize(at);
            return 0;
        }
    }
    return static_cast<int32_t>(size);
}

// Image bytes are collected in one buffer in a fixed order: the view's image, then for each
// requested button its first and second image. The sizes in the reply describe that buffer, so the
// appending order must not change on its own.
void OnRequestView(HandlerContext& c, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_REQUESTVIEW\n");
    RequestView req = RequestView::Decode(p);
    ReturnView reply;
    std::vector<uint8_t> images;
    images.reserve(128);
    const ModuleConfig& config = c.host.Config();
    std::u16string folder = c.host.ModuleFolder();

    // A view id of 0, or one the configuration does not know, leaves the view fields of the reply
    // at their defaults.
    if (req.viewId != 0) {
        if (std::optional<ViewRecord> view = config.FindViewById(req.viewId)) {
            reply.viewId = req.viewId;
            reply.value = req.value;
            reply.viewImageSize = AppendImage(folder, view->name, &images);
        }
    }
    int count = c.state.currentButtonCount.load();
    // The request and reply arrays are indexed up to this count, so it may not exceed
    // kViewButtons.
    if (count > kViewButtons) count = kViewButtons;
    int viewIndex = c.state.currentViewIndex.load();
    for (int k = 0; k < count; ++k) {
        if (req.requested[k] == 0) continue;
        // Buttons are looked up by the current view index from the shared state, not by the view
        // id in the request.
        std::optional<ButtonRecord> button = config.FindButton(MakeButtonKey(viewIndex, k));
        if (button) reply.buttonIds[k] = button->id;
        reply.values[k] = req.values[k];
        uint8_t type = req.types[k];
        reply.types[k] = type;
        int32_t size1 = 0, size2 = 0;
        // Types 0 and 1 carry one image, type 2 carries two, and other types none. Value and type
        // are echoed even when no button is found.
        if (button && type <= 1) {
            size1 = AppendImage(folder, button->name1, &images);
            // A size of 0 leaves the reply's default here, while type 2 writes the 0.
            if (size1 != 0) reply.imageSize1[k] = size1;
        } else if (button && type == 2) {
            size1 = AppendImage(folder, button->name1, &images);
            reply.imageSize1[k] = size1;
            size2 = AppendImage(folder, button->name2, &images);
            reply.imageSize2[k] = size2;
        }
        PalmLog("Requested Button: ID=%d, Index=%d, Data=%d, type=%d, ImageSize1=%d, ImageSize2=%d\n",
                button ? button->id : 0, k, req.values[k], type, size1, size2);
    }
    uint8_t msg[kMessageBufferSize] = {};
    msg[kTypeOffset] = MESSAGE_TYPE_RETURNVIEW;
    reply.Encode(msg + kHeaderSize);
    c.out.SendPacket(msg, images.data(), images.size());
}

void OnKeyboard(HandlerContext& c, const uint8_t* p) {
    PalmDebug("ProcPacket:MESSAGE_TYPE_KEYBOARD\n");
    // Read as a signed byte, so codes from 0x80 turn negative and are dropped below: 0xE9 becomes
    // -23.
    int ch = static_cast<int8_t>(p[0]);
    PalmDebug("Keyborad: ascii=%d\n", ch);
    if (ch == 10) {
        // A line feed is sent as the Return key, 0x0D.
        keyscript::SendKeyWithModifiers(0x0D, 1, false, c.desktop.Keys());
        return;
    }
    if (ch <= 0) return;
    int16_t key = platform::input::Input().KeyScan(static_cast<char16_t>(ch));
    // No key gives this character. The test must precede the cast, which would turn -1 into
    // 0xFFFF.
    if (key == -1) return;
    keyscript::SendKeyWithModifiers(static_cast<uint16_t>(key), 1, false, c.desktop.Keys());
}

void OnSwitchView(HandlerContext& c, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_SWITCHVIEW\n");
    SwitchView sw = SwitchView::Decode(p);
    // Opens the gate that OnConnect, OnPin, OnSensor and the module's key and touch callbacks wait
    // for.
    c.state.inputReady.store(1);
    // Switching off returns early, so the module gets no EVENT_SWITCHVIEW for it.
    if (sw.on == 0) {
        c.state.viewMode.store(kViewDesktop);
        c.host.ApplyDesktopMotion();
        return;
    }
    int mode = sw.mode;
    // Modes below kViewGame are stored as sent; any other becomes kViewGame, and the module is
    // told that adjusted value.
    if (mode < kViewGame) {
        c.state.viewMode.store(mode);
        c.host.ApplyDesktopMotion();
    } else {
        const ModuleConfig& config = c.host.Config();
        c.host.SetAcclerometerFreq(config.GetAccleFreq());
        int merge = config.GetMergeMotion();
        // A merge setting of 0 is passed on as 1, and the acceleration-only setting counts only
        // when merge is set.
        if (merge != 0)
            c.host.SetMotion2(static_cast<uint8_t>(merge), config.GetMotionAccOnly() != 0);
        else
            c.host.SetMotion2(1, false);
        // Stored after the sensor settings are requested, so the module is not offered input
        // before that.
        c.state.viewMode.store(kViewGame);
        mode = kViewGame;
    }
    // Called directly rather than through Route, as the desktop has no use for this event.
    c.host.WithCallbacks([mode](const PluginCallbacks& cb) {
        if (cb.Mod_OnEvent) cb.Mod_OnEvent(EVENT_SWITCHVIEW, mode);
    });
}

void OnScreenResolution(HandlerContext& c, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_SCREENRESOLUTION\n");
    ScreenResolution r = ScreenResolution::Decode(p);
    c.state.screenWidth.store(r.width);
    c.state.screenHeight.store(r.height);
    PalmLog("Screen Resolution: [%d x %d]\n", r.width, r.height);
}

void OnExtInfo(HandlerContext& c, const uint8_t* msg) {
    PalmLog("ProcPacket:MESSAGE_TYPE_EXTINFO\n");
    size_t len = PayloadBytes(msg);
    if (len > kExtInfoMaxBytes) len = kExtInfoMaxBytes;
    std::string text(reinterpret_cast<const char*>(msg + kHeaderSize), len);
    // Cuts the text at its first zero byte, so padding does not end up in the last field.
    text.resize(strnlen(text.c_str(), len));
    // Each ";" ends a token; two in a row give an empty one, which keeps
    // its field as it was.
    size_t start = 0;
    // "A;;B" sets field 0 to A, leaves field 1 and sets field 2 to B. The bound on start keeps
    // substr from throwing; start equal to the size just gives an empty token.
    for (int field = 0; field < 4 && start <= text.size(); ++field) {
        size_t end = text.find(';', start);
        std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!token.empty()) c.host.SetPhoneInfoField(field, platform::FromUtf8(token));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void OnString(HandlerContext& c, const uint8_t* msg) {
    PalmDebug("ProcPacket:MESSAGE_TYPE_STRING\n");
    const uint8_t* p = msg + kHeaderSize;
    size_t len = PayloadBytes(msg);
    size_t count = RdU16(p);
    PalmDebug("String length:%zu\n", count);
    // Counted in 16-bit units: six bytes after the count field hold 3, so a claimed count of 10
    // becomes 3. The length test keeps the unsigned subtraction from wrapping.
    size_t held = len >= kStringCountSize ? (len - kStringCountSize) / 2 : 0;
    if (count > held) count = held;
    if (count == 0) return;
    std::u16string text;
    // Room for the worst case, in which each unit is a line feed and becomes two.
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        char16_t ch = static_cast<char16_t>(RdU16(p + kStringCountSize + 2 * i));
        if (ch == 10) text.push_back(13);
        text.push_back(ch);
    }
    c.desktop.PasteText(text);
}

void OnSensorList(HandlerContext& c, const uint8_t* msg) {
    PalmLog("ProcPacket:MESSAGE_TYPE_SENSOR_LIST\n");
    const char* text = reinterpret_cast<const char*>(msg + kHeaderSize);
    size_t len = PayloadBytes(msg);
    c.host.SetSensorList(text, len);
    char copy[100];
    c.host.GetSensorList(copy);
    // Only the log's copy is changed. Without the cast, bytes from 0x80 would be negative where
    // char is signed and would be replaced too. The loop relies on the copy being zero-terminated.
    for (char* ch = copy; *ch; ++ch)
        if (static_cast<unsigned char>(*ch) < 0x20 || *ch == 0x7F) *ch = '?';  // keep the log one clean line
    PalmLog("SensorList:%s\n", copy);
}

}  // namespace

// Handlers that need the payload length get the whole message, since PayloadBytes reads it from
// there; the others get just the payload. The control channel may carry sensor types as well.
void HandleMessage(HandlerContext& c, const uint8_t* msg, Channel channel) {
    uint8_t type = msg[kTypeOffset];
    const uint8_t* p = msg + kHeaderSize;
    // The sensor channel carries sensor data only; anything else there is
    // not the phone's sensor stream and is dropped.
    if (channel == Channel::Sensor && !IsSensorType(type)) return;
    switch (type) {
    case MESSAGE_TYPE_UDID: OnUdid(c, p); return;
    case MESSAGE_TYPE_PIN: OnPin(c); return;
    case MESSAGE_TYPE_CONNECT: OnConnect(c, p); return;
    case MESSAGE_TYPE_KEYMAP: OnKeyMap(c, p); return;
    case MESSAGE_TYPE_TOUCH: OnTouch(c, msg); return;
    case MESSAGE_TYPE_ACCELEROMETER:
    case MESSAGE_TYPE_MOTION:
    case MESSAGE_TYPE_ACCELEROMETER_PACKED:
    case MESSAGE_TYPE_MOTION_PACKED: OnSensor(c, type, p); return;
    case MESSAGE_TYPE_REQUESTVIEW: OnRequestView(c, p); return;
    case MESSAGE_TYPE_KEYBOARD: OnKeyboard(c, p); return;
    case MESSAGE_TYPE_SWITCHVIEW: OnSwitchView(c, p); return;
    case MESSAGE_TYPE_SCREENRESOLUTION: OnScreenResolution(c, p); return;
    case MESSAGE_TYPE_EXTINFO: OnExtInfo(c, msg); return;
    case MESSAGE_TYPE_STRING: OnString(c, msg); return;
    case MESSAGE_TYPE_SENSOR_LIST: OnSensorList(c, msg); return;
    case MESSAGE_TYPE_UDPCHANGEPORT: PalmLog("ProcPacket (2):MESSAGE_TYPE_UDPCHANGEPORT\n"); return;
    default: return;  // a type without a handler, or one only the library sends
    }
}

// Nothing is kept between calls, so a caller must pass whole messages: one split over two blocks
// is lost.
void ProcPacket(HandlerContext& c, const uint8_t* data, size_t length, Channel channel) {
    // A block is parsed on its own: whatever it leaves incomplete is dropped.
    ParseBlock(data, length, [&](const uint8_t* msg) { HandleMessage(c, msg, channel); });
}

PALMHUB_NS_END

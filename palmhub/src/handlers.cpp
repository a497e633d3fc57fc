// What the library does with each message the phone sends. Every handler
// reads a zeroed 231-byte buffer, so a short message reads zeros, never
// bytes of an earlier one; counts the phone gives are cut to what the
// payload holds.
#include <vector>

#include <palmhub/configutil.h>
#include "desktop.h"
#include "host.h"
#include <palmhub/keyscript.h>
#include "palmhub.h"
#include <platform/input.h>
#include <platform/utf.h>
#include "protocol.h"

PALMHUB_NS_BEGIN

namespace {

constexpr int kKeyStates = 12;
constexpr int kMaxTouches = static_cast<int>((kMaxPayload - 1) / sizeof(TouchPoint));  // 11
constexpr int kReturnViewButtons = 12;
// Largest image the reply carries; the reply length must stay far from
// the i32 limit of the header.
constexpr int64_t kMaxImageBytes = 16 * 1024 * 1024;

void RaiseEvent(int event) {
    if (Palmhub* hub = Palmhub::Existing()) hub->Raise(event);
}

void SendSimple(uint8_t type, const uint8_t* payload, size_t length) {
    uint8_t msg[kMessageBufferSize] = {};
    msg[4] = type;
    std::memcpy(msg + kHeaderSize, payload, length);
    SendPacket(msg);
}

// The payload bytes the message really carries (at most 214).
size_t PayloadLength(const uint8_t* msg) {
    int32_t n = RdI32(msg + 13);
    if (n < 0) return 0;
    return static_cast<size_t>(n) < kMaxPayload ? static_cast<size_t>(n) : kMaxPayload;
}

// Runs the routing with the module's callbacks, or with none when no module
// is loaded (so the desktop gets the input).
template <class F>
void Route(iPhoneHandler* host, F&& route) {
    if (!host->WithCallbacks(route)) route(PluginCallbacks{});
}

void OnUdid(iPhoneHandler* host, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_UDID\n");
    host->SetIdentity(p, RdU16(p + 64), RdU16(p + 66));
    if (kPlayer == 2) {
        PalmLog("Send UDP Change Port:%d\n", kUdpPort);
        uint8_t port[2];
        WrU16(port, kUdpPort);
        SendSimple(MESSAGE_TYPE_UDPCHANGEPORT, port, sizeof port);
    }
    // The PIN itself stays out of the log.
    PalmLog("Reply PIN Code=****\n");
    uint8_t pin[2];
    WrU16(pin, static_cast<uint16_t>(host->m_pin.load() & 0xFFFF));
    SendSimple(MESSAGE_TYPE_PIN, pin, sizeof pin);
}

void OnConnect(iPhoneHandler* host, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_CONNECT\n");
    bool ok = p[0] != 0;
    PalmLog(ok ? "MESSAGE_TYPE_CONNECT: PIN Code OK\n" : "MESSAGE_TYPE_CONNECT: PIN Code ERROR\n");
    host->m_phoneConnected.store(1);
    if (!host->m_inputReady.load()) return;
    if (ok) {
        uint32_t now = GetTickCount();
        host->m_acceptTime.store(now ? now : 1);  // 0 means "not set"
        RaiseEvent(1);
    } else {
        RaiseEvent(15);
    }
}

void OnPin(iPhoneHandler* host) {
    PalmLog("ProcPacket:MESSAGE_TYPE_PIN\n");
    host->m_phoneConnected.store(1);
    if (host->m_inputReady.load()) RaiseEvent(1);
}

void OnKeyMap(iPhoneHandler* host, const uint8_t* p) {
    int index = p[22];
    // Twelve key states: a larger index names no key and is confirmed only.
    bool known = index < kKeyStates;
    int state = known ? p[10 + index] : 0;
    PalmLog("MESSAGE_TYPE_KEYMAP: KeyIndex=%d, Stat=%d\n", index, state);
    SendSimple(MESSAGE_TYPE_KEYCONFIRM, p, 8);
    if (!known) return;
    Route(host, [&](const PluginCallbacks& cb) {
        int mode = host->m_viewMode.load();
        if (cb.Mod_OnKeyMap && mode == 2 && host->m_inputReady.load() &&
            cb.Mod_OnKeyMap(static_cast<uint16_t>(index), static_cast<uint16_t>(state)) == 1)
            return;
        if (mode == 0 || mode == 1)
            DefaultKeyAction(static_cast<uint16_t>(index), static_cast<uint16_t>(state), host);
    });
}

TouchPoint ReadTouch(const uint8_t* q) {
    TouchPoint t;
    t.id = RdI32(q);
    t.time = RdF64(q + 4);
    t.x = RdI16(q + 12);
    t.y = RdI16(q + 14);
    t.phase = q[16];
    t.tapCount = q[17];
    return t;
}

void OnTouch(iPhoneHandler* host, const uint8_t* msg) {
    PalmLog("ProcPacket:MESSAGE_TYPE_TOUCH\n");
    const uint8_t* p = msg + kHeaderSize;
    size_t len = PayloadLength(msg);
    int held = len > 0 ? static_cast<int>((len - 1) / sizeof(TouchPoint)) : 0;
    int count = p[0];
    if (count > held) count = held;
    if (count > kMaxTouches) count = kMaxTouches;
    if (count == 0) return;
    TouchPoint points[kMaxTouches];
    for (int i = 0; i < count; ++i) points[i] = ReadTouch(p + 1 + sizeof(TouchPoint) * i);
    Route(host, [&](const PluginCallbacks& cb) {
        if (cb.Mod_OnTouch && host->m_viewMode.load() == 2 && host->m_inputReady.load() &&
            cb.Mod_OnTouch(static_cast<uint8_t>(count), points) == 1)
            return;
        if (host->m_bMouseProFlag.load())
            TouchGestures(host, static_cast<uint8_t>(count), points);
        else
            TouchPadPointer(points[0]);
    });
}

MotionData ReadMotion(const uint8_t* p) {
    MotionData m;
    m.accX = RdF64(p + 0);
    m.accY = RdF64(p + 8);
    m.accZ = RdF64(p + 16);
    m.gyroX = RdF64(p + 24);
    m.gyroY = RdF64(p + 32);
    m.gyroZ = RdF64(p + 40);
    m.flag = p[48];
    m.extra1 = RdF64(p + 49);
    m.extra2 = RdF64(p + 57);
    m.auxX = RdF64(p + 65);
    m.auxY = RdF64(p + 73);
    m.auxZ = RdF64(p + 81);
    return m;
}

void OnSensor(iPhoneHandler* host, uint8_t type, const uint8_t* p) {
    host->m_acceptTime.store(0);  // sensor data has arrived
    if (!host->m_inputReady.load()) return;
    Route(host, [&](const PluginCallbacks& cb) {
        bool gameView = host->m_viewMode.load() == 2;
        switch (type) {
        case MESSAGE_TYPE_ACCELEROMETER:
            if (gameView && cb.Mod_OnAcclermeter) cb.Mod_OnAcclermeter(RdF64(p), RdF64(p + 8), RdF64(p + 16));
            return;
        case MESSAGE_TYPE_ACCELEROMETER_PACKED:
            if (gameView && cb.Mod_OnAcclermeter)
                cb.Mod_OnAcclermeter(DecodePackedByte(p[0]), DecodePackedByte(p[1]), DecodePackedByte(p[2]));
            return;
        default: break;
        }
        MotionData m = type == MESSAGE_TYPE_MOTION ? ReadMotion(p) : DecodePackedMotion(p);
        if (PluginMajorVersion(cb) >= 4) {
            if (!gameView) return;
            if (cb.OnMotion)
                cb.OnMotion(m);
            else if (cb.Mod_OnAcclermeter)
                cb.Mod_OnAcclermeter(m.accX, m.accY, m.accZ);
        } else if (gameView) {
            if (cb.Mod_OnAcclermeter) cb.Mod_OnAcclermeter(m.accX, m.accY, m.accZ);
        } else if (host->m_airMouse.load() && host->m_airMouseMotion.load()) {
            AirMouseMove(m.gyroX, m.gyroZ);
        }
    });
}

// An image named by the configuration: only a plain relative name inside
// the module folder is read.
bool SafeImageName(const std::u16string& name) {
    if (name.empty() || name[0] == u'/' || name[0] == u'\\') return false;
    if (name.size() > 1 && name[1] == u':') return false;
    return name.find(u"..") == std::u16string::npos;
}

// Size of an image file (0 when unsafe, missing, empty or too large), and
// its bytes appended when wanted.
int32_t AppendImage(const std::u16string& folder, const std::u16string& name, std::vector<uint8_t>* out) {
    if (!SafeImageName(name)) return 0;
    std::u16string path = folder + name;
    if (path.size() > 511) return 0;
    int64_t size = GetFileSize(path.c_str());
    if (size <= 0 || size > kMaxImageBytes) return 0;
    if (out != nullptr) {
        std::FILE* f = std::fopen(platform::ToUtf8(path).c_str(), "rb");
        if (f == nullptr) return 0;
        size_t at = out->size();
        out->resize(at + static_cast<size_t>(size));
        size_t got = std::fread(out->data() + at, 1, static_cast<size_t>(size), f);
        std::fclose(f);
        if (got != static_cast<size_t>(size)) {
            out->resize(at);
            return 0;
        }
    }
    return static_cast<int32_t>(size);
}

void OnRequestView(iPhoneHandler* host, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_REQUESTVIEW\n");
    uint8_t msg[kMessageBufferSize] = {};
    msg[4] = MESSAGE_TYPE_RETURNVIEW;
    uint8_t* r = msg + kHeaderSize;
    std::vector<uint8_t> images;
    images.reserve(128);
    const ModuleConfig& config = host->Config();
    std::u16string folder = host->ModuleFolder();

    uint16_t viewId = RdU16(p + 1);
    if (viewId != 0) {
        if (std::optional<ViewRecord> view = config.FindViewById(viewId)) {
            WrU16(r, viewId);
            WrI32(r + 2, RdI32(p + 3));
            WrI32(r + 6, AppendImage(folder, view->name, &images));
        }
    }
    int count = host->m_currentButtonCount.load();
    if (count > kReturnViewButtons) count = kReturnViewButtons;
    int viewIndex = host->m_currentViewIndex.load();
    for (int k = 0; k < count; ++k) {
        if (RdI32(p + 7 + 4 * k) == 0) continue;
        std::optional<ButtonRecord> button = config.FindButton(MakeButtonKey(viewIndex, k));
        if (button) WrI32(r + 10 + 4 * k, button->id);
        WrI32(r + 58 + 4 * k, RdI32(p + 55 + 4 * k));
        uint8_t type = p[103 + k];
        r[106 + k] = type;
        int32_t size1 = 0, size2 = 0;
        if (button && type <= 1) {
            size1 = AppendImage(folder, button->name1, &images);
            if (size1 != 0) {
                WrI32(r + 118 + 4 * k, size1);
                WrI32(r + 166 + 4 * k, 0);
            }
        } else if (button && type == 2) {
            size1 = AppendImage(folder, button->name1, &images);
            WrI32(r + 118 + 4 * k, size1);
            size2 = AppendImage(folder, button->name2, &images);
            WrI32(r + 166 + 4 * k, size2);
        }
        PalmLog("Requested Button: ID=%d, Index=%d, Data=%d, type=%d, ImageSize1=%d, ImageSize2=%d\n",
                button ? button->id : 0, k, RdI32(p + 55 + 4 * k), type, size1, size2);
    }
    SendPacket(msg, images.data(), images.size());
}

void OnKeyboard(iPhoneHandler* host, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_KEYBOARD\n");
    int c = static_cast<int8_t>(p[0]);
    PalmLog("Keyborad: ascii=%d\n", c);
    if (c == 10) {
        keyscript::SendKeyWithModifiers(0x0D, 1, false, host->KeyState());
        return;
    }
    if (c <= 0) return;
    int16_t key = platform::input::Input().KeyScan(static_cast<char16_t>(c));
    if (key == -1) return;
    keyscript::SendKeyWithModifiers(static_cast<uint16_t>(key), 1, false, host->KeyState());
}

void OnSwitchView(iPhoneHandler* host, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_SWITCHVIEW\n");
    host->m_inputReady.store(1);
    if (p[2] == 0) {
        host->m_viewMode.store(0);
        host->ApplyDesktopMotion();
        return;
    }
    int mode = RdU16(p);
    if (mode < 2) {
        host->m_viewMode.store(mode);
        host->ApplyDesktopMotion();
    } else {
        const ModuleConfig& config = host->Config();
        host->SetAcclerometerFreq(config.GetAccleFreq());
        int merge = config.GetMergeMotion();
        if (merge != 0)
            host->SetMotion2(static_cast<uint8_t>(merge), config.GetMotionAccOnly() != 0);
        else
            host->SetMotion2(1, false);
        host->m_viewMode.store(2);
        mode = 2;
    }
    host->WithCallbacks([mode](const PluginCallbacks& cb) {
        if (cb.Mod_OnEvent) cb.Mod_OnEvent(EVENT_SWITCHVIEW, mode);
    });
}

void OnScreenResolution(iPhoneHandler* host, const uint8_t* p) {
    PalmLog("ProcPacket:MESSAGE_TYPE_SCREENRESOLUTION\n");
    host->m_screenWidth.store(RdI32(p));
    host->m_screenHeight.store(RdI32(p + 4));
    PalmLog("Screen Resolution: [%d x %d]\n", RdI32(p), RdI32(p + 4));
}

void OnExtInfo(iPhoneHandler* host, const uint8_t* msg) {
    PalmLog("ProcPacket:MESSAGE_TYPE_EXTINFO\n");
    size_t len = PayloadLength(msg);
    if (len > 100) len = 100;
    std::string text(reinterpret_cast<const char*>(msg + kHeaderSize), len);
    text.resize(strnlen(text.c_str(), len));
    // Each ";" ends a token; two in a row give an empty one, which keeps
    // its field as it was.
    size_t start = 0;
    for (int field = 0; field < 4 && start <= text.size(); ++field) {
        size_t end = text.find(';', start);
        std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!token.empty()) host->SetPhoneInfoField(field, platform::FromUtf8(token));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void OnString(const uint8_t* msg) {
    PalmLog("ProcPacket:MESSAGE_TYPE_STRING\n");
    const uint8_t* p = msg + kHeaderSize;
    size_t len = PayloadLength(msg);
    size_t count = RdU16(p);
    PalmLog("String length:%zu\n", count);
    size_t held = len >= 2 ? (len - 2) / 2 : 0;
    if (count > held) count = held;
    if (count == 0) return;
    std::u16string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        char16_t c = static_cast<char16_t>(RdU16(p + 2 + 2 * i));
        if (c == 10) text.push_back(13);
        text.push_back(c);
    }
    PasteText(text);
}

void OnSensorList(iPhoneHandler* host, const uint8_t* msg) {
    PalmLog("ProcPacket:MESSAGE_TYPE_SENSOR_LIST\n");
    const char* text = reinterpret_cast<const char*>(msg + kHeaderSize);
    size_t len = PayloadLength(msg);
    host->SetSensorList(text, len);
    char copy[100];
    host->GetSensorList(copy);
    for (char* c = copy; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';  // keep the log one clean line
    PalmLog("SensorList:%s\n", copy);
}

}  // namespace

void HandleMessage(iPhoneHandler* host, const uint8_t* msg, Channel channel) {
    uint8_t type = msg[4];
    const uint8_t* p = msg + kHeaderSize;
    // The sensor channel carries sensor data only; anything else there is
    // not the phone's sensor stream and is dropped.
    if (channel == Channel::Sensor && !IsSensorType(type)) return;
    if (host == nullptr) return;
    switch (type) {
    case MESSAGE_TYPE_UDID: OnUdid(host, p); return;
    case MESSAGE_TYPE_PIN: OnPin(host); return;
    case MESSAGE_TYPE_CONNECT: OnConnect(host, p); return;
    case MESSAGE_TYPE_KEYMAP:
        PalmLog("ProcPacket:MESSAGE_TYPE_KEYMAP\n");
        OnKeyMap(host, p);
        return;
    case MESSAGE_TYPE_TOUCH: OnTouch(host, msg); return;
    case MESSAGE_TYPE_ACCELEROMETER:
    case MESSAGE_TYPE_MOTION:
    case MESSAGE_TYPE_ACCELEROMETER_PACKED:
    case MESSAGE_TYPE_MOTION_PACKED: OnSensor(host, type, p); return;
    case MESSAGE_TYPE_REQUESTVIEW: OnRequestView(host, p); return;
    case MESSAGE_TYPE_KEYBOARD: OnKeyboard(host, p); return;
    case MESSAGE_TYPE_SWITCHVIEW: OnSwitchView(host, p); return;
    case MESSAGE_TYPE_SCREENRESOLUTION: OnScreenResolution(host, p); return;
    case MESSAGE_TYPE_EXTINFO: OnExtInfo(host, msg); return;
    case MESSAGE_TYPE_STRING: OnString(msg); return;
    case MESSAGE_TYPE_SENSOR_LIST: OnSensorList(host, msg); return;
    case MESSAGE_TYPE_UDPCHANGEPORT: PalmLog("ProcPacket (2):MESSAGE_TYPE_UDPCHANGEPORT\n"); return;
    default: return;  // a type without a handler, or one only the library sends
    }
}

PALMHUB_NS_END

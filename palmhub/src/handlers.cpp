// What the library does with each message the phone sends.
#include "host.h"
#include "palmhub.h"
#include "protocol.h"

PALMHUB_NS_BEGIN

namespace {

void RaiseEvent(int event) {
    if (Palmhub* hub = Palmhub::Existing()) hub->Raise(event);
}

void SendSimple(uint8_t type, const uint8_t* payload, size_t length) {
    uint8_t msg[kMessageBufferSize] = {};
    msg[4] = type;
    std::memcpy(msg + kHeaderSize, payload, length);
    SendPacket(msg);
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
    host->WithCallbacks([&](const PluginCallbacks& cb) {
        bool gameView = host->m_viewMode.load() == 2;
        switch (type) {
        case MESSAGE_TYPE_ACCELEROMETER:
            if (gameView && cb.Mod_OnAcclermeter)
                cb.Mod_OnAcclermeter(RdF64(p), RdF64(p + 8), RdF64(p + 16));
            return;
        case MESSAGE_TYPE_ACCELEROMETER_PACKED:
            if (gameView && cb.Mod_OnAcclermeter)
                cb.Mod_OnAcclermeter(DecodePackedByte(p[0]), DecodePackedByte(p[1]), DecodePackedByte(p[2]));
            return;
        default: break;
        }
        if (!gameView) return;
        MotionData m = type == MESSAGE_TYPE_MOTION ? ReadMotion(p) : DecodePackedMotion(p);
        if (PluginMajorVersion(cb) >= 4) {
            if (cb.OnMotion)
                cb.OnMotion(m);
            else if (cb.Mod_OnAcclermeter)
                cb.Mod_OnAcclermeter(m.accX, m.accY, m.accZ);
        } else if (cb.Mod_OnAcclermeter) {
            cb.Mod_OnAcclermeter(m.accX, m.accY, m.accZ);
        }
    });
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

const char* LoggedName(uint8_t type) {
    switch (type) {
    case MESSAGE_TYPE_TOUCH: return "TOUCH";
    case MESSAGE_TYPE_KEYMAP: return "KEYMAP";
    case MESSAGE_TYPE_REQUESTVIEW: return "REQUESTVIEW";
    case MESSAGE_TYPE_KEYBOARD: return "KEYBOARD";
    case MESSAGE_TYPE_SCREENRESOLUTION: return "SCREENRESOLUTION";
    case MESSAGE_TYPE_EXTINFO: return "EXTINFO";
    case MESSAGE_TYPE_STRING: return "STRING";
    case MESSAGE_TYPE_SENSOR_LIST: return "SENSOR_LIST";
    default: return nullptr;
    }
}

}  // namespace

void HandleMessage(iPhoneHandler* host, const uint8_t* msg, Channel channel) {
    uint8_t type = msg[4];
    const uint8_t* p = msg + kHeaderSize;
    // The sensor channel carries sensor data only; anything else there is
    // not from the phone's sensor stream and is dropped.
    if (channel == Channel::Sensor && !IsSensorType(type)) return;
    if (host == nullptr) return;
    switch (type) {
    case MESSAGE_TYPE_UDID: OnUdid(host, p); return;
    case MESSAGE_TYPE_PIN: OnPin(host); return;
    case MESSAGE_TYPE_CONNECT: OnConnect(host, p); return;
    case MESSAGE_TYPE_ACCELEROMETER:
    case MESSAGE_TYPE_MOTION:
    case MESSAGE_TYPE_ACCELEROMETER_PACKED:
    case MESSAGE_TYPE_MOTION_PACKED: OnSensor(host, type, p); return;
    case MESSAGE_TYPE_SWITCHVIEW: OnSwitchView(host, p); return;
    case MESSAGE_TYPE_UDPCHANGEPORT: PalmLog("ProcPacket (2):MESSAGE_TYPE_UDPCHANGEPORT\n"); return;
    default:
        if (const char* name = LoggedName(type)) PalmLog("ProcPacket:MESSAGE_TYPE_%s\n", name);
        return;
    }
}

PALMHUB_NS_END

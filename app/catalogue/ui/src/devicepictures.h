// The device icons of the game tiles and the detail panel: a glowing
// picture when the game supports the device, a grey one otherwise.
#pragma once

#include <tavi/catalogue/gameitem.h>

#include <QString>

namespace tavi::catalogue {

struct DevicePictures {
    const char* glow;
    const char* grey;
    bool GameItem::*supported;
};

// Speech, phone, joystick, Android, keyboard, mouse: the order of
// GameListItem::Device.
inline constexpr int kDeviceIconCount = 6;
inline constexpr DevicePictures kDevicePictures[kDeviceIconCount] = {
    {"icon_glow_head.png", "icon_grey_head.png", &GameItem::IsSupportASR},
    {"icon_glow_iphone.png", "icon_grey_iphone.png", &GameItem::IsSupportIPhone},
    {"icon_glow_joystick.png", "icon_grey_joystick.png", &GameItem::IsSupportJoystick},
    {"icon_glow_Android.png", "icon_grey_Android.png", &GameItem::IsSupportAndroid},
    {"icon_glow_keyboard.png", "icon_grey_keyboard.png", &GameItem::IsSupportKeybord},
    {"icon_glow_mouse.png", "icon_grey_mouse.png", &GameItem::IsSupportMouse},
};

// The picture file name of device for item.
inline QString DevicePictureName(const GameItem& item, int device) {
    const DevicePictures& pictures = kDevicePictures[device];
    return QString::fromLatin1(item.*pictures.supported ? pictures.glow : pictures.grey);
}

}  // namespace tavi::catalogue

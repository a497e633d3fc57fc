// The mouse mode: key combinations, cursor speed, buttons and pointer
// reports, on the reader thread.
#include <tavi/phone/zeb_proxy.h>

#include "zeb_internal.h"

#include <platform/hid.h>
#include <platform/input.h>

#include <QtDebug>

#include <algorithm>

using namespace tavi::phone::zeb;

namespace {

bool AnyOtherDown(const std::array<uint8_t, 12>& keys, int first, int second) {
    // Keys 10 and 11 never block a combination.
    for (int k = 0; k <= 9; ++k)
        if (k != first && k != second && keys[k]) return true;
    return false;
}

bool AnyDown0To9(const std::array<uint8_t, 12>& keys) {
    for (int k = 0; k <= 9; ++k)
        if (keys[k]) return true;
    return false;
}

}  // namespace

// Runs before SendKeyMessages on the same key state: a detected combination marks its keys as
// passed, so presses new in this report look already sent. Keys 4 and 9 toggle the mouse mode; one
// of keys 0 to 3 with 9 picks view 11 to 14.
int zeb_proxy::IfHandleMouseMode(Keys& keys, int iPlayer) {
    Keys& passed = m_KeyPassed[iPlayer == 1 ? 1 : 0];
    if (DetectTwoKeyClicked(4, kCombinationKey, keys, passed)) {
        // With two controllers connected the toggle belongs to player 0; with one, whichever
        // player holds it may toggle.
        if (iPlayer == 0 || m_iNumPlayer.load() == 1) {
            VibrateBoth("");
            const bool on = !m_bMouseMode.load();
            m_bMouseMode = on;
            if (on) {
                SwitchView(0, 0);
                SwitchView(0, 1);
            } else {
                SwitchView(2, 0);
                SwitchView(2, 1);
                // Turning the mode off gives two pulses 500 ms apart, turning it on gives one. The
                // wait holds the reader thread, so reports are not handled meanwhile.
                m_Clock->SleepMs(kSecondPulseDelayMs);
                VibrateBoth("Delay ");
            }
        }
    } else {
        constexpr int kViews[4] = {11, 12, 13, 14};
        for (int k = 0; k < 4; ++k) {
            if (DetectTwoKeyClicked(k, kCombinationKey, keys, passed)) {
                SwitchView(kViews[k], iPlayer);
                break;
            }
        }
    }
    // Reads the flag after the toggle: the report that turns the mode on is already handled as
    // mouse input, the one that turns it off is not.
    if (m_bMouseMode) HandleMouseMode(keys, iPlayer);
    return -1;
}

void zeb_proxy::VibrateBoth(const char* prefix) {
    // A player without a controller gives -2 here, so one of these lines is normal when a single
    // controller is connected.
    if (SetHIDVibration(0) != 0) qDebug().noquote() << "zeb_proxy::IfHandleMouseMode ," << prefix << "1P SetHIDVibration != 0 ";
    if (SetHIDVibration(1) != 0) qDebug().noquote() << "zeb_proxy::IfHandleMouseMode ," << prefix << "2P SetHIDVibration != 0 ";
}

bool zeb_proxy::DetectTwoKeyClicked(int first, int second, const Keys& keys, Keys& passed) {
    if (keys[first] && keys[second]) {
        // Leaves passed alone, so a third key pressed and released during a held combination does
        // not fire it again.
        if (AnyOtherDown(keys, first, second)) return false;
        bool fired = false;
        // True on the first report of a hold; later reports find both keys passed and return
        // false.
        if (!(passed[first] && passed[second])) {
            fired = true;
            m_bComboPending = true;
            m_iComboFirst = first;
            m_iComboSecond = second;
            qDebug().noquote() << " Detect Two Key Clicked First : " << first << " , Second = " << second;
        }
        passed[first] = 1;
        passed[second] = 1;
        return fired;
    }
    if (m_bComboPending && m_iComboFirst == first && m_iComboSecond == second) {
        m_bComboPending = false;
        // When both keys go up in one report, clearing passed hides the release from
        // SendKeyMessages too. If 9 goes up while 4 is held, passed[4] stays 1 and the later
        // release of 4 is sent.
        if (!AnyDown0To9(keys)) {
            passed[first] = 0;
            passed[second] = 0;
        }
    }
    return false;
}

int zeb_proxy::HandleMouseMode(const Keys& keys, int iPlayer) {
    int p = iPlayer;
    if (p != 0 && p != 1) {
        qDebug().noquote() << "zeb_proxy::HandleMouseMode , error : not support iPlayerIndex = " << iPlayer;
        p = 1;
    }
    const int64_t now = m_Clock->NowMs();
    // Zero means no hold is being timed. The report that starts the timing moves nothing and
    // presses nothing; the next one does.
    if (m_HoldStartMs[p] == 0) {
        m_HoldStartMs[p] = now;
        return 0;
    }
    int speed = SpeedLevel(now - m_HoldStartMs[p]);
    const bool vertical = keys[0] || keys[1];
    const bool horizontal = keys[2] || keys[3];
    // Slows each axis on a diagonal: level 10 becomes 10 / 1.4 + 1 = 8 pixels. The added 1 keeps a
    // diagonal moving even at level 0.
    if (vertical && horizontal) speed = static_cast<int>(speed / 1.4 + 1);
    const int dy = keys[0] ? speed : (keys[1] ? -speed : 0);
    const int dx = keys[2] ? speed : (keys[3] ? -speed : 0);

    platform::input::InputBackend& input = Input();
    // The flag turns a key state repeated in every report into one press and one release.
    if (keys[6] && !m_bLeftDown) {
        input.Button(platform::input::MouseButton::Left, true);
        m_bLeftDown = true;
        m_Clock->SleepMs(kButtonPauseMs);
    } else if (!keys[6] && m_bLeftDown) {
        input.Button(platform::input::MouseButton::Left, false);
        m_bLeftDown = false;
        m_Clock->SleepMs(kButtonPauseMs);
    }
    const bool pointer = p == 0 && m_bPointerSeen.load();
    if (pointer && !keys[4]) {
        if (keys[5] && !m_bRightDown) {
            input.Button(platform::input::MouseButton::Right, true);
            m_bRightDown = true;
            m_Clock->SleepMs(kButtonPauseMs);
        } else if (!keys[5] && m_bRightDown) {
            input.Button(platform::input::MouseButton::Right, false);
            m_bRightDown = false;
            m_Clock->SleepMs(kButtonPauseMs);
        }
    }
    // Keys 4 and 5 together centre the cursor, which is why key 4 blocks the right button above. A
    // width of 1920 gives 960 * 65535 / 1920 = 32767.
    if (pointer && keys[4] && keys[5]) {
        int w = 0;
        int h = 0;
        if (input.ScreenSize(w, h) && w > 0 && h > 0) input.MoveAbsolute((w / 2) * 65535 / w, (h / 2) * 65535 / h);
    }
    if (vertical || horizontal)
        MoveCursorBy(dx, dy);
    else
        m_HoldStartMs[p] = 0;
    return 0;
}

int zeb_proxy::PointerReport(int16_t vertical, int16_t horizontal, int iPlayer) {
    const double v = -vertical / 1000.0;
    const double h = -horizontal / 1000.0;
    if (m_bMouseMode && iPlayer == 0) MovePointer(v, h);
    return -1;
}

void zeb_proxy::MovePointer(double vertical, double horizontal) {
    // Dead zone for a stick at rest: a raw 29 (0.029) gives no movement, a raw 30 gives 1 pixel, a
    // raw 500 gives 20.
    if (vertical > -0.03 && vertical < 0.03) vertical = 0;
    if (horizontal > -0.03 && horizontal < 0.03) horizontal = 0;
    const int dx = static_cast<int>(-horizontal * 40);
    const int dy = static_cast<int>(-vertical * 40);
    MoveCursorBy(dx, dy);
}

void zeb_proxy::MoveCursorBy(int dx, int dy) {
    platform::input::InputBackend& input = Input();
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    // A size below 2 would make the divisor w - 1 or h - 1 zero in the scaling below.
    if (!input.CursorPos(x, y) || !input.ScreenSize(w, h) || w < 2 || h < 2) return;
    // The last pixel, not one past it: the absolute range ends at 65535.
    x = std::clamp(x + dx, 0, w - 1);
    y = std::clamp(y + dy, 0, h - 1);
    // For a width of 1920, pixel 1919 maps to exactly 65535. The product fits a 32-bit int up to
    // pixel 32768.
    input.MoveAbsolute(x * 65535 / (w - 1), y * 65535 / (h - 1));
}

int zeb_proxy::SwitchView(int iView, int iPlayer) {
    qDebug().noquote() << "zeb_proxy::SwitchView , iView = " << iView << " , iPlayerIndex = " << iPlayer;
    if (!m_Library->HasPlayer(iPlayer)) {
        qDebug("zeb_proxy::SwitchView , no library object for the player");
        return iPlayer == 0 ? -1 : -2;
    }
    m_Library->EventMsg(iPlayer, 3, iView);
    return 0;
}

/*
 * Turns touch points, key numbers, text and motion values into mouse, wheel and key events for the
 * input backend. TouchGestures remembers the fingers in a five-slot table: one finger goes on to
 * TouchPadPointer, while two are compared with their stored positions and become scrolling or
 * zooming. SetCursorDirection only stores flags; OnCursorTimer reads them and moves the cursor
 * faster the longer they are held. The direction flags and the hold start are atomic, but the
 * gesture, pointer and key-script states are used here without a lock, so calls that touch them
 * must not overlap.
 */
#include "desktop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <palmhub/keyscript.h>
#include <platform/input.h>

PALMHUB_NS_BEGIN

namespace {

using platform::input::Input;
using platform::input::MouseButton;

using TouchSlot = Desktop::TouchSlot;
constexpr int kSlots = Desktop::kSlots;

void ClearSlot(TouchSlot& s) { s = TouchSlot{}; }

void FillNow(TouchSlot& now, const TouchPoint& p) {
    // Key 0 marks a free slot, so finger 0 is stored under key 1.
    now.key = p.id + 1;
    now.x = p.x;
    now.y = p.y;
    now.time = p.time;
    now.valid = 1;
}

void Click(MouseButton button, bool down) { Input().Button(button, down); }

}  // namespace

// The count doubles as the index of the next free slot. That works because slots fill from the
// front and are emptied all together by ClearTouches; emptying a single one would break it.
int Desktop::CountTouches() const {
    int n = 0;
    for (const TouchSlot& s : gesture_.table) n += s.key != 0;
    return n;
}

int Desktop::FindSlot(int32_t key) const {
    for (int i = 0; i < kSlots; ++i)
        if (gesture_.table[i].key == key) return i;
    return -1;
}

void Desktop::ClearTouches() {
    for (int i = 0; i < kSlots; ++i) {
        PalmDebug("Clear item ID=%d , index=%d\n", gesture_.table[i].key, i);
        ClearSlot(gesture_.table[i]);
    }
}

void Desktop::InsertTouch(const TouchPoint& p, bool allowUpdate) {
    int32_t key = p.id + 1;
    int i = FindSlot(key);
    if (i >= 0) {
        // Moves arrive with allowUpdate false, so the stored position stays where the finger began
        // or where the last scroll or zoom step left it. Movement therefore adds up over several
        // messages until TouchGestures acts on it.
        if (!allowUpdate) return;
        PalmDebug("update \n");
    } else {
        i = CountTouches();
        // Five slots: a sixth touch is not kept.
        if (i >= kSlots) return;
        PalmDebug("Insert \n");
    }
    TouchSlot& s = gesture_.table[i];
    s.key = key;
    s.time = p.time;
    s.x = p.x;
    s.y = p.y;
    s.updates++;
}

void Desktop::UpdateTouch(const TouchSlot& r, int mode) {
    int i = FindSlot(r.key);
    if (i < 0) i = CountTouches();
    if (i >= kSlots) return;
    TouchSlot& s = gesture_.table[i];
    s.key = r.key;
    s.valid = r.valid;
    s.time = r.time;
    // Mode 0 stores both coordinates, 1 only x and 2 only y. The coordinate left out keeps its old
    // reference point, so movement along it goes on adding up.
    if (mode != 2) s.x = r.x;
    if (mode != 1) s.y = r.y;
}

void Desktop::DefaultKeyAction(uint16_t index, uint16_t state, bool airMouse) {
    // The two mouse buttons follow press and release. The other actions run once on the press, and
    // their scripts block the caller for the 100 ms the key is down.
    bool pressed = state == 1;
    switch (index) {
    case 0: Click(MouseButton::Left, pressed); return;
    case 1: Click(MouseButton::Right, pressed); return;
    case 2:
        if (!pressed) return;
        keyscript::PlayKeyScript(keys_, u"{ESC-DN}{WAIT=100}{ESC-UP}");
        if (airMouse) {
            int w = 0, h = 0;
            // Absolute positions run from 0 to 65535 over the screen, whatever its size. With w =
            // 1920 this gives 960 * 65535 / 1920 = 32767. The test for positive sizes keeps the
            // division from failing.
            if (Input().ScreenSize(w, h) && w > 0 && h > 0)
                Input().MoveAbsolute((w / 2) * 65535 / w, (h / 2) * 65535 / h);
        }
        return;
    case 3:
        if (pressed) keyscript::PlayKeyScript(keys_, u"{SPE-DN}{WAIT=100}{SPE-UP}");
        return;
    case 4:
        if (pressed) keyscript::PlayKeyScript(keys_, u"{RTN-DN}{WAIT=100}{RTN-UP}");
        return;
    default: return;
    }
}

void Desktop::TouchPadPointer(const TouchPoint& p) {
    PalmDebug("phase(%d), tapCount(%d), (%d, %d), id(%d), time(%f)\n", p.phase, p.tapCount, p.x, p.y, p.id,
              double(p.time));
    PointerState& s = pointer_;
    if (p.phase == 0) {
        s.tapStartTime = p.time;
        s.tapStartX = p.x;
        s.tapStartY = p.y;
    }
    if (p.phase == 3) {
        // The end of a drag only lets the button go. Otherwise a short touch that hardly moved
        // becomes a click.
        if (s.drag) {
            Click(MouseButton::Left, false);
        } else if (p.time - s.tapStartTime < 0.15) {
            int dx = std::abs(s.tapStartX - p.x), dy = std::abs(s.tapStartY - p.y);
            PalmDebug("dx(%d), dy(%d), (%f)\n", dx, dy, double(p.time) - s.tapStartTime);
            // The distance is the sum of both axes: from (100,100) to (106,108) is 14 and clicks,
            // to (108,108) is 16 and does not.
            if (dx + dy < 16) {
                Click(MouseButton::Left, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                Click(MouseButton::Left, false);
            }
        }
        s.lastX = s.lastY = 0;
        s.drag = false;
        return;
    }
    int lx = s.lastX, ly = s.lastY;
    // (0,0) means there is no previous position. The first point then gives a movement of zero, so
    // the cursor does not jump when a finger lands somewhere else.
    if (lx == 0 && ly == 0) {
        lx = p.x;
        ly = p.y;
    }
    s.lastX = p.x;
    s.lastY = p.y;
    // Moving during the second tap starts a drag: the button goes down once and stays down until
    // phase 3.
    if (p.phase == 1 && p.tapCount > 1 && !s.drag) {
        Click(MouseButton::Left, true);
        s.drag = true;
    }
    Input().MoveRelative(p.x - lx, p.y - ly);
}

Desktop::Gesture Desktop::TouchGestures(uint8_t count, const TouchPoint* points) {
    GestureState& g = gesture_;
    g.now1.key = -1;
    g.now2.key = -1;
    for (int i = 0; i < count; ++i) {
        const TouchPoint& p = points[i];
        if (count == 2 && points[0].tapCount == 2 && points[1].tapCount == 2 && points[0].phase == 3 &&
            points[1].phase == 3) {
            // A two-finger double tap switches the air mouse's motion.
            ClearTouches();
            return Gesture::DoubleTap;
        }
        if (p.phase == 0) {
            InsertTouch(p, true);
            PalmDebug("Insert Touch Point ID = %d , numTouch = %d \n", p.id, CountTouches());
        } else if (p.phase == 1) {
            InsertTouch(p, false);
            PalmDebug("Insert move Touch Point ID = %d , numTouch = %d \n", p.id, CountTouches());
        } else if (p.phase == 3) {
            // Lifting one finger forgets all of them and ends the gesture. A finger still down is
            // entered again by its next move, with that position as its new start.
            ClearTouches();
            PalmDebug("Clear Touch Point ID = %d , numTouch = %d , size = %d \n", p.id, count, 0);
            g.scrollX = g.scrollY = g.zoom = false;
        }
        if (count != 2 && CountTouches() != 2) {
            // Only the first point of a message steers the pointer, and not while a scroll or zoom
            // is under way.
            if (i == 0 && !g.scrollX && !g.scrollY && !g.zoom) TouchPadPointer(points[0]);
            continue;
        }
        // Two-finger step.
        if (count == 1) {
            if (!g.now1.valid)
                FillNow(g.now1, p);
            else if (!g.now2.valid)
                FillNow(g.now2, p);
        } else if (i == 0) {
            FillNow(g.now1, p);
        } else if (i == 1) {
            FillNow(g.now2, p);
        }
        // With two points in the message the first pass stops here; the second has both and does
        // the work.
        if (!g.now1.valid || !g.now2.valid) continue;
        PalmDebug("nowPoint1 ID=%d  nowPoint2 ID=%d\n", g.now1.key, g.now2.key);
        g.now1.valid = g.now2.valid = 0;

        int i1 = FindSlot(g.now1.key), i2 = FindSlot(g.now2.key);
        PalmDebug("index1 = %d index2 = %d , nowPoint1 ID=%d  nowPoint2 ID=%d\n", i1, i2, g.now1.key,
                  g.now2.key);
        // The index tests come first because -1 must not reach the table.
        if (i1 < 0 || i2 < 0 || g.table[i1].x <= 0 || g.table[i1].y <= 0 || g.table[i2].x <= 0 ||
            g.table[i2].y <= 0) {
            PalmDebug("Skip process , ID1=%d(%d,%d), ID2=%d(%d,%d)\n", g.now1.key,
                      i1 >= 0 ? g.table[i1].x : -1, i1 >= 0 ? g.table[i1].y : -1, g.now2.key,
                      i2 >= 0 ? g.table[i2].x : -1, i2 >= 0 ? g.table[i2].y : -1);
            return Gesture::None;
        }
        const TouchSlot las1 = g.table[i1], las2 = g.table[i2];
        int dx1 = g.now1.x - las1.x, dy1 = g.now1.y - las1.y;
        int dx2 = g.now2.x - las2.x, dy2 = g.now2.y - las2.y;
        // Joins both fingers' movement along one axis: 15 each gives about 21.2 and passes the
        // limit of 20, while 15 by one finger alone does not.
        float dSx = std::sqrt(float(dx1 * dx1 + dx2 * dx2));
        float dSy = std::sqrt(float(dy1 * dy1 + dy2 * dy2));
        float dlast = std::hypot(float(las1.x - las2.x), float(las1.y - las2.y));
        float dnow = std::hypot(float(g.now1.x - g.now2.x), float(g.now1.y - g.now2.y));
        PalmDebug("now1-x=%d now1-y=%d now2-x=%d now2-y=%d \n", g.now1.x, g.now1.y, g.now2.x, g.now2.y);
        PalmDebug("las1-x=%d las1-y=%d las2-x=%d las2-y=%d \n", las1.x, las1.y, las2.x, las2.y);
        PalmDebug("dSx=%.3f,dSy=%.3f\n", double(dSx), double(dSy));
        PalmDebug("dlast=%.3f,dnow=%.3f\n", double(dlast), double(dnow));

        if (!g.scrollX && !g.scrollY && !g.zoom) {
            if (dSx < 20 && dSy < 20) {
                PalmDebug("SKIP process\n");
                return Gesture::None;
            }
            // Zoom is decided before scrolling and rules it out. Fingers going from 100 to 130
            // apart differ by 30 and zoom; two moving side by side keep their distance and scroll.
            if (std::fabs(dlast - dnow) > 20) {
                g.zoom = true;
                PalmDebug("zoomFlag = true\n");
            } else {
                PalmDebug("zoomFlag = false\n");
            }
        }
        if (!g.zoom) {
            // The flags stay set until a finger is lifted, so later steps need not pass the limit
            // again. Both axes can be on at once.
            if (dSx > 20) g.scrollX = true;
            if (dSy > 20) g.scrollY = true;
        }
        // Reached when a movement is exactly 20, which passes the first test but sets no flag.
        if (!g.scrollX && !g.scrollY && !g.zoom) {
            PalmDebug("!scrollFlagX && !scrollFlagY && !zoomFlag\n");
            return Gesture::None;
        }
        PalmDebug("!scrollFlagX = %s && !scrollFlagY  = %s && !zoomFlag = %s\n", g.scrollX ? "true" : "false",
                  g.scrollY ? "true" : "false", g.zoom ? "true" : "false");
        // Three steps are skipped and the fourth acts, which limits the rate of wheel events. The
        // stored positions do not change meanwhile, so the skipped movement is not lost.
        if (g.wait < 3) {
            PalmDebug("wait for process counter = %d\n", g.wait);
            g.wait++;
            return Gesture::None;
        }
        g.wait = 0;
        if (g.zoom) {
            keyscript::PlayKeyScript(keys_, u"{LCTRL-DN}");
            // Positive when the fingers came closer: from 100 to 90 apart gives 10 and a wheel
            // step of -120. Changes of 3 or less turn no wheel.
            float d = dlast - dnow;
            if (d > 3) {
                Input().Wheel(-120);
                PalmDebug("**** Zoom In ****\n");
            } else if (d < -3) {
                Input().Wheel(120);
                PalmDebug("**** Zoom Out ****\n");
            }
            keyscript::PlayKeyScript(keys_, u"{LCTRL-UP}");
            // The current positions become the reference, so the next step measures only new
            // movement.
            UpdateTouch(g.now1, 0);
            UpdateTouch(g.now2, 0);
            continue;
        }
        if (g.scrollX) {
            // Two line scrolls of the focused window: two horizontal wheel notches.
            if (dx1 > 0 && dx2 > 0) {
                Input().HWheel(120);
                Input().HWheel(120);
                PalmDebug("**** Scroll Right ****\n");
            } else if (dx1 < 0 && dx2 < 0) {
                Input().HWheel(-120);
                Input().HWheel(-120);
                PalmDebug("**** Scroll Left ****\n");
            }
        }
        if (g.scrollY) {
            if (dy1 < 0 && dy2 < 0) {
                Input().Wheel(120);
                PalmDebug("****Scroll up ****\n");
            } else if (dy1 > 0 && dy2 > 0) {
                Input().Wheel(-120);
                PalmDebug("**** Scroll down ****\n");
            }
        }
        if (g.scrollX) {
            // Only the axis being scrolled gets a new reference, so slow movement along the other
            // can still add up to its limit.
            UpdateTouch(g.now1, 1);
            UpdateTouch(g.now2, 1);
            PalmDebug("Update Touch Point ID = %d , numTouch = %d \n", p.id, CountTouches());
        }
        if (g.scrollY) {
            UpdateTouch(g.now1, 2);
            UpdateTouch(g.now2, 2);
        }
    }
    return Gesture::None;
}

void Desktop::AirMouseMove(double pitchRate, double yawRate) {
    // Small rates count as rest, so a phone held still does not make the cursor drift.
    if (std::fabs(pitchRate) < 0.03) pitchRate = 0;
    if (std::fabs(yawRate) < 0.03) yawRate = 0;
    // The cast cuts towards zero: a rate of 0.5 gives -7.5 and moves by -7.
    int dx = static_cast<int>(-15.0 * yawRate);
    int dy = static_cast<int>(-15.0 * pitchRate);
    Input().MoveRelative(dx, dy);
}

void Desktop::PasteText(const std::u16string& text) {
    // The text replaces the clipboard's content, which is not put back. If it cannot be set no
    // keys are sent, so old content is not pasted.
    if (!Input().SetClipboardText(text)) return;
    Input().KeyEvent(0x11, 0, 0);  // Ctrl
    Input().KeyEvent('V', 0, 0);
    Input().KeyEvent('V', 0, platform::input::kKeyUp);
    Input().KeyEvent(0x11, 0, platform::input::kKeyUp);
}

void Desktop::SetCursorDirection(int direction, int16_t held) {
    // Indexes 0 to 3 are down, up, right and left, as OnCursorTimer reads them; others are
    // ignored.
    if (direction >= 0 && direction < 4) direction_[direction].store(held);
}

void Desktop::ReleaseCursorDirections() {
    for (auto& d : direction_) d.store(0);
}

int Desktop::CursorStepForHoldTime(uint32_t ms) {
    static const uint32_t kLimits[] = {30, 200, 400, 550, 700, 800, 900, 1000, 1150, 1300};
    int step = 0;
    // The step is the number of limits already reached: 450 ms is past 30, 200 and 400, so it
    // gives 3. Below 30 ms it is 0.
    for (uint32_t limit : kLimits) {
        if (ms < limit) return step;
        ++step;
    }
    return 10;
}

bool Desktop::OnCursorTimer() {
    uint32_t now = GetTickCount();
    uint32_t start = holdStart_.load();
    if (start == 0) {
        // 0 means no hold is being timed, so a counter that reads 0 is stored as 1. This tick only
        // starts the clock.
        holdStart_.store(now ? now : 1);
        return false;
    }
    bool down = direction_[0].load() != 0, up = direction_[1].load() != 0;
    bool right = direction_[2].load() != 0, left = direction_[3].load() != 0;
    if (!down && !up && !right && !left) {
        holdStart_.store(0);
        return false;
    }
    // The unsigned subtraction stays right when the millisecond counter wraps during a hold.
    int step = CursorStepForHoldTime(now - start);
    // Shortens each axis so that diagonal movement is not much faster: a step of 10 becomes 8. The
    // added 1 turns a step of 0 into 1.
    if ((down || up) && (right || left)) step = static_cast<int>(step / 1.4 + 1.0);
    // Down wins over up, and right over left, when both are held.
    int dy = down ? step : (up ? -step : 0);
    int dx = right ? step : (left ? -step : 0);
    Input().MoveRelative(dx, dy);
    return false;
}

PALMHUB_NS_END

/*
 * Plays the axis decisions, the shake flag and the button states as key and mouse events, one
 * timer tick at a time. The tracking code fills an AxisOutput and raises its changed flag;
 * DriveAxisKeys copies it under keyLock, clears the flag and runs the press and release rhythm
 * from its own copy. Buttons arrive as an entry state, 1 for down and 2 for up, which KeyTimerTick
 * plays under the same lock. The init functions must run before the first tick, and the release
 * functions let keys go when input is cut or the module ends.
 */
#include <modules/pilot/pilot_keys.h>

#include <algorithm>

namespace modules::pilot {

namespace {

// Compares the text, not the pointers; a null pointer and an absent script count as equal.
bool SameText(const Script* a, const Script* b) {
    const bool hasA = a != nullptr && a->has_value();
    const bool hasB = b != nullptr && b->has_value();
    if (hasA != hasB) return false;
    return !hasA || **a == **b;
}

int64_t PhaseLength(const AxisDriver& d, int32_t phase) { return phase == 0 ? d.onTicks : d.offTicks; }

template <class Fn>
void ForEachEntry(KeyTables& t, Fn fn) {
    for (size_t i = 0; i < t.keys->size(); ++i) fn((*t.keys)[i], t.repeats[i]);
    for (size_t i = 0; i < t.keys2->size(); ++i) fn((*t.keys2)[i], t.repeats2[i]);
}

// A mouse entry's button event and the pause after it.
void MouseEvent(MouseEntry mouse, bool down, KeyOutput& out) {
    out.MouseButton(mouse == MouseEntry::Left, down);
    out.Wait(kMouseButtonPauseMs);
}

// Called on each tick while the entry's state stays 1; countdown -1 marks a fresh press. A period
// of N puts N + 1 ticks between presses: with keyFirstRepeatPeriod 3 the press plays on tick 0,
// the countdown reaches 0 on tick 3 and the repeat plays on tick 4.
void AutoRepeat(const KeyEntry& entry, KeyRepeat& r, const PilotSettings& s, KeyOutput& out) {
    if (r.repeating == 0) {
        if (r.countdown == -1) {
            out.Play(&entry.press);
            r.countdown = s.keyFirstRepeatPeriod;
        } else if (r.countdown == 0) {
            out.Play(&entry.press);
            r.repeating = 1;
            r.countdown = s.keyRepeatPeriod;
        } else {
            r.countdown -= 1;
        }
    } else if (r.countdown == 0) {
        out.Play(&entry.press);
        r.countdown = s.keyRepeatPeriod;
    } else {
        r.countdown -= 1;
    }
}

}  // namespace

void InitAxisDriver(AxisDriver& d, AxisOutput& output, const AxisSettings& settings) {
    d = AxisDriver{};
    d.output = &output;
    d.settings = &settings;
}

void DriveAxisKeys(AxisDriver& d, bool suspended, std::mutex& keyLock, KeyOutput& out) {
    const AxisSettings& s = *d.settings;
    if (s.axis == 0) return;
    if (suspended) {
        // The decision in the record stays unread until the input resumes.
        if (d.phase != -1) out.Play(d.release);
        d.phase = -1;
        return;
    }
    {
        std::lock_guard lock(keyLock);
        AxisOutput& o = *d.output;
        if (o.changed != 0) {
            if (o.mode == -1) {
                if (d.phase != -1) out.Play(d.release);
                d.phase = -1;
            } else {
                // The key of the other side is let go before the new one goes down.
                if (d.phase != -1 && !SameText(o.press, d.press)) out.Play(d.release);
                d.onTicks = o.onTicks;
                d.offTicks = o.offTicks;
                d.mode = o.mode;
                d.press = o.press;
                d.release = o.release;
                d.changed = o.changed;
                // Mode 1 lets a running phase go on and only cuts what is left of it: 7 ticks left
                // against a new length of 4 become 4. Otherwise the rhythm restarts in the phase
                // that mode names, 0 for down and 1 for up.
                if (s.dirChangeMode == 1 && d.phase != -1) {
                    d.counter = std::min(d.counter, PhaseLength(d, d.phase));
                } else {
                    d.phase = d.mode;
                    d.counter = PhaseLength(d, d.phase);
                }
            }
            o.changed = 0;
        }
    }
    if (d.phase == -1) return;
    // With onTicks 3 and offTicks 5 the release comes three ticks after the press and the next
    // press five ticks later. A phase of length 0 entered here plays nothing and passes in one
    // tick, so offTicks 0 keeps the key down.
    if (d.counter <= 0) {
        d.phase = 1 - d.phase;
        d.counter = PhaseLength(d, d.phase);
    }
    if (d.counter != 0) {
        const int32_t mode = s.keyPressMode;
        const bool first = d.counter == PhaseLength(d, d.phase);
        if (mode == 1 || (mode == 0 && first)) out.Play(d.phase == 0 ? d.press : d.release);
    }
    d.counter -= 1;
}

void ReleaseAxisKey(AxisDriver& d, KeyOutput& out) {
    if (d.phase != -1) out.Play(d.release);
    d.phase = -1;
}

// A cycle of N lasts N ticks: shakeDownCycle 2 presses on tick 0 and releases on tick 2. When the
// shake ends with the key down, it is released at once and the countdown cleared, so the next
// shake presses without waiting.
void StepShakeKey(ShakeKey& k, bool shakeActive, const PilotSettings& s, KeyOutput& out) {
    if (shakeActive) {
        if (k.countdown != 0) {
            k.countdown -= 1;
            if (k.countdown != 0) return;
        }
        if (k.down == 0) {
            k.down = 1;
            k.countdown = s.shakeDownCycle;
            out.Play(&s.shakePress);
        } else {
            k.countdown = s.shakeUpCycle;
            k.down = 0;
            out.Play(&s.shakeRelease);
        }
    } else if (k.down != 0) {
        k.countdown = 0;
        k.down = 0;
        out.Play(&s.shakeRelease);
    }
}

// The repeats match the entries by index, so this must run again whenever either vector changes
// size. Both vectors must outlive the tables.
void InitKeyTables(KeyTables& t, std::vector<KeyEntry>& keys, std::vector<KeyEntry>& keys2) {
    t.keys = &keys;
    t.keys2 = &keys2;
    t.repeats.assign(keys.size(), KeyRepeat{});
    t.repeats2.assign(keys2.size(), KeyRepeat{});
}

void KeyTimerTick(KeyTables& t, const PilotSettings& s, bool suspended, std::mutex& keyLock, KeyOutput& out) {
    if (t.keys->empty() && t.keys2->empty()) return;
    std::lock_guard lock(keyLock);
    if (suspended) {
        // A plain key's state is left alone: a button still down in repeat mode is pressed afresh
        // once input resumes, since its countdown is back at -1.
        ForEachEntry(t, [&](KeyEntry& entry, KeyRepeat& r) {
            if (r.held != 0) {
                const MouseEntry mouse = MouseEntryOf(entry);
                if (mouse != MouseEntry::None) {
                    MouseEvent(mouse, false, out);
                    entry.state = 0;
                } else {
                    out.Play(&entry.release);
                }
                r.held = 0;
            }
            r.repeating = 0;
            r.countdown = -1;
        });
        return;
    }
    ForEachEntry(t, [&](KeyEntry& entry, KeyRepeat& r) {
        const MouseEntry mouse = MouseEntryOf(entry);
        if (entry.state == 1) {
            r.held = 1;
            if (mouse != MouseEntry::None) {
                MouseEvent(mouse, true, out);
                entry.state = 0;
            } else if (s.keyPressMode == 0) {
                out.Play(&entry.press);
                entry.state = 0;
            } else if (s.keyPressMode == 1) {
                AutoRepeat(entry, r, s, out);
            }
        } else if (entry.state == 2) {
            r.held = 0;
            r.repeating = 0;
            r.countdown = -1;
            if (mouse != MouseEntry::None) {
                MouseEvent(mouse, false, out);
            } else {
                out.Play(&entry.release);
            }
            entry.state = 0;
        }
    });
}

// Releases every entry that has a release script, held or not, and leaves states and repeats as
// they are.
void ReleaseAllKeys(KeyTables& t, std::mutex& keyLock, KeyOutput& out) {
    std::lock_guard lock(keyLock);
    ForEachEntry(t, [&](KeyEntry& entry, KeyRepeat&) {
        if (!entry.release) return;
        const MouseEntry mouse = MouseEntryOf(entry);
        if (mouse != MouseEntry::None) {
            out.MouseButton(mouse == MouseEntry::Left, false);
        } else {
            out.Play(&entry.release);
        }
    });
}

void ReleaseHeldKeys(KeyTables& t, std::mutex& keyLock, KeyOutput& out) {
    std::lock_guard lock(keyLock);
    ForEachEntry(t, [&](KeyEntry& entry, KeyRepeat& r) {
        if (r.held != 0) {
            const MouseEntry mouse = MouseEntryOf(entry);
            if (mouse != MouseEntry::None) {
                out.MouseButton(mouse == MouseEntry::Left, false);
            } else {
                out.Play(&entry.release);
            }
        }
        entry.state = 0;
        r = KeyRepeat{};
    });
}

}  // namespace modules::pilot

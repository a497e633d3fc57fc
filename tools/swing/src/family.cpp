/*
 * Translates option values and their text names; ParseFamily compares against FamilyName's own
 * output, so the two directions can't drift apart.
 */
#include <cstring>

#include <swing/swing_set.h>

namespace swing {

const char* FamilyName(Family family) {
    switch (family) {
    case Family::kPoses: return "poses";
    case Family::kJoints: return "joints";
    case Family::kMixed: return "mixed";
    }
    return "?";
}

bool ParseFamily(const char* text, Family& family) {
    // A new family must join this list or its name is rejected. Without a match, the caller's
    // family stays unchanged.
    for (Family f : {Family::kPoses, Family::kJoints, Family::kMixed}) {
        if (std::strcmp(text, FamilyName(f)) == 0) {
            family = f;
            return true;
        }
    }
    return false;
}

unsigned NarrowBit(const char* name) {
    static const struct {
        const char* name;
        unsigned bit;
    } kBits[] = {{"grip", kNarrowGrip},   {"style", kNarrowStyle}, {"offsets", kNarrowOffsets},
                 {"body", kNarrowBody},   {"phone", kNarrowPhone}, {"clock", kNarrowClock}};
    // Only a whole, case-exact name matches, so combined names must be split beforehand.
    for (const auto& b : kBits)
        if (std::strcmp(name, b.name) == 0) return b.bit;
    return 0;
}

}  // namespace swing

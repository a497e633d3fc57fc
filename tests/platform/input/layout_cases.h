// Expected answers of the layout queries for a US keyboard, shared by the
// recording backend's tests and the X11 backend's (Xvfb starts with "us").
#pragma once

#include <cstdint>

namespace input_test {

struct KeyScanCase {
    char16_t ch;
    int16_t expected;
};

inline constexpr KeyScanCase kKeyScanCases[] = {
    {u'a', 0x41},  {u'A', 0x141},   {u'@', 0x132},   {u'\n', 0x20D}, {u'\r', 0x0D}, {u'\t', 0x09},
    {u' ', 0x20},  {u'1', 0x31},    {u'~', 0x1C0},   {u'?', 0x1BF},  {u'{', 0x1DB}, {u'<', 0x1BC},
    {0x01, 0x241}, {u'\u00E9', -1}, {u'\u2603', -1}, {0xD800, -1},   {0, -1},
};

struct ScanCase {
    uint8_t vk;
    uint8_t scan;
};

inline constexpr ScanCase kScanCases[] = {
    {0x41, 0x1E}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x0D, 0x1C}, {0x1B, 0x01}, {0x26, 0x48}, {0x70, 0x3B},
    {0x7B, 0x58}, {0x90, 0x45}, {0xA1, 0x36}, {0xBE, 0x34}, {0x00, 0x00}, {0xFF, 0x00},
};

}  // namespace input_test

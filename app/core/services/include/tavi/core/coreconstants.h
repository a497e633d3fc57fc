// Fixed values of the core services, kept in one place.
//
// The scrambler constants and the fingerprint table are part of file and
// wire formats: every program that reads or writes scrambled files, requests
// or fingerprint lists must use exactly these values. Never change them; the
// tests pin them with these published vectors:
//   HashKeyString("") = 12139, HashKeyString("QERN") = 42163,
//   HashKeyString("Z") = 7962;
//   UnscrambleText("QERN", "593538D39A837C74DE3EB1A613E3F5A85774C938A8EE1234")
//     = "Hello, TAVI" (salt 0x1234);
//   file form of "Language\tenu\n" under "QERN" with salt 0xA5C3:
//     EE C6 8F 20 2D 76 CB 88 69 D3 06 1C A4 53 42 6E E0 CB 7E FC 1F 3E
//     BD 52 5B F4 A5 C3;
//   fingerprint of a file holding the one byte "A":
//     415D835074B5970D3906B7C3646D960045DD6254B1B2F70C1768D455D2F637.
//
// The texts further down (keys, check text, default hosts) are build
// settings: each has the default given here and can be replaced for a build
// by defining the macro of the same name (the core CMake file offers them as
// cache variables). Every target that uses this header sees the same values.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace tavi {

// ---- Scrambler (text and file forms) -------------------------------------
// Hash start, hash modulus, running-value start, running-value step and
// running-value modulus. All below 65536 and both moduli at most 65536, so
// every mixed value fits in 16 bits. The step is odd and coprime with the
// running modulus, so the running value walks through every 16-bit value
// before it repeats.
inline constexpr std::uint32_t kScrambleHashStart = 0x2F6B;
inline constexpr std::uint32_t kScrambleHashModulus = 65521;
inline constexpr std::uint32_t kScrambleRunStart = 0x51C3;
inline constexpr std::uint32_t kScrambleRunStep = 0x9E37;
inline constexpr std::uint32_t kScrambleRunModulus = 65536;

static_assert(kScrambleHashStart < 65536 && kScrambleRunStart < 65536 && kScrambleRunStep < 65536);
static_assert(kScrambleHashModulus <= 65536 && kScrambleRunModulus <= 65536);
static_assert(kScrambleHashModulus > 0 && kScrambleRunModulus > 0);

// ---- File fingerprint -----------------------------------------------------
inline constexpr std::size_t kFileHashTableSize = 31;
inline constexpr std::array<std::uint8_t, kFileHashTableSize> kFileHashTable = {
    0xCC, 0xD0, 0xC2, 0x4E, 0x74, 0xF4, 0x5B, 0x4C, 0xB4, 0x8B, 0xF6, 0x82, 0x64, 0x2C, 0x5A, 0x41,
    0xC8, 0x50, 0x23, 0x15, 0xB1, 0xF3, 0x3B, 0x4D, 0x9A, 0xE5, 0x95, 0x14, 0xD2, 0xB7, 0xFB,
};
// Fingerprint text: 62 hexadecimal digits and a terminating zero byte.
inline constexpr std::size_t kFileHashCodeSize = 63;

// ---- Build settings -------------------------------------------------------
#ifndef TAVI_SCRAMBLE_KEY
#define TAVI_SCRAMBLE_KEY "QERN"
#endif
#ifndef TAVI_TOKEN_KEY
#define TAVI_TOKEN_KEY "Z"
#endif
#ifndef TAVI_CHECK_TEXT
#define TAVI_CHECK_TEXT "Tv7#cHk!q2Wm9"
#endif
#ifndef TAVI_DEFAULT_SERVER_HOST
#define TAVI_DEFAULT_SERVER_HOST "account.tavi.example"
#endif
#ifndef TAVI_DEFAULT_UPDATE_SERVER
#define TAVI_DEFAULT_UPDATE_SERVER "update.tavi.example"
#endif
#ifndef TAVI_DEFAULT_INTERFACE_HOST
#define TAVI_DEFAULT_INTERFACE_HOST "interface.tavi.example"
#endif
#ifndef TAVI_MAKER_WEB_HOST
#define TAVI_MAKER_WEB_HOST "www.tavi.example"
#endif
#ifndef TAVI_PARTNER_PORTAL_HOST
#define TAVI_PARTNER_PORTAL_HOST "portal.velk.example"
#endif
#ifndef TAVI_PARTNER_ACCOUNT_ID
#define TAVI_PARTNER_ACCOUNT_ID "tavi-isv"
#endif

// Key of the configuration files, the catalogue file, requests and replies.
// Not a secret: it only selects the scrambled form all programs share.
inline const QString kScrambleKey = QStringLiteral(TAVI_SCRAMBLE_KEY);
// One-letter key of the random request tokens (check ids).
inline const QString kTokenKey = QStringLiteral(TAVI_TOKEN_KEY);
// 13-character text shared with the web service for the reply digest.
inline const QString kCheckText = QStringLiteral(TAVI_CHECK_TEXT);

// Default hosts of the configuration object (host names without a scheme).
inline const QString kDefaultServerHost = QStringLiteral(TAVI_DEFAULT_SERVER_HOST);
inline const QString kDefaultUpdateServer = QStringLiteral(TAVI_DEFAULT_UPDATE_SERVER);
inline const QString kDefaultInterfaceHost = QStringLiteral(TAVI_DEFAULT_INTERFACE_HOST);
inline const QString kMakerWebHost = QStringLiteral(TAVI_MAKER_WEB_HOST);
inline const QString kPartnerPortalHost = QStringLiteral(TAVI_PARTNER_PORTAL_HOST);
inline const QString kPartnerAccountId = QStringLiteral(TAVI_PARTNER_ACCOUNT_ID);

}  // namespace tavi

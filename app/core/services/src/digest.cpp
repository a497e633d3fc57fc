/*
 * Computes MD5 digests of texts, checks server replies against such a digest, and makes a
 * hexadecimal fingerprint of a file. The fingerprint reads the whole file into memory, folds it
 * into eight running bytes, and mixes those with a fixed table and the file's bytes again. Its
 * steps and their order define the result, so any change to them alters every fingerprint.
 */
#include <tavi/core/digest.h>

#include <tavi/core/coreconstants.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstring>
#include <new>
#include <vector>

namespace {

// Game-module files are small libraries; a fingerprint is never worth
// holding more than this in memory.
constexpr qint64 kMaxFingerprintFileBytes = qint64(1) << 30;

bool ReadWholeFile(const QString& path, std::vector<unsigned char>& data) {
    QFile file(path);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    const qint64 size = file.size();
    // Together with the final check on got, this ensures at least one byte on success, which
    // GetFileHashCode needs for its division by n.
    if (size <= 0 || size > kMaxFingerprintFileBytes) return false;
    try {
        data.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    qint64 got = 0;
    while (got < size) {
        const qint64 r = file.read(reinterpret_cast<char*>(data.data()) + got, size - got);
        if (r <= 0) break;
        got += r;
    }
    // A file that shrank while being read is fingerprinted as it was read.
    data.resize(static_cast<std::size_t>(got));
    return got > 0;
}

}  // namespace

// Hashes one byte per UTF-16 unit, not UTF-8: U+00E9 becomes the single byte E9, and units above
// U+00FF become "?".
QString GetMd5Hex(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        bytes[i] = u > 0xFF ? '?' : static_cast<char>(u);
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// For "1&ok&D", D must be the MD5 of "1ok" + checkText in either letter case; the result is then
// "ok". The value itself cannot contain "&".
QString GetVerifiedValue(const QString& checkText, const QString& reply) {
    if (!reply.contains(QLatin1Char('&'))) return QString();
    const QStringList parts = reply.split(QLatin1Char('&'), Qt::KeepEmptyParts);
    if (parts.size() != 3) return QString();
    const QString digest = GetMd5Hex(parts[0] + parts[1] + checkText);
    if (digest.toUpper() != parts[2].toUpper()) return QString();
    return parts[1];
}

void GetFileHashCode(const char16_t* path, char* out) {
    if (!out) return;
    // Cleared first, so every early return leaves an empty string; out must have room for
    // kFileHashCodeSize bytes.
    std::memset(out, 0, tavi::kFileHashCodeSize);
    if (!path || !*path) return;
    std::vector<unsigned char> d;
    if (!ReadWholeFile(QString::fromUtf16(path), d)) return;

    const auto& T = tavi::kFileHashTable;
    constexpr std::uint32_t kT = static_cast<std::uint32_t>(tavi::kFileHashTableSize);
    const std::uint32_t n = static_cast<std::uint32_t>(d.size());
    std::uint32_t sum = 0;
    for (const unsigned char b : d) sum += b;

    std::uint32_t S[8] = {};
    // (sum + k) mod n and (sum * k) mod 2^32 are carried from step to step
    // instead of divided afresh; both follow the 32-bit wrap exactly.
    std::uint32_t t = sum;      // sum + k, wrapping
    std::uint32_t idx = t % n;  // (sum + k) mod n
    std::uint32_t prod = 0;     // sum * k, wrapping
    for (std::uint32_t k = 0; k < n; ++k) {
        S[0] ^= d[k];
        S[1] ^= d[n - 1 - k];
        // The order matters: this already uses the S[0] and S[1] updated in this round.
        S[2] ^= S[0] ^ S[1];
        S[3] ^= d[idx];
        S[4] ^= T[prod % kT];
        S[5] ^= S[2] ^ S[3];
        S[6] ^= S[5] ^ S[4];
        S[7] ^= S[1] ^ S[4];
        ++t;
        // When t wraps to 0 its remainder is 0 too, whatever idx was before.
        if (t == 0)
            idx = 0;
        else if (++idx == n)
            idx = 0;
        prod += sum;
    }

    unsigned char R[tavi::kFileHashTableSize];
    // S is read from offset 6 and wraps: j = 0, 1, 2 use S[6], S[7], S[0].
    for (std::uint32_t j = 0; j < kT; ++j) R[j] = static_cast<unsigned char>(S[(j + 6) % 8] ^ T[j]);
    std::uint32_t i = sum % kT;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Adds modulo 256, going round the table from a start set by the byte sum.
        R[i] = static_cast<unsigned char>(R[i] + d[k]);
        if (++i == kT) i = 0;
    }

    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::uint32_t j = 0; j < kT; ++j) {
        out[2 * j] = kDigits[R[j] >> 4];
        out[2 * j + 1] = kDigits[R[j] & 0xF];
    }
    out[2 * kT] = '\0';
}

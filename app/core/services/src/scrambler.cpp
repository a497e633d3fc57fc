#include <tavi/core/scrambler.h>

#include <tavi/core/coreconstants.h>
#include <tavi/core/storefile.h>

#include <QFile>
#include <QFileInfo>

#include <openssl/rand.h>

#include <array>
#include <mutex>
#include <random>

namespace {

// Scrambled files are small (configuration and catalogue texts); anything
// larger is not one of ours and is not read into memory.
constexpr qint64 kMaxScrambledFileBytes = 64 * 1024 * 1024;

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

std::uint32_t NextRun(std::uint32_t r) { return (r + tavi::kScrambleRunStep) % tavi::kScrambleRunModulus; }

std::uint16_t KeyValue(const QString& key) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(HashKeyString(key)) %
                                      tavi::kScrambleRunModulus);
}

// Salt from OpenSSL's generator; should that ever fail, from a private
// engine seeded by the system's entropy source. Never from rand().
std::uint16_t DrawSalt() {
    unsigned char b[2];
    if (RAND_bytes(b, sizeof b) == 1) return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    static std::mutex lock;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> g(lock);
    return static_cast<std::uint16_t>(engine() & 0xFFFF);
}

// Units up to the first U+0000.
qsizetype UsableLength(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text.size() : nul;
}

// Digit values of "0"-"9", "A"-"F", "a"-"f"; 0xFF for everything else. A
// table keeps decoding free of data-dependent branches.
constexpr std::array<std::uint8_t, 128> kHexValues = [] {
    std::array<std::uint8_t, 128> t{};
    t.fill(0xFF);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        t['A' + i] = static_cast<std::uint8_t>(10 + i);
        t['a' + i] = static_cast<std::uint8_t>(10 + i);
    }
    return t;
}();

std::uint32_t HexValue(char16_t c) { return c < 128 ? kHexValues[c] : 0xFF; }

// Four characters as a hexadecimal number; anything else reads as 0.
std::uint16_t ReadGroup(const QChar* p) {
    const std::uint32_t a = HexValue(p[0].unicode());
    const std::uint32_t b = HexValue(p[1].unicode());
    const std::uint32_t c = HexValue(p[2].unicode());
    const std::uint32_t d = HexValue(p[3].unicode());
    if ((a | b | c | d) & 0xF0) return 0;
    return static_cast<std::uint16_t>((a << 12) | (b << 8) | (c << 4) | d);
}

void WriteGroup(QChar* p, std::uint16_t v) {
    p[0] = QChar(kHexDigits[(v >> 12) & 0xF]);
    p[1] = QChar(kHexDigits[(v >> 8) & 0xF]);
    p[2] = QChar(kHexDigits[(v >> 4) & 0xF]);
    p[3] = QChar(kHexDigits[v & 0xF]);
}

QString NativePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

}  // namespace

int HashKeyString(const QString& text) {
    if (text.isEmpty()) return static_cast<int>(tavi::kScrambleHashStart);
    std::uint32_t h = tavi::kScrambleHashStart;
    std::uint32_t r = tavi::kScrambleRunStart;
    for (const QChar c : text) {
        const std::uint32_t u = c.unicode();
        if (u == 0) break;
        r = NextRun(r);
        h = (h + (u ^ r)) % tavi::kScrambleHashModulus;
    }
    return static_cast<int>(h);
}

QString ScrambleText(const QString& key, const QString& text) {
    const std::uint16_t k = KeyValue(key);
    const std::uint16_t s = DrawSalt();
    const qsizetype n = UsableLength(text);
    QString out(4 * (n + 1), Qt::Uninitialized);
    QChar* dst = out.data();
    const QChar* src = text.constData();
    std::uint32_t r = tavi::kScrambleRunStart;
    for (qsizetype i = 0; i < n; ++i) {
        r = NextRun(r);
        WriteGroup(dst + 4 * i, static_cast<std::uint16_t>(src[i].unicode() ^ r ^ s ^ k));
    }
    WriteGroup(dst + 4 * n, s);
    return out;
}

QString UnscrambleText(const QString& key, const QString& scrambled) {
    const qsizetype n = scrambled.size() / 4;
    if (n < 2) return QString();
    const std::uint16_t k = KeyValue(key);
    const QChar* src = scrambled.constData();
    const std::uint16_t s = ReadGroup(src + scrambled.size() - 4);
    QString out(n - 1, Qt::Uninitialized);
    QChar* dst = out.data();
    std::uint32_t r = tavi::kScrambleRunStart;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        r = NextRun(r);
        dst[i] = QChar(static_cast<char16_t>(ReadGroup(src + 4 * i) ^ r ^ s ^ k));
    }
    return out;
}

bool WriteScrambledFile(const QString& key, const QString& path, const QString& text, QString* error) {
    if (path.isEmpty()) return false;
    const std::uint16_t k = KeyValue(key);
    const std::uint16_t s = DrawSalt();
    const qsizetype n = UsableLength(text);
    QByteArray bytes(2 * (n + 1), Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(bytes.data());
    const QChar* src = text.constData();
    std::uint32_t r = tavi::kScrambleRunStart;
    for (qsizetype i = 0; i < n; ++i) {
        r = NextRun(r);
        const std::uint16_t w = static_cast<std::uint16_t>(src[i].unicode() ^ r ^ s ^ k);
        dst[2 * i] = static_cast<unsigned char>(w >> 8);
        dst[2 * i + 1] = static_cast<unsigned char>(w & 0xFF);
    }
    dst[2 * n] = static_cast<unsigned char>(s >> 8);
    dst[2 * n + 1] = static_cast<unsigned char>(s & 0xFF);

    return tavi::core::WriteFileWhole(NativePath(path), bytes, error);
}

QString ReadScrambledFile(const QString& key, const QString& path) {
    if (path.isEmpty()) return QString();
    QFile file(NativePath(path));
    // Only regular files: a device or pipe could feed us without end.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxScrambledFileBytes)
        return QString();
    const QByteArray bytes = file.read(file.size());
    // A stray odd byte is not part of any word; the salt is the last whole one.
    const qsizetype words = bytes.size() / 2;
    if (words < 2) return QString();
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::uint16_t k = KeyValue(key);
    const std::uint16_t s =
        static_cast<std::uint16_t>((src[2 * (words - 1)] << 8) | src[2 * (words - 1) + 1]);
    // Every word before the salt is a unit, U+0000 included: the file form
    // has no terminator, so a zero unit does not end the text.
    QString out(words - 1, Qt::Uninitialized);
    QChar* dst = out.data();
    std::uint32_t r = tavi::kScrambleRunStart;
    for (qsizetype i = 0; i + 1 < words; ++i) {
        r = NextRun(r);
        const std::uint16_t w = static_cast<std::uint16_t>((src[2 * i] << 8) | src[2 * i + 1]);
        dst[i] = QChar(static_cast<char16_t>(w ^ r ^ s ^ k));
    }
    return out;
}

QString MakeCheckId() { return ScrambleText(tavi::kTokenKey, tavi::kTokenKey.left(1)); }

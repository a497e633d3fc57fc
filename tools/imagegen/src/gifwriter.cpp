/*
 * Assembles a looping GIF in memory: header, colour table and loop block once, then a control
 * block, a frame header and LZW data for each frame. The frame encoder turns runs of pixels into
 * codes of growing width, and the bit writer packs those into length-prefixed blocks appended to
 * the same output array. The writer holds back unfinished bytes and blocks, so a frame is complete
 * only after its Finish call.
 */
#include "gifwriter.h"

#include <unordered_map>

namespace {

constexpr int kMinCodeSize = 8;
// Codes 0 to 255 stand for single pixels, 256 clears the table and 257 ends the data, so the first
// string added gets 258.
constexpr int kClear = 1 << kMinCodeSize;
constexpr int kEnd = kClear + 1;
constexpr int kMaxCode = 4095;

void Put16(QByteArray& out, int v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}

// LSB-first bit packing into 255-byte sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : m_Out(out) {}
    void Write(int code, int bits) {
        // At most 7 bits are left over from the last call, so with a 12-bit code the accumulator
        // holds no more than 19 of its 32. Writing 256 in 9 bits to an empty writer emits a zero
        // byte and keeps a single 1 bit.
        m_Acc |= static_cast<quint32>(code) << m_Bits;
        m_Bits += bits;
        while (m_Bits >= 8) {
            Byte(static_cast<char>(m_Acc & 0xff));
            m_Acc >>= 8;
            m_Bits -= 8;
        }
    }
    void Finish() {
        // The last partial byte is padded with zero bits; the zero-length block written below
        // marks the end of the frame's data.
        if (m_Bits > 0) Byte(static_cast<char>(m_Acc & 0xff));
        m_Acc = 0;
        m_Bits = 0;
        Flush();
        m_Out.append('\0');
    }

private:
    void Byte(char b) {
        m_Block.append(b);
        if (m_Block.size() == 255) Flush();
    }
    void Flush() {
        if (m_Block.isEmpty()) return;
        m_Out.append(static_cast<char>(m_Block.size()));
        m_Out.append(m_Block);
        m_Block.clear();
    }
    QByteArray& m_Out;
    QByteArray m_Block;
    quint32 m_Acc = 0;
    int m_Bits = 0;
};

void EncodeFrame(QByteArray& out, const QByteArray& pixels) {
    out.append(static_cast<char>(kMinCodeSize));
    CodeWriter w(out);
    std::unordered_map<quint32, int> dict;
    int codeSize = kMinCodeSize + 1;
    int maxCode = kEnd;
    w.Write(kClear, codeSize);
    // The code of the pixel run matched so far; -1 until the first pixel is read.
    int cur = -1;
    for (const char c : pixels) {
        const int v = static_cast<unsigned char>(c);
        if (cur < 0) {
            cur = v;
            continue;
        }
        // The pixel takes the low 8 bits and the run's code the bits above, so no two pairs share
        // a key.
        const quint32 key = (static_cast<quint32>(cur) << 8) | static_cast<quint32>(v);
        const auto found = dict.find(key);
        if (found != dict.end()) {
            cur = found->second;
            continue;
        }
        w.Write(cur, codeSize);
        dict.emplace(key, ++maxCode);
        // Adding code 512 moves from 9 to 10 bits. The decoder's table runs one entry behind, so
        // this is the point where it widens too.
        if (maxCode >= (1 << codeSize)) ++codeSize;
        if (maxCode == kMaxCode) {
            // Written at the old width, before the reset, because the decoder still reads at that
            // width.
            w.Write(kClear, codeSize);
            dict.clear();
            codeSize = kMinCodeSize + 1;
            maxCode = kEnd;
        }
        cur = v;
    }
    // The final run has no following pixel to push it out, so it is written here.
    if (cur >= 0) w.Write(cur, codeSize);
    w.Write(kClear, codeSize);
    w.Write(kEnd, kMinCodeSize + 1);
    w.Finish();
}

}  // namespace

QByteArray EncodeGif(int width, int height, const QList<QByteArray>& frames, const QVector<quint32>& palette,
                     int delayCs) {
    if (width < 1 || height < 1 || width > 0xffff || height > 0xffff || frames.isEmpty() ||
        palette.size() > 256)
        return QByteArray();
    // Widening before the multiplication matters: 65535 * 65535 does not fit an int.
    for (const QByteArray& f : frames)
        if (f.size() != static_cast<qsizetype>(width) * height) return QByteArray();

    QByteArray out("GIF89a");
    Put16(out, width);
    Put16(out, height);
    out.append(static_cast<char>(0xF7));  // global table of 256 colours
    out.append('\0');                     // background index
    out.append('\0');                     // aspect
    for (int i = 0; i < 256; ++i) {
        // Short palettes are padded with black, as the header promises 256 entries.
        const quint32 rgb = i < palette.size() ? palette[i] : 0;
        out.append(static_cast<char>((rgb >> 16) & 0xff));
        out.append(static_cast<char>((rgb >> 8) & 0xff));
        out.append(static_cast<char>(rgb & 0xff));
    }
    // Loop for ever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const QByteArray& f : frames) {
        // Graphic control: restore to background, index 0 transparent.
        out.append("\x21\xF9\x04", 3);
        // Clearing to the background between frames matters because index 0 is transparent: the
        // previous frame's pixels would otherwise show through.
        out.append(static_cast<char>((2 << 2) | 1));
        Put16(out, delayCs);
        out.append('\0');
        out.append('\0');
        out.append(static_cast<char>(0x2C));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, width);
        Put16(out, height);
        out.append('\0');
        EncodeFrame(out, f);
    }
    out.append(static_cast<char>(0x3B));
    return out;
}

/*
 * Reads text files in several encodings and splits text into pieces. CTextFileRead picks the
 * encoding from the byte order mark, then works in layers: ReadByte refills the buffer, ReadChar
 * forms one unit, NextChar first returns a unit that was pushed back, and ReadLine and ReadAll
 * collect the units. These layers share the buffer position and the single pushed-back unit.
 * ReadUnicodeFile stands apart and takes the whole file as little-endian UTF-16.
 */
#include <updater/textfile.h>

#include <QFileInfo>
#include <QStringDecoder>
#include <QtDebug>

#include <langinfo.h>

namespace {

constexpr int kCR = 0x0D;
constexpr int kLF = 0x0A;
constexpr int kReplacement = 0xFFFD;

bool OpenRegularFile(QFile& file) {
    // Only regular files: a device or pipe could feed us without end.
    return QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly);
}

}  // namespace

CTextFileBase::CTextFileBase() {
    // The answer follows the locale the program has set; it is copied at once because later locale
    // calls may overwrite the C library's string.
    const char* codeset = ::nl_langinfo(CODESET);
    m_CodePage = (codeset && *codeset) ? QByteArray(codeset) : QByteArray("UTF-8");
}

CTextFileBase::~CTextFileBase() = default;

bool CTextFileBase::IsEndOfFile() const {
    // Three things must be used up: the file, the bytes still in the buffer and the pushed-back
    // unit. A line end waiting there still means one more line.
    return !m_pFile || (m_bEndOfFile && m_BufferPos >= m_BufferFill && m_PushedBack < 0);
}

bool CTextFileBase::ReadByte(unsigned char& b) {
    if (m_BufferPos >= m_BufferFill) {
        if (!m_pFile || m_bEndOfFile) return false;
        const qint64 n = m_pFile->read(reinterpret_cast<char*>(m_Buffer), kBufferSize);
        if (n <= 0) {
            m_bEndOfFile = true;
            return false;
        }
        m_BufferFill = static_cast<int>(n);
        m_BufferPos = 0;
    }
    b = m_Buffer[m_BufferPos++];
    return true;
}

QString CTextFileBase::DecodeAnsi(const QByteArray& bytes) const {
    // A fresh decoder for each call, so no half-finished character carries over from one line to
    // the next.
    QStringDecoder decoder(m_CodePage.constData());
    if (!decoder.isValid()) return QString::fromLocal8Bit(bytes);
    return decoder.decode(bytes);
}

CTextFileRead::CTextFileRead(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (path.isEmpty() || !OpenRegularFile(*file)) {
        m_bEndOfFile = true;
        return;
    }
    m_pFile = std::move(file);
    unsigned char first = 0;
    if (!ReadByte(first)) return;
    // The first read filled the buffer from the start of the file, so the
    // start can be re-read by moving back within it.
    unsigned char second = 0;
    if (!ReadByte(second)) {
        // A one-byte file has no room for a mark. The byte is given back and read as text,
        // although the end of the file has already been noted.
        m_BufferPos = 0;
        return;
    }
    // For both UTF-16 marks the position stays at 2, just behind the mark.
    if (first == 0xFF && second == 0xFE) {
        m_Encoding = UNI16_LE;
    } else if (first == 0xFE && second == 0xFF) {
        m_Encoding = UNI16_BE;
    } else if (first == 0xEF && second == 0xBB && m_BufferFill >= 3 && m_Buffer[2] == 0xBF) {
        m_Encoding = UTF_8;
        m_BufferPos = 3;
    } else {
        m_Encoding = ANSI;
        // No mark, so the two bytes already read are text and must be read again.
        m_BufferPos = 0;
    }
}

bool CTextFileRead::ReadChar(int& c) {
    unsigned char b = 0;
    switch (m_Encoding) {
    case UNI16_LE:
    case UNI16_BE: {
        unsigned char b2 = 0;
        if (!ReadByte(b) || !ReadByte(b2)) return false;  // an odd last byte is no unit
        // The bytes 41 00 give 0x0041 in little-endian order. Surrogates pass through as two
        // separate units and meet again in the QString.
        c = m_Encoding == UNI16_LE ? (b | (b2 << 8)) : ((b << 8) | b2);
        return true;
    }
    case UTF_8: {
        if (!ReadByte(b)) return false;
        int follow = 0;
        if (b < 0x80) {
            c = b;
            return true;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            follow = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            follow = 2;
        } else {
            // A lone continuation byte or a lead of four or more bytes: the
            // bytes after it are read as characters of their own.
            c = kReplacement;
            return true;
        }
        // Each following byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        for (int i = 0; i < follow; ++i) {
            unsigned char n = 0;
            if (!ReadByte(n)) {
                c = kReplacement;  // cut off by the end of the file
                return true;
            }
            c = (c << 6) | (n & 0x3F);
        }
        return true;
    }
    case ANSI:
    default:
        if (!ReadByte(b)) return false;
        c = b;
        return true;
    }
}

bool CTextFileRead::NextChar(int& c) {
    if (m_PushedBack >= 0) {
        c = m_PushedBack;
        m_PushedBack = -1;
        return true;
    }
    return ReadChar(c);
}

// Takes CR, LF and CR LF as line ends. The end stays pushed back until the next call skips it, so
// "a\r\n" gives "a" and then an empty line, while "a" gives one line.
bool CTextFileRead::ReadLine(QString& line) {
    line.clear();
    if (IsEndOfFile()) return false;
    if (!m_bFirstLine) {
        // Skip the end of the previous line: its CR, then one LF.
        if (m_PushedBack == kCR) {
            m_PushedBack = -1;
            int c = 0;
            // After a lone CR this unit already belongs to the next line. A second CR is kept as
            // well and ends an empty line.
            if (ReadChar(c) && c != kLF) m_PushedBack = c;
        } else if (m_PushedBack == kLF) {
            m_PushedBack = -1;
        }
    }
    m_bFirstLine = false;
    QByteArray narrow;
    int c = 0;
    while (NextChar(c)) {
        if (c == kCR || c == kLF) {
            m_PushedBack = c;
            break;
        }
        if (m_Encoding == ANSI)
            narrow.append(static_cast<char>(c));
        else
            line.append(QChar(static_cast<char16_t>(c)));
    }
    // Decoded as a whole line, since a character of a multi-byte code page may span several bytes.
    if (m_Encoding == ANSI) line = DecodeAnsi(narrow);
    return true;
}

bool CTextFileRead::ReadAll(QString& text, const QString& separator) {
    text.clear();
    if (!m_pFile) return false;
    const qint64 size = m_pFile->size();
    if (size > kMaxTextFileBytes) {
        qWarning().noquote().nospace() << "CTextFileRead::ReadAll , file too large: " << m_pFile->fileName();
        return false;
    }
    // A UTF-8 or ANSI byte is at most one unit; a UTF-16 unit takes two.
    text.reserve(static_cast<qsizetype>(size));
    QString line;
    bool first = true;
    while (ReadLine(line)) {
        // Separators go between lines, so with "\n" the file "a\r\nb" becomes "a\nb". Reading goes
        // on from the current position; lines taken earlier by ReadLine are not included.
        if (!first) text += separator;
        text += line;
        first = false;
    }
    return true;
}

// An empty result can mean a missing, oversized or empty file; the caller cannot tell these apart.
QString ReadUnicodeFile(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !OpenRegularFile(file)) return QString();
    if (file.size() > kMaxTextFileBytes) {
        qWarning().noquote().nospace() << "ReadUnicodeFile , file too large: " << path;
        return QString();
    }
    QByteArray bytes = file.read(file.size());
    qsizetype start = 0;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        start = 2;
    // An odd last byte is dropped: 7 bytes with a mark give (7 - 2) / 2 = 2 units.
    const qsizetype units = (bytes.size() - start) / 2;
    QString text;
    text.reserve(units);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + start;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        // Text ends at the first zero unit, whatever follows it.
        if (u == 0) break;
        text.append(QChar(u));
    }
    while (!text.isEmpty() && (text.back() == QLatin1Char('\r') || text.back() == QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Appends to pieces without clearing it. Splitting "a,,b," at "," adds "a", "" and "b": an empty
// piece in the middle is kept, one after a final separator is not.
void SplitText(const QString& text, const QString& separator, QStringList& pieces) {
    if (text.isEmpty()) return;
    // An empty separator would be found at every position without moving pos on, and the loop
    // would not end.
    if (separator.isEmpty()) {
        pieces.append(text);
        return;
    }
    qsizetype pos = 0;
    for (;;) {
        const qsizetype found = text.indexOf(separator, pos);
        if (found < 0) {
            pieces.append(text.mid(pos));
            return;
        }
        pieces.append(text.mid(pos, found - pos));
        pos = found + separator.size();
        if (pos >= text.size()) return;
    }
}

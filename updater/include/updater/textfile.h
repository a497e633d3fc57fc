// The updater's text input: a line reader that detects the encoding of a
// file by its byte-order mark (the version list comes in whatever encoding
// the server delivers), a whole-file reader for the updater's own UTF-16
// files, and the splitter every caller cuts texts with.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

// Files above this size are not text files of ours: ReadAll and
// ReadUnicodeFile refuse them rather than fill the memory.
inline constexpr qint64 kMaxTextFileBytes = 64 * 1024 * 1024;

class CTextFileBase {
public:
    enum TextEncoding { ANSI = 0, UNI16_BE = 1, UNI16_LE = 2, UTF_8 = 3 };

    virtual ~CTextFileBase();
    CTextFileBase(const CTextFileBase&) = delete;
    CTextFileBase& operator=(const CTextFileBase&) = delete;

    TextEncoding GetEncoding() const { return m_Encoding; }
    bool IsOpen() const { return m_pFile != nullptr; }
    // True once a read found nothing more and every buffered byte is used.
    bool IsEndOfFile() const;

    // Code page of ANSI text, by name ("UTF-8", "ISO-8859-1", "windows-1252"
    // ...). The default is the locale's character set. An unknown name reads
    // as the locale's.
    void SetCodePage(const QByteArray& name) { m_CodePage = name; }
    QByteArray GetCodePage() const { return m_CodePage; }

protected:
    CTextFileBase();

    // Next byte through the buffer; false (and the end flag set) when a read
    // returns nothing.
    bool ReadByte(unsigned char& b);
    QString DecodeAnsi(const QByteArray& bytes) const;

    std::unique_ptr<QFile> m_pFile;
    TextEncoding m_Encoding = ANSI;
    bool m_bEndOfFile = false;
    QByteArray m_CodePage;
    static constexpr int kBufferSize = 1024;
    unsigned char m_Buffer[kBufferSize] = {};
    int m_BufferFill = 0;
    int m_BufferPos = 0;
    // The character that ended the last line (CR or LF), -1 when none.
    int m_PushedBack = -1;
    bool m_bFirstLine = true;
};

class CTextFileRead : public CTextFileBase {
public:
    // Opens a regular file and detects its encoding: FF FE UTF-16 little
    // endian, FE FF big endian, EF BB BF UTF-8 (reading goes on after the
    // mark), anything else ANSI from the first byte. A file that cannot be
    // opened leaves the reader at its end.
    explicit CTextFileRead(const QString& path);

    // The next line without its end; CR LF, a lone CR and a lone LF each end
    // one line. False only when the end was reached before the call; an
    // empty last line follows a final line end.
    bool ReadLine(QString& line);

    // Every remaining line joined by separator. False when no file is open
    // or the file is larger than kMaxTextFileBytes (text then empty).
    bool ReadAll(QString& text, const QString& separator = QStringLiteral("\r\n"));

private:
    // Next character in the file's encoding; false at the end.
    bool ReadChar(int& c);
    bool NextChar(int& c);
};

// A UTF-16 little-endian file whole: a leading FF FE is skipped, the text
// ends at its first U+0000, every CR and LF at its end is removed. Empty when
// the file cannot be opened, is empty, or is larger than kMaxTextFileBytes.
QString ReadUnicodeFile(const QString& path);

// Appends the pieces of text cut at every separator to pieces: an empty text
// gives none, a separator at the very end adds no empty piece, one at the
// start or two in a row add an empty piece. An empty separator gives the
// whole text as one piece.
void SplitText(const QString& text, const QString& separator, QStringList& pieces);

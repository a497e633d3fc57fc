/*
 * Turns the bytes of a version list into text, the text into lines and a line into a key and a
 * value. ReadVersionListFile limits the size and hands the bytes to DecodeVersionList, which picks
 * the encoding from the byte-order mark. VersionListLines and SplitListLine then work on the text.
 * Lines that cannot be decoded are emptied and not taken out, so the line numbers logged by
 * LogLinesWithoutOneEquals still match the file.
 */
#include "versionlisttext.h"

#include <QFile>
#include <QStringDecoder>
#include <QtDebug>

namespace tavi::catalogue {

namespace {

constexpr int kLoggedBadLines = 5;

// The cast is needed where char is signed: a 0xFF byte would read as -1 and never equal the mark.
bool StartsWith(const QByteArray& bytes, std::initializer_list<unsigned char> mark) {
    if (bytes.size() < static_cast<qsizetype>(mark.size())) return false;
    qsizetype i = 0;
    for (const unsigned char c : mark)
        if (static_cast<unsigned char>(bytes.at(i++)) != c) return false;
    return true;
}

// Text cut inside its last line: that line is not the server's.
void DropLastLine(QString& text) {
    // "a=1\nb=2" becomes "a=1\n"; text without a line feed becomes empty.
    const qsizetype lf = text.lastIndexOf(QLatin1Char('\n'));
    text.truncate(lf < 0 ? 0 : lf + 1);
}

}  // namespace

// On false, text is empty. The UTF-32 marks are tested first because the little-endian one begins
// with FF FE, which alone would pass as UTF-16.
bool DecodeVersionList(const QByteArray& bytes, QString& text, const char* who) {
    text.clear();
    if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00}) || StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) {
        qDebug().noquote().nospace() << who << " , version list skipped: UTF-32 is not read";
        return false;
    }
    QStringConverter::Encoding encoding = QStringConverter::System;
    qsizetype markSize = 0;
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        encoding = QStringConverter::Utf8;
        markSize = 3;
    } else if (StartsWith(bytes, {0xFF, 0xFE})) {
        encoding = QStringConverter::Utf16LE;
        markSize = 2;
    } else if (StartsWith(bytes, {0xFE, 0xFF})) {
        encoding = QStringConverter::Utf16BE;
        markSize = 2;
    } else if (bytes.contains('\0')) {
        qDebug().noquote().nospace() << who << " , version list skipped: unknown encoding (no byte-order mark)";
        return false;
    }

    QByteArray body = bytes.mid(markSize);
    bool cut = false;
    // UTF-16 uses two bytes per unit, so an odd length means a cut file: of 5 bytes, 4 are decoded
    // and the last line is dropped.
    if ((encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE) && body.size() % 2) {
        body.chop(1);
        cut = true;
    }
    // Stateless, so a sequence left unfinished at the end counts as an error and is not held back
    // for a further call.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    text = decoder.decode(body);
    if (cut) {
        qDebug().noquote().nospace() << who << " , version list cut short: its last line is skipped";
        DropLastLine(text);
    }
    if (decoder.hasError()) {
        // Only the lines that hold what did not decode go.
        QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
        qsizetype dropped = 0;
        for (QString& line : lines) {
            if (!line.contains(QChar::ReplacementCharacter)) continue;
            line.clear();
            ++dropped;
        }
        qDebug().noquote().nospace() << who << " , version list: " << dropped
                                     << " line(s) that do not decode skipped";
        text = lines.join(QLatin1Char('\n'));
    }
    return true;
}

bool ReadVersionListFile(const QString& path, QString& text, const char* who) {
    text.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote().nospace() << who << " , cannot open the version list: " << file.errorString();
        return false;
    }
    if (file.size() > kMaxVersionListBytes) {
        qDebug().noquote().nospace() << who << " , version list skipped: " << file.size() << " bytes";
        return false;
    }
    // One byte more than allowed is asked for, which catches a file that grew after the size check
    // or did not report its true size.
    const QByteArray bytes = file.read(kMaxVersionListBytes + 1);
    if (bytes.size() > kMaxVersionListBytes) {
        qDebug().noquote().nospace() << who << " , version list skipped: over " << kMaxVersionListBytes
                                     << " bytes";
        return false;
    }
    return DecodeVersionList(bytes, text, who);
}

// Empty lines stay in the list, so an index plus one is the line's number in the text.
QStringList VersionListLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (QString& line : lines) line = line.trimmed().remove(QLatin1Char('\r'));
    return lines;
}

// "a = 1" gives "a" and "1". "a=b=c" and a line without "=" return false and leave key and value
// untouched; "=1" is accepted with an empty key.
bool SplitListLine(const QString& line, QString& key, QString& value) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0 || line.indexOf(QLatin1Char('='), equals + 1) >= 0) return false;
    key = line.left(equals).trimmed();
    value = line.mid(equals + 1).trimmed();
    return true;
}

void LogLinesWithoutOneEquals(const QStringList& lines, const char* who) {
    int bad = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty() || lines.at(i).count(QLatin1Char('=')) == 1) continue;
        // With 7 bad lines the first 5 are logged one by one, then a single message gives the
        // total of 7.
        if (++bad <= kLoggedBadLines)
            qDebug().noquote().nospace() << who << " , line " << i + 1 << " skipped: not exactly one \"=\"";
    }
    if (bad > kLoggedBadLines)
        qDebug().noquote().nospace() << who << " , " << bad << " lines skipped: not exactly one \"=\"";
}

}  // namespace tavi::catalogue

/*
 * Keeps a text record of a games-folder move on disk, so that a later start can tell how far the
 * move came, and deletes old game folders together with parents left empty. Write replaces the
 * record whole and, in the copy phase, leaves a descriptor open through which Append adds one line
 * per entry. Append and Close share that descriptor under one mutex. Read takes the same format
 * back strictly: one bad line refuses the record. Encode keeps blanks and line ends out of paths,
 * which the splitting into lines and fields relies on.
 */
#include "gamesmoverecord.h"

#include <platform/fdio.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/storefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavi::catalogue {

namespace {

// Read compares the first line with this text exactly, so a changed text makes it refuse the
// records already on disk.
constexpr char kFirstLine[] = "TAVI games folder move 1";
// A record lists every file of the games moved; one past this is not ours.
constexpr qint64 kMaxRecordBytes = 256LL * 1024 * 1024;
// Deep enough for any game.
constexpr int kMaxFolderDepth = 32;

// These words are part of the file format: Read matches them literally after "phase ", so a new
// phase needs a branch there too.
const char* PhaseName(GamesMoveRecord::Phase phase) {
    switch (phase) {
    case GamesMoveRecord::Phase::Copy: return "copy";
    case GamesMoveRecord::Phase::Saving: return "saving";
    case GamesMoveRecord::Phase::Delete: return "delete";
    }
    return "";
}

// Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. '%' is escaped as well, or
// Decode could not tell it from an escape: "My Game%1" becomes "My%20Game%251".
std::string Encode(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the <= 0x20 test and
        // index kHex out of range.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || u == '%') {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// False for a malformed escape or a byte that must have been escaped.
bool Decode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u <= 0x20 || u == 0x7f) return false;
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: in "a%4" the '%' is at 1 and the size is 3, so 1 + 2 >= 3
        // refuses it.
        if (i + 2 >= text.size()) return false;
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Kind '+' with path "/g/a b" gives "+/g/a%20b". Only '~' has a second field; the one raw blank
// before it is a sure separator, as Encode leaves none inside a path.
std::string LineText(const GamesMoveRecord::Line& line) {
    std::string text(1, line.kind);
    text += Encode(line.path);
    if (line.kind == '~') text += ' ' + Encode(line.backup);
    return text + '\n';
}

// Why path is still there after its removal failed: the system's text for
// the first entry in it, depth first, that cannot be removed now either;
// empty when the second try removed it all (or it was never there).
QString WhyLeft(const std::string& path, int depth) {
    // Takes errno as it stands, so it must run straight after the call that failed.
    const auto failure = [] { return qt_error_string(errno); };
    struct stat st {};
    // lstat looks at a symbolic link itself: a link to a folder is unlinked below and its target
    // is not entered.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? QString() : failure();
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? QString() : failure();
    // At the limit the folder is no longer listed; rmdir below still removes it when empty, else
    // its error is the answer.
    if (depth < kMaxFolderDepth) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return failure();
        // The names are collected and the folder closed before going down, so the recursion holds
        // one directory open at a time and deletes nothing while readdir runs.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            const QString why = WhyLeft(path + '/' + name, depth + 1);
            if (!why.isEmpty()) return why;
        }
    }
    return ::rmdir(path.c_str()) == 0 ? QString() : failure();
}

}  // namespace

GamesMoveRecord::GamesMoveRecord(QString path) : m_Path(std::move(path)) {}

GamesMoveRecord::~GamesMoveRecord() { Close(); }

// Resetting to -1 makes a second Close harmless and sends a later Append to its warning instead of
// to a closed descriptor.
void GamesMoveRecord::Close() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
}

bool GamesMoveRecord::Write(Phase phase, const QString& folder, const std::vector<Line>& lines) {
    // Must come before the lock below: Close takes the same mutex, which is not recursive.
    Close();
    std::string text = std::string(kFirstLine) + '\n';
    text += "folder " + Encode(QFile::encodeName(folder).toStdString()) + '\n';
    text += std::string("phase ") + PhaseName(phase) + '\n';
    for (const Line& line : lines) text += LineText(line);
    MakeDirIfMissing(QFileInfo(m_Path).path());
    if (!tavi::core::WriteFileWhole(m_Path, QByteArray::fromStdString(text))) {
        qWarning().noquote() << QStringLiteral("GamesFolderMove: cannot write the move's record ") + m_Path;
        return false;
    }
    if (phase != Phase::Copy) return true;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Opened only after the new file is in place, so that the descriptor belongs to it. O_NOFOLLOW
    // refuses a symbolic link at this path.
    m_Fd = ::open(QFile::encodeName(m_Path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    m_bWarned = false;
    return m_Fd >= 0;
}

void GamesMoveRecord::Append(const CopyEntry& entry) {
    const std::string text = LineText(FromEntry(entry));
    std::lock_guard<std::mutex> lock(m_Mutex);
    // One write per line: a kill tears at most the line under way.
    if (m_Fd >= 0 && platform::io::WriteFull(m_Fd, text.data(), text.size())) return;
    // One warning until the next Write in the copy phase clears the flag, so a full disk does not
    // fill the log with a line per file.
    if (!m_bWarned)
        qWarning().noquote() << QStringLiteral("GamesFolderMove: cannot add to the move's record ") + m_Path;
    m_bWarned = true;
}

void GamesMoveRecord::Remove() {
    Close();
    QFile::remove(m_Path);
}

bool GamesMoveRecord::Read(const QString& path, Content& content, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Clears what an earlier call left. After a failure further down content may be partly filled,
    // so use it only when Read returns true.
    content = Content();
    const tavi::core::StoreFileCheck check = tavi::core::CheckStoreFile(path, kMaxRecordBytes);
    if (check.state == tavi::core::StoreFileState::Missing) return fail(QStringLiteral("no record"));
    if (check.state != tavi::core::StoreFileState::Usable) return fail(QStringLiteral("not a record of ours"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot be read"));
    const QByteArray bytes = file.readAll();
    std::vector<std::string> lines;
    qsizetype from = 0;
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', from)) {
        lines.push_back(bytes.mid(from, at - from).toStdString());
        from = at + 1;
    }
    // What follows the last line end is a line a kill cut short.
    if (lines.size() < 3 || lines[0] != kFirstLine) return fail(QStringLiteral("not a record of ours"));
    // rfind with position 0 tests the prefix alone; 7 is the length of "folder " with its blank.
    if (lines[1].rfind("folder ", 0) != 0 || !Decode(lines[1].substr(7), content.folder) || content.folder.empty())
        return fail(QStringLiteral("no folder"));
    const std::string phase = lines[2];
    if (phase == "phase copy")
        content.phase = Phase::Copy;
    else if (phase == "phase saving")
        content.phase = Phase::Saving;
    else if (phase == "phase delete")
        content.phase = Phase::Delete;
    else
        return fail(QStringLiteral("unknown phase"));
    for (size_t i = 3; i < lines.size(); ++i) {
        const std::string& text = lines[i];
        if (text.size() < 2) return fail(QStringLiteral("damaged line"));
        Line line;
        line.kind = text[0];
        const std::string rest = text.substr(1);
        bool ok = false;
        switch (line.kind) {
        case '+':
        case '-':
        case 'x': ok = Decode(rest, line.path); break;
        case '~': {
            // A second raw blank would fall into the backup part, where Decode refuses it.
            const size_t blank = rest.find(' ');
            ok = blank != std::string::npos && Decode(rest.substr(0, blank), line.path) &&
                 Decode(rest.substr(blank + 1), line.backup);
            break;
        }
        default: break;
        }
        if (!ok || line.path.empty()) return fail(QStringLiteral("damaged line"));
        content.lines.push_back(std::move(line));
    }
    return true;
}

bool GamesMoveRecord::DeleteOldFolder(const QString& folder, QString* why) {
    qDebug().noquote() << QStringLiteral("Delete folder: ") + folder;
    // A failed removal is not final: WhyLeft tries again entry by entry, and an empty reason means
    // the folder is gone and the parents can be tidied.
    if (!RemoveDirectoryTree(folder)) {
        const QString reason = WhyLeft(QFile::encodeName(folder).toStdString(), 0);
        if (!reason.isEmpty()) {
            qWarning().noquote() << QStringLiteral("GamesFolderMove: cannot delete ") + folder +
                                        QStringLiteral(": ") + reason;
            if (why) *why = reason;
            return false;
        }
    }
    QString up = QFileInfo(folder).path();
    // With "/g/a/b/c" deleted this tries "/g/a/b", "/g/a" and "/g", stopping at the first that is
    // not empty. Hidden entries count as content. A parent that cannot be removed does not change
    // the result.
    for (int level = 0; level < 3; ++level) {
        QDir dir(up);
        if (up.isEmpty() || !dir.exists() ||
            !dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty() ||
            !QDir().rmdir(up))
            break;
        up = QFileInfo(up).path();
    }
    return true;
}

// The enumerator's own value is written as the kind byte, which ties the values in CopyEntry to
// the file format.
GamesMoveRecord::Line GamesMoveRecord::FromEntry(const CopyEntry& entry) {
    return Line{static_cast<char>(entry.kind), entry.path, entry.backup};
}

// Any kind but '~' becomes Made, '-' and 'x' too, so this suits only the lines of a copy-phase
// record.
CopyEntry GamesMoveRecord::ToEntry(const Line& line) {
    return CopyEntry{line.kind == '~' ? CopyEntry::Replaced : CopyEntry::Made, line.path, line.backup};
}

}  // namespace tavi::catalogue

// GamesMoveRecord: the record of a games-folder move in progress, kept in
// the program's data folder so that the next start can clean up after a
// move that a kill cut short.
//
// A text file: a first line naming the format, the move's new folder, its
// phase, then one line per entry. Paths are bytes of the file system's
// encoding with "%", blanks and control bytes written as "%XX".
//   copy    the copy runs; entries (what it made, files it moved aside)
//           are added as it goes. Left over: undo them.
//   saving  every game was copied and the new paths are being saved; the
//           old and the new folders are both whole. Left over: keep both.
//   delete  the new paths are saved; entries name the old game folders and
//           the backups still to delete. Left over: delete them.
// A new record and each change of phase are written whole and then renamed
// into place; entries of the copy phase are appended, one write per line, so
// that a kill loses at most the line under way.
#pragma once

#include "foldercopy.h"

#include <QString>

#include <mutex>
#include <string>
#include <vector>

namespace tavi::catalogue {

class GamesMoveRecord {
public:
    enum class Phase { Copy, Saving, Delete };
    // One line of the record: a copy entry ('+', '~'), or in the delete
    // phase an old game folder ('-') or a backup file ('x') to delete.
    struct Line {
        char kind = '+';
        std::string path;
        std::string backup;
    };
    struct Content {
        Phase phase = Phase::Copy;
        std::string folder;
        std::vector<Line> lines;
    };

    explicit GamesMoveRecord(QString path);
    ~GamesMoveRecord();
    GamesMoveRecord(const GamesMoveRecord&) = delete;
    GamesMoveRecord& operator=(const GamesMoveRecord&) = delete;

    const QString& Path() const { return m_Path; }
    // Writes the record of a move to folder in the given phase with these
    // lines, whole; in the copy phase it stays open for Append. False when
    // it could not be put in place.
    bool Write(Phase phase, const QString& folder, const std::vector<Line>& lines);
    // Adds a copy entry (any thread).
    void Append(const CopyEntry& entry);
    // Deletes the record: the move has ended.
    void Remove();

    // Reads a record; false, with *error, when it is missing, too large or
    // not one of ours. A torn last line is dropped.
    static bool Read(const QString& path, Content& content, QString* error);
    static Line FromEntry(const CopyEntry& entry);
    static CopyEntry ToEntry(const Line& line);

    // Deletes a moved game's old folder ("Delete folder: " in the log), then
    // its parents while they are empty, at most three levels up. False, with
    // *why (the system's text), when the folder is still there.
    static bool DeleteOldFolder(const QString& folder, QString* why = nullptr);

private:
    void Close();

    const QString m_Path;
    std::mutex m_Mutex;
    int m_Fd = -1;
    bool m_bWarned = false;
};

}  // namespace tavi::catalogue

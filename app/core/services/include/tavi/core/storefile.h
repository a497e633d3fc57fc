// Files that hold the user's data: written whole and then renamed into
// place, and read only when they are of a sane size.
//
// Writes go unbuffered into a temporary file beside the target and every
// write is checked before the rename: a buffered writer reports success for
// what it still holds and, on a full disk, then puts a short or empty file in
// place of a good one. Stores read whole at start (the paired-device store,
// the options file) are refused above kMaxStoreFileBytes: no file we write
// comes near it, and reading one of hundreds of megabytes would hold up the
// start for a long time. A refused file is moved aside, never overwritten,
// so the user keeps it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tavi::core {

// Largest store file read at start.
inline constexpr qint64 kMaxStoreFileBytes = 1024 * 1024;

// Writes bytes to a temporary file beside path and renames it over path.
// True when the new file is in place; on any failure false, the old file as
// it was and no temporary file left; error (when given) then receives why,
// as the file system said it ("No space left on device").
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr);

enum class StoreFileState {
    Missing,       // nothing at path (or it cannot be looked at)
    Usable,        // a regular file of at most the limit
    SetAside,      // over the limit, moved to asidePath: path is free now
    TooLargeKept,  // over the limit and it cannot be moved: neither read nor write it
    NotRegular,    // a folder, pipe or device: not to be read
};

struct StoreFileCheck {
    StoreFileState state = StoreFileState::Missing;
    qint64 size = 0;    // bytes, for a regular file
    QString asidePath;  // where a file over the limit went
};

// Looks at the file at path before it is read. A regular file over limit is
// renamed to path + ".too-large-" + the local time (yyyyMMdd-HHmmss), with
// "-2", "-3", ... when that name is taken; an existing file is never
// replaced.
StoreFileCheck CheckStoreFile(const QString& path, qint64 limit = kMaxStoreFileBytes);

}  // namespace tavi::core

// ZipHelper: unpacks a downloaded archive (a game package or a game's
// picture package) into a folder, on the caller's thread.
//
// The work is done by the Qt-free core in <tavi/core/unzip.h>, which keeps
// every item inside the folder; items it refuses or cannot read whole are
// skipped with a log line and the rest of the archive goes on.
#pragma once

#include <QString>

class ZipHelper {
public:
    ZipHelper() = default;

    // Unpacks every item of the archive at zipPath under destFolder (created
    // when missing): folders as needed, an existing file of the same name
    // replaced. Prints "There are %d Items in %s" (no line end) on the
    // standard output first; an archive that cannot be opened counts 0 items
    // and writes nothing. True when every item landed; callers that go on by
    // looking for the files they expect may ignore it.
    static bool UnzipAll(const QString& zipPath, const QString& destFolder);
};

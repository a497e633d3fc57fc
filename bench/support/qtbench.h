// What the Qt benchmark drivers share: a download by curl figured as our own
// downloaders' are (the private home and proxy set-up is the Qt test kit's).
// Qt only: the non-Qt drivers include procrun.h alone.
#pragma once

#include "procrun.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>

namespace benchsupport {

struct DownloadRun {
    double seconds = 0;
    qint64 bytes = 0;  // what the target holds afterwards
    long peakKiB = 0;  // resident high-water mark during the run
    bool ok = false;
    double MiBps() const { return seconds > 0 ? bytes / 1048576.0 / seconds : 0; }
};

// The same file fetched by curl (`program`: a name looked up on PATH or a
// full path) with the child's own peak.
inline DownloadRun CurlDownload(const std::string& url, const QString& target, const char* program = "curl") {
    QFile::remove(target);
    const ChildRun child = RunChild({program, "--silent", "--show-error", "--noproxy", "*", "--output",
                                     QFile::encodeName(target).toStdString(), url});
    DownloadRun run;
    run.seconds = child.seconds;
    run.peakKiB = child.peakKiB;
    run.ok = child.ok;
    run.bytes = QFileInfo(target).size();
    return run;
}

}  // namespace benchsupport

// What the Qt benchmark drivers share: a home of their own, no proxy, and a
// download by curl figured as our own downloaders' are. Qt only: the non-Qt
// drivers include procrun.h alone.
#pragma once

#include "procrun.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <string>

namespace benchsupport {

// Nothing of the real user's: data, settings and registry in `folder`.
inline void UseHome(const QString& folder) {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        ::setenv(name, QFile::encodeName(folder).constData(), 1);
}

// Loopback only: no proxy from the environment.
inline void DropProxies() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
}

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

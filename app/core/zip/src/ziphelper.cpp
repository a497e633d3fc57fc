/*
 * Extracts an archive into a folder through tavi::zip::UnzipArchive, which reports back through
 * two callbacks: the item count goes to stdout on opening, and items not extracted are logged as
 * warnings. A run that could not open or was stopped is logged from its result.
 */
#include <tavi/core/ziphelper.h>

#include <tavi/core/unzip.h>

#include <QDebug>
#include <QFile>

#include <cstdio>

bool ZipHelper::UnzipAll(const QString& zipPath, const QString& destFolder) {
    const QByteArray archive = QFile::encodeName(zipPath);
    tavi::zip::UnzipOptions options;
    // One bad item does not end the run; the item callback below is where it leaves a trace.
    options.onFailure = tavi::zip::FailurePolicy::SkipItem;
    options.onOpened = [&archive](std::uint64_t items) {
        std::printf("There are %llu Items in %s", static_cast<unsigned long long>(items),
                    archive.constData());
        // The text has no newline, so a buffered stdout could hold it back.
        std::fflush(stdout);
    };
    options.onItem = [](const tavi::zip::ItemReport& item) {
        if (item.status == tavi::zip::ItemStatus::Extracted) return;
        // Quoted: a stored name may hold any bytes, control characters too.
        qWarning().nospace() << "ZipHelper::UnzipAll , skipped item " << item.index << " "
                             << QString::fromUtf8(item.name.data(), static_cast<qsizetype>(item.name.size()))
                             << ": " << item.reason;
    };
    const tavi::zip::UnzipResult result =
        tavi::zip::UnzipArchive(archive.toStdString(), QFile::encodeName(destFolder).toStdString(), options);
    if (!result.opened || result.stopped)
        qWarning().noquote().nospace() << "ZipHelper::UnzipAll , " << zipPath << " -> " << destFolder << " : "
                                       << QString::fromStdString(result.error);
    return result.ok();
}

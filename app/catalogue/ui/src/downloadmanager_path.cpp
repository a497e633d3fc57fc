// The download page's folder change: the checks of the chosen folder and of
// the free space before the home page moves the games.
#include <tavi/catalogue/downloadmanager.h>

#include <tavi/core/pathutil.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStorageInfo>
#include <QtDebug>

namespace {

QString Clean(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

// path is folder or lies inside it, by whole components.
bool IsSameOrInside(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    if (path == folder) return true;
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The path with links resolved as far as it exists; the rest as written.
QString Resolved(const QString& path) {
    QString existing = path;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) return path;
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return canonical.isEmpty() ? path : Clean(canonical + rest);
}

// One of the two folders is, or holds, the other: as written or on disk.
bool Overlap(const QString& a, const QString& b) {
    const QString ca = Clean(a), cb = Clean(b);
    if (IsSameOrInside(ca, cb) || IsSameOrInside(cb, ca)) return true;
    const QString ra = Resolved(ca), rb = Resolved(cb);
    return IsSameOrInside(ra, rb) || IsSameOrInside(rb, ra);
}

QString PickFolder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, title, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

bool FreeBytes(const QString& folder, qint64& bytes) {
    const QStorageInfo volume(folder);
    if (!volume.isValid() || !volume.isReady()) return false;
    bytes = volume.bytesAvailable();
    return bytes >= 0;
}

}  // namespace

bool DownloadManager::AskYesNo(const QString& text) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
    if (!box) return false;
    // A question answered later would be answered to nobody.
    return box->ShowMsg(tavi::ui::MsgBoxRequest(text, MBS_WARNING | MBS_YESNO).Unqueued()) == MBR_YES;
}

void DownloadManager::Warn(const QString& text) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
    if (!box) return;
    box->ShowMsg(tavi::ui::MsgBoxRequest(text, MBS_WARNING | MBS_OK));
}

void DownloadManager::On_SelectPath() {
    if (IsItemDownloading()) return;
    QString old = m_sSavePath;
    if (old.endsWith(QLatin1Char('/')) || old.endsWith(QLatin1Char('\\'))) old.chop(1);

    const FolderPicker pick = m_FolderPicker ? m_FolderPicker : FolderPicker(&PickFolder);
    const QString answer = pick(this, tr("Change Saved Path"), GetAppDataPath());
    if (answer.isEmpty()) return;
    const QString chosen = GetShortPath(answer);
    if (chosen.isEmpty()) {
        qDebug().noquote() << "DownloadManager::On_SelectPath , the chosen folder does not exist";
        return;
    }
    const QString target = JoinPath(chosen, QStringLiteral("TAVIGame"));
    // The current folder, one inside it, or one holding it (its deletion
    // below would take the games along): refused without a word.
    if (Overlap(target, old)) {
        qDebug().noquote() << "DownloadManager::On_SelectPath , the new folder overlaps the current one";
        return;
    }

    QPointer<DownloadManager> self(this);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        const bool yes =
            AskYesNo(tr("All Data in Folder \"%1\" will be delete.").arg(EscapeRichText(QDir::toNativeSeparators(target))));
        if (!self || !yes) return;
        RemoveDirectoryTree(target);
        if (QFileInfo::exists(target)) {
            qDebug().noquote() << "DownloadManager::On_SelectPath , the existing folder could not be deleted";
            return;
        }
    }
    QDir().mkpath(target);

    qint64 size = 0;
    int folders = 0;
    int files = 0;
    if (!GetFolderSize(old, true, false, &size, &folders, &files)) {
        Warn(tr("Cannot Get Folder Size of \"%1\"").arg(EscapeRichText(old)));
        return;
    }
    // Only a folder without any file goes; empty files may still matter.
    if (size == 0 && files == 0) RemoveDirectoryTree(old);

    const FreeSpaceReader readFree = m_FreeSpace ? m_FreeSpace : FreeSpaceReader(&FreeBytes);
    qint64 free = 0;
    if (!readFree(target, free)) {
        Warn(tr("Cannot Get Free Disk Size"));
        return;
    }
    if (free < size) {
        Warn(tr("Free Space is too small!"));
        return;
    }
    m_pPath->setText(target);
    m_sSavePath = target;
    emit DownloadPathChanged(target);
}

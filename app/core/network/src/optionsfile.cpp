#include "optionsfile.h"

#include <tavi/core/pathutil.h>
#include <tavi/core/storefile.h>

#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

namespace tavi::core {

namespace {

// Whether the settings class may open the options file. It reads the whole
// file into memory, several times its size: a file over the store limit is
// moved aside first (the caller then finds none and writes the defaults);
// one that cannot be moved, or a pipe or folder in its place, is left alone
// and the defaults are used.
bool CheckOptionsFile(const QString& path) {
    const StoreFileCheck check = CheckStoreFile(path);
    switch (check.state) {
    case StoreFileState::SetAside:
        qWarning().noquote().nospace()
            << "AppOptions , the options file is too large (" << check.size << " bytes): moved to "
            << check.asidePath << ", the defaults are used";
        return true;
    case StoreFileState::TooLargeKept:
        qWarning().noquote().nospace() << "AppOptions , the options file is too large (" << check.size
                                       << " bytes) and cannot be moved: not read, the defaults are used";
        return false;
    case StoreFileState::NotRegular:
        qWarning().noquote().nospace()
            << "AppOptions , " << path << " is not a regular file: not read, the defaults are used";
        return false;
    case StoreFileState::Missing:
    case StoreFileState::Usable: break;
    }
    return true;
}

}  // namespace

OptionsFile::OptionsFile(const QString& path, Use use) {
    m_bUsable = CheckOptionsFile(path);
    if (!m_bUsable || path.isEmpty()) return;
    if (!QFileInfo::exists(path)) {
        if (use == Use::Read) return;
        // A missing options file starts as a single line break.
        MakeDirIfMissing(QFileInfo(path).absolutePath());
        WriteFileWhole(path, QByteArrayLiteral("\n"));
    }
    m_Settings.emplace(path, QSettings::IniFormat);
    m_Settings->sync();
}

bool OptionsFile::Has(const QString& key) const { return m_Settings && m_Settings->contains(key); }

QString OptionsFile::Text(const QString& key) const {
    if (!m_Settings) return QString();
    const QVariant v = m_Settings->value(key);
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

void OptionsFile::Set(const QString& key, const QVariant& value) {
    if (m_Settings) m_Settings->setValue(key, value);
}

void OptionsFile::Flush() {
    if (m_Settings) m_Settings->sync();
}

}  // namespace tavi::core

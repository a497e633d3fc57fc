#include <tavi/core/appoptions.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/storefile.h>

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QtDebug>

namespace {

QString DefaultGamesFolder() {
    return JoinPath(GetAppDataPath(), QStringLiteral("TAVI") + QStringLiteral("\\game\\games"));
}

// Empty, "0" and "false" (any case) are false; every other text is true.
bool TextToBool(const QString& text) {
    return !(text.isEmpty() || text == QLatin1String("0") ||
             text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

QString StoredText(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
    // An unquoted comma in a hand-edited file makes QSettings read a list.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

// A missing options file starts as a single line break.
void CreateIfMissing(const AppInfo& info) {
    if (info.m_SettingsFile.isEmpty() || QFileInfo::exists(info.m_SettingsFile)) return;
    MakeDirIfMissing(QFileInfo(info.m_SettingsFile).absolutePath());
    tavi::core::WriteFileWhole(info.m_SettingsFile, QByteArrayLiteral("\n"));
}

// Whether the settings class may open the options file. It reads the whole
// file into memory, several times its size: a file over the store limit is
// moved aside first (the caller then finds none and writes the defaults);
// one that cannot be moved, or a pipe or folder in its place, is left alone
// and the defaults are used.
bool OptionsFileUsable(const AppInfo& info) {
    const tavi::core::StoreFileCheck check = tavi::core::CheckStoreFile(info.m_SettingsFile);
    switch (check.state) {
    case tavi::core::StoreFileState::SetAside:
        qWarning().noquote().nospace()
            << "AppOptions , the options file is too large (" << check.size << " bytes): moved to "
            << check.asidePath << ", the defaults are used";
        return true;
    case tavi::core::StoreFileState::TooLargeKept:
        qWarning().noquote().nospace() << "AppOptions , the options file is too large (" << check.size
                                       << " bytes) and cannot be moved: not read, the defaults are used";
        return false;
    case tavi::core::StoreFileState::NotRegular:
        qWarning().noquote().nospace() << "AppOptions , " << info.m_SettingsFile
                                       << " is not a regular file: not read, the defaults are used";
        return false;
    case tavi::core::StoreFileState::Missing:
    case tavi::core::StoreFileState::Usable: break;
    }
    return true;
}

}  // namespace

void SaveAppSettings(AppInfo& info) {
    if (!OptionsFileUsable(info)) return;
    CreateIfMissing(info);
    QSettings settings(info.m_SettingsFile, QSettings::IniFormat);
    settings.sync();
    settings.setValue(QStringLiteral("ShowiPhoneConnected"), info.m_ShowiPhoneConnected);
    settings.setValue(QStringLiteral("DefaultDownloadPath"), info.m_DefaultDownloadPath);
    settings.setValue(QStringLiteral("ShowWelcome"), info.m_ShowWelcome);
    settings.setValue(QStringLiteral("ShowSwitchGameModule"), info.m_ShowSwitchGameModule);
    settings.setValue(QStringLiteral("ShowImproveFlashPlugin"), info.m_ShowImproveFlashPlugin);
    settings.setValue(QStringLiteral("ShowJoysticMsg"), info.m_ShowJoysticMsg);
    settings.setValue(QStringLiteral("WasRun"), info.m_WasRun);
    settings.setValue(QStringLiteral("DeviceConnected"), info.m_DeviceConnected);
    settings.setValue(QStringLiteral("AutoRun"), info.m_AutoRun);
    settings.setValue(QStringLiteral("AutoConnectDevice"), info.m_AutoConnectDevice);
    settings.sync();
}

void LoadAppSettings(AppInfo& info) {
    if (!OptionsFileUsable(info)) {
        info.m_DefaultDownloadPath = DefaultGamesFolder();
        return;
    }
    if (info.m_SettingsFile.isEmpty() || !QFileInfo::exists(info.m_SettingsFile)) {
        info.m_DefaultDownloadPath = DefaultGamesFolder();
        SaveAppSettings(info);
        return;
    }

    {
        QSettings settings(info.m_SettingsFile, QSettings::IniFormat);
        settings.sync();
        auto has = [&](const char* key) { return settings.contains(QLatin1String(key)); };
        auto text = [&](const char* key) { return StoredText(settings, QLatin1String(key)); };
        // Absent -> fallback; present -> its text read as a boolean.
        auto flag = [&](const char* key, bool fallback) {
            return has(key) ? TextToBool(text(key)) : fallback;
        };

        // The connection hint shows only until the file has recorded it once.
        info.m_ShowiPhoneConnected = !has("ShowiPhoneConnected");
        info.m_ShowWelcome = flag("ShowWelcome", true);
        info.m_AutoConnectDevice =
            text("AutoConnectDevice").isEmpty() ? true : TextToBool(text("AutoConnectDevice"));
        info.m_AutoRun = flag("AutoRun", true);
        info.m_ShowImproveFlashPlugin = flag("ShowImproveFlashPlugin", true);
        const QString folder = text("DefaultDownloadPath");
        info.m_DefaultDownloadPath = folder.isEmpty() ? DefaultGamesFolder() : folder;
        info.m_ShowJoysticMsg = flag("ShowJoysticMsg", false);
        info.m_WasRun = flag("WasRun", false);
        info.m_DeviceConnected = flag("DeviceConnected", false);
        info.m_ShowSwitchGameModule = flag("ShowSwitchGameModule", true);
        info.m_ZebVendorId = text("ZebVendorId").trimmed();
        info.m_ZebProductId = text("ZebProductId").trimmed();
    }

    const QString playTime = GetSettingValue(info, QStringLiteral("PlayTime"));
    bool ok = false;
    const qlonglong minutes = playTime.toLongLong(&ok, 10);
    if (!playTime.isEmpty() && ok && minutes >= 300) info.m_PlayTimeWarning = 2;
}

void SetSettingValue(AppInfo& info, const QString& key, const QString& value) {
    if (!OptionsFileUsable(info)) return;
    CreateIfMissing(info);
    QSettings settings(info.m_SettingsFile, QSettings::IniFormat);
    settings.sync();
    settings.setValue(key, value);
    settings.sync();
}

QString GetSettingValue(AppInfo& info, const QString& key) {
    if (!OptionsFileUsable(info)) return QString();
    if (info.m_SettingsFile.isEmpty() || !QFileInfo::exists(info.m_SettingsFile)) {
        SaveAppSettings(info);
        return QString();
    }
    QSettings settings(info.m_SettingsFile, QSettings::IniFormat);
    settings.sync();
    return StoredText(settings, key);
}

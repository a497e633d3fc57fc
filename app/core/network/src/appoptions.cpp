/*
 * Moves the options between AppInfo's members and the options file, and reads or writes single
 * values by key. Reads that find no file, but a usable place for one, go through SaveAppSettings,
 * so the file then holds the current members. LoadAppSettings fills the members with a default of
 * its own for each absent option and finally checks the stored play time. GetSettingNumber is
 * built on GetSettingValue and shares that first write.
 */
#include <tavi/core/appoptions.h>
#include "optionsfile.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

using tavi::core::OptionsFile;

namespace {

// A stored play time from this many minutes on warns at start.
constexpr qint64 kPlayTimeWarningMinutes = 300;

QString DefaultGamesFolder() {
    return JoinPath(GetAppDataPath(), QStringLiteral("TAVI") + QStringLiteral("\\game\\games"));
}

// Empty, "0" and "false" (any case) are false; every other text is true.
bool TextToBool(const QString& text) {
    // The comparison with 0 is exact, so "FALSE" is false while "no" and "00" are true.
    return !(text.isEmpty() || text == QLatin1String("0") ||
             text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

}  // namespace

void SaveAppSettings(AppInfo& info) {
    OptionsFile file(info.m_SettingsFile, OptionsFile::Use::Write);
    file.Set(QStringLiteral("ShowiPhoneConnected"), info.m_ShowiPhoneConnected);
    file.Set(QStringLiteral("DefaultDownloadPath"), info.m_DefaultDownloadPath);
    file.Set(QStringLiteral("ShowWelcome"), info.m_ShowWelcome);
    file.Set(QStringLiteral("ShowSwitchGameModule"), info.m_ShowSwitchGameModule);
    file.Set(QStringLiteral("ShowImproveFlashPlugin"), info.m_ShowImproveFlashPlugin);
    file.Set(QStringLiteral("ShowJoysticMsg"), info.m_ShowJoysticMsg);
    file.Set(QStringLiteral("WasRun"), info.m_WasRun);
    file.Set(QStringLiteral("DeviceConnected"), info.m_DeviceConnected);
    file.Set(QStringLiteral("AutoRun"), info.m_AutoRun);
    file.Set(QStringLiteral("AutoConnectDevice"), info.m_AutoConnectDevice);
    file.Flush();
}

void LoadAppSettings(AppInfo& info) {
    {
        // The block closes this reader before the play time is read below, which opens the file
        // anew.
        const OptionsFile file(info.m_SettingsFile, OptionsFile::Use::Read);
        if (!file.IsOpen()) {
            // The folder is set before the save so that the new file records it; the other members
            // keep the values they had.
            info.m_DefaultDownloadPath = DefaultGamesFolder();
            // Missing (first start): written with the members' defaults.
            if (file.Usable()) SaveAppSettings(info);
            return;
        }
        auto has = [&](const char* key) { return file.Has(QLatin1String(key)); };
        auto text = [&](const char* key) { return file.Text(QLatin1String(key)); };
        // Absent -> fallback; present -> its text read as a boolean.
        auto flag = [&](const char* key, bool fallback) {
            return has(key) ? TextToBool(text(key)) : fallback;
        };

        // The connection hint shows only until the file has recorded it once.
        info.m_ShowiPhoneConnected = !has("ShowiPhoneConnected");
        info.m_ShowWelcome = flag("ShowWelcome", true);
        // Unlike the flags read through the helper, a key that is present but empty counts as true
        // here, not false.
        info.m_AutoConnectDevice =
            text("AutoConnectDevice").isEmpty() ? true : TextToBool(text("AutoConnectDevice"));
        info.m_AutoRun = flag("AutoRun", true);
        info.m_ShowImproveFlashPlugin = flag("ShowImproveFlashPlugin", true);
        const QString folder = text("DefaultDownloadPath");
        // An empty stored folder is treated like a missing one, so the download path is not left
        // blank.
        info.m_DefaultDownloadPath = folder.isEmpty() ? DefaultGamesFolder() : folder;
        info.m_ShowJoysticMsg = flag("ShowJoysticMsg", false);
        info.m_WasRun = flag("WasRun", false);
        info.m_DeviceConnected = flag("DeviceConnected", false);
        info.m_ShowSwitchGameModule = flag("ShowSwitchGameModule", true);
        // The two Zeb values are only read here; SaveAppSettings does not write them.
        info.m_ZebVendorId = text("ZebVendorId").trimmed();
        info.m_ZebProductId = text("ZebProductId").trimmed();
    }

    // A stored 300 sets the warning and 299 leaves the member as it was; nothing here resets it.
    if (GetSettingNumber(info, QStringLiteral("PlayTime")) >= kPlayTimeWarningMinutes)
        info.m_PlayTimeWarning = 2;
}

void SetSettingValue(AppInfo& info, const QString& key, const QString& value) {
    OptionsFile file(info.m_SettingsFile, OptionsFile::Use::Write);
    file.Set(key, value);
    file.Flush();
}

QString GetSettingValue(AppInfo& info, const QString& key) {
    const OptionsFile file(info.m_SettingsFile, OptionsFile::Use::Read);
    if (file.IsOpen()) return file.Text(key);
    // Missing: written with the current members first.
    if (file.Usable()) SaveAppSettings(info);
    // An empty result can therefore mean a missing file, an unusable one, or a key without text.
    return QString();
}

qint64 GetSettingNumber(AppInfo& info, const QString& key) {
    bool ok = false;
    const qint64 v = GetSettingValue(info, key).toLongLong(&ok, 10);
    // The whole text must be a number: "300" gives 300, "300 min" gives 0. A negative number
    // passes through, so callers that need a count must clamp it, as WriteUserStatus does.
    return ok ? v : 0;
}

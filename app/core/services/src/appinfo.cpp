/*
 * Builds the program's settings from four scrambled files and keeps them for the rest of the
 * program to read. The constructor loads the files into one key map, then ApplyKeyTable copies the
 * map into members and fills gaps with built-in defaults. Paths and the server address are derived
 * last, since they use the results of both steps. A later change to the map reaches the members
 * only when ApplyKeyTable runs again.
 */
#include <tavi/core/appinfo.h>

#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QCoreApplication>
#include <QStringList>
#include <QtDebug>

namespace {

// Put into the map before the files load, so GetConfigValue finds a version too, and used again as
// the fallback when a file sets AppVersion to an empty value.
const QString kDefaultAppVersion = QStringLiteral("V1.0.0.6091");

// An empty value counts as absent, so a key that a file leaves blank gets the same fallback as a
// missing key.
QString OrDefault(const QString& value, const QString& fallback) {
    return value.isEmpty() ? fallback : value;
}

// A decimal number; anything else counts 0.
int DecimalOrZero(const QString& text) {
    // A number that does not fit an int also fails the conversion: "3000000000" gives 0, as "abc"
    // does.
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

}  // namespace

AppInfo* AppInfo::GetInstance() {
    return s_Instance.Get(
        [] {
            // Only a warning: the object is still made and returned.
            if (!QCoreApplication::instance())
                qWarning("AppInfo::GetInstance: create the application object first");
            return new AppInfo();
        },
        &AppInfo::ReleaseInstance);
}

void AppInfo::ReleaseInstance() { s_Instance.Release(); }

// A given configFolder applies to the four configuration files alone; the data, games and download
// paths still come from GetAppDataPath.
AppInfo::AppInfo(const QString& configFolder) : QObject(nullptr) {
    m_KeyMap.insert(QStringLiteral("AppVersion"), kDefaultAppVersion);

    // The files ship beside the program; it need not be started from there.
    const QString folder = configFolder.isEmpty() ? GetProgramFolder() : configFolder;
    // The order sets precedence: all four files fill the same map, so a key in Module.cfg replaces
    // the same key from Setting.cfg.
    for (const char* name : {"Setting.cfg", "OEM.cfg", "Lang.cfg", "Module.cfg"}) {
        const QString file = QString::fromLatin1(name);
        LoadConfigFile(folder.isEmpty() ? file : JoinPath(folder, file));
    }

    // Must follow the loading loop and precede the server address below, which is built from
    // m_ServerHost.
    ApplyKeyTable();

    m_AppDataPath = GetAppDataPath();
    m_SettingsFile = JoinPath(m_AppDataPath, QStringLiteral("TAVI/TAVI.dat"));
    m_ProductPath = QStringLiteral("/TAVI");
    m_GamesPath = JoinPath(m_AppDataPath, QStringLiteral("TAVI/game/games/"));
    // The setting is joined to "TAVI" without a separator, so it must bring its own leading slash:
    // the fallback gives "TAVI/download/".
    m_DownloadPath =
        JoinPath(m_AppDataPath, QStringLiteral("TAVI") +
                                    OrDefault(GetConfigValue(QStringLiteral("Setting_DownloadPathOnServer")),
                                              QStringLiteral("/download/")));
    m_IsWow64 = IsWow64();
    m_ServerURL = QStringLiteral("http://") + m_ServerHost;
}

AppInfo::~AppInfo() { s_Instance.Forget(this); }

QString AppInfo::GetConfigValue(const QString& key) const { return m_KeyMap.value(key); }

// One entry per line: key, tab, value; fields after a second tab are ignored. A missing file reads
// as empty text, adds nothing and still gives true.
bool AppInfo::LoadConfigFile(const QString& fileName) {
    const QString text = ReadScrambledFile(tavi::kScrambleKey, fileName);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& raw : lines) {
        // Trimming removes the carriage return of a CRLF line, but also a trailing tab. "Key"
        // followed by a tab and nothing else is thus one part and is skipped, which leaves an
        // earlier file's value in force.
        const QStringList parts = raw.trimmed().split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        if (parts.size() < 2) continue;
        QString value = parts.at(1);
        // Values cannot hold a real line break or tab, as those separate entries and fields, so
        // they are written as a backslash with n or t.
        value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        value.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
        m_KeyMap.insert(parts.at(0), value);
    }
    return true;
}

void AppInfo::SetCurUserStatus(const QString& status) {
    // Must run before the current status is overwritten. Setting A, B, C in turn gives the
    // previous status A, A, B: the first call has no predecessor and uses its own value.
    m_PrevUserStatus = m_PrevUserStatus.isEmpty() ? status : m_CurUserStatus;
    m_CurUserStatus = status;
}

void AppInfo::ApplyKeyTable() {
    auto v = [this](const char* key) { return GetConfigValue(QString::fromLatin1(key)); };

    m_AppVersion = OrDefault(v("AppVersion"), kDefaultAppVersion);
    m_ServerHost = OrDefault(v("Setting_ServerHost"), tavi::kDefaultServerHost);
    const QString regHost = v("Lang_Reg_ServerHost");
    // The language file's host wins over Setting_ServerHost unless it is blank.
    if (!regHost.trimmed().isEmpty()) m_ServerHost = regHost;
    m_OEMCode = OrDefault(v("OEMCode"), QStringLiteral("0"));
    m_UdidListPage = OrDefault(v("UDIDLIST"), QStringLiteral("/member/iphoneUdid.aspx"));
    m_Language = OrDefault(v("Language"), QStringLiteral("enu"));
    m_UpdateServer = OrDefault(v("UpdateServer"), tavi::kDefaultUpdateServer);
    // Unlike m_UpdateServer, this stays empty when no update server is configured.
    m_UpdateHost = v("UpdateServer");
    m_UpdateRootPath = v("UpdateRootPath");
    // Plain joining: UpdateRootPath must end with its own separator.
    m_VersionLogPath = m_UpdateRootPath + QStringLiteral("VersionLog.txt");
    m_GameVersionLogPath = m_UpdateRootPath + QStringLiteral("GameVersionLog.txt");
    m_LangVersion = v("LangVersion");
    m_OEMVersion = v("OEMVersion");
    m_ModVersion = OrDefault(v("ModVersion"), QStringLiteral("001"));

    // Only an absent page number (0 or not a number) falls back; any other
    // value, negative ones too, is the configuration's own choice. A missing
    // OEM_MenuPage reads as 0 and so still lifts a negative page to 0.
    m_MenuPage = DecimalOrZero(v("Lang_MenuPage"));
    if (m_MenuPage == 0) m_MenuPage = 1;
    const int oemMenu = DecimalOrZero(v("OEM_MenuPage"));
    if (oemMenu > m_MenuPage) m_MenuPage = oemMenu;

    // Likewise only 0 or a non-number falls back to one minute; whoever runs
    // the refresh timer must cope with a negative period.
    m_AccountRefreshTime = DecimalOrZero(v("AccountRefrashTime"));
    if (m_AccountRefreshTime == 0) m_AccountRefreshTime = 60000;

    m_VersionFileName = v("Setting_VERSION_FILENAME");
    m_TolmPage = OrDefault(v("Setting_TOLM"), QStringLiteral("/TAVI_Tolm/TAVITolm.aspx"));
    // Setting_VELK replaces the whole address, query included, not just the host.
    m_VelkPage =
        OrDefault(v("Setting_VELK"),
                  tavi::kPartnerPortalHost + QStringLiteral("/Authentication/ISVlogin.jsp?isvAccount=") +
                      tavi::kPartnerAccountId + QStringLiteral("&curl=http://") + tavi::kMakerWebHost +
                      QStringLiteral("/TAVI_VELK/TAVIVELKLogin.aspx"));
    m_LumoReturnHost = OrDefault(v("ReturnLumoUserrHost"),
                                 tavi::kMakerWebHost + QStringLiteral("/tavi_velk/tavivelkreturn.aspx"));
    m_LumoCheckHost =
        OrDefault(v("CheckLumoUserHost"), tavi::kMakerWebHost + QStringLiteral("/TAVI_VELK/TAVIVELK.aspx"));
    m_EventLink = v("Tavi_EventLink");
    m_AdsPage = v("Setting_ADS");
    m_HomePage = v("Setting_HOME");
    m_RegisterPage = v("Setting_REGISTER");
    m_ForgotPasswordPage = v("Setting_FORGOTPWD");
    m_ConnectionWizardPage = OrDefault(v("Lang_CONNECTION_WIZARD"), v("Setting_CONNECTION_WIZARD"));
    m_RequestPage = v("Setting_VERIFY_SN");
    m_PurchaseURL = v("Setting_Purchase_URL");
    m_InterfaceHost = OrDefault(v("Lang_INTERFACE_HOST"), tavi::kDefaultInterfaceHost);
    m_TolmSendPage = OrDefault(v("Oem_URL_TolmSend"), QStringLiteral("/TAVI_Tolm/TolmAuthSend.aspx"));
    m_TolmReceivePage = OrDefault(v("Oem_URL_TolmRecive"), QStringLiteral("/TAVI_Tolm/TolmAuthReceive.aspx"));
}

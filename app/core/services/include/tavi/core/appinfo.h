// AppInfo: the main program's one configuration and login-state object.
//
// It reads the four scrambled configuration files that ship in the program
// folder ("Setting.cfg", "OEM.cfg", "Lang.cfg", "Module.cfg", in this order;
// a key of a later file replaces the same key of an earlier one), fills its
// endpoints, page paths, versions and folders from them with built-in
// defaults, and holds the current user's login state for the rest of the
// program, which reads and writes the members directly. GUI thread only.
//
// RunProgram creates it through GetInstance() after the application object;
// main ends it with ReleaseInstance() before the application object goes.
#pragma once

#include <tavi/core/instance.h>

#include <QMap>
#include <QObject>
#include <QString>

class AppInfo : public QObject {
    Q_OBJECT

public:
    // The process's instance, created on the first call from the files in
    // the program folder.
    static AppInfo* GetInstance();
    static void ReleaseInstance();

    // Reads the configuration files from configFolder (the program folder
    // when empty). Only GetInstance() and tests build one directly.
    explicit AppInfo(const QString& configFolder = QString());
    ~AppInfo() override;

    AppInfo(const AppInfo&) = delete;
    AppInfo& operator=(const AppInfo&) = delete;

    // The configuration value of key (exact case); empty when absent.
    QString GetConfigValue(const QString& key) const;

    // Merges one configuration file into the key map; the name is used as
    // given. A missing or damaged file adds nothing usable. Always true.
    bool LoadConfigFile(const QString& fileName);

    // The status that was current becomes the previous one (the new one
    // itself when there was none yet), then status becomes current.
    void SetCurUserStatus(const QString& status);

    QString m_VelkUserID;
    QString m_TolmUserID;
    QString m_PrevUserStatus;
    QString m_CurUserStatus;
    QString m_CurUserID;
    QString m_CurUserPassword;
    QString m_AppVersion;
    QString m_AppDataPath;
    QString m_ProductPath;
    QString m_ServerHost;
    QString m_UpdateServer;
    QString m_GamesPath;
    QString m_DownloadPath;
    QString m_ServerURL;
    QString m_LangVersion;
    QString m_OEMVersion;
    QString m_ModVersion;
    QString m_TolmLoginText;
    QString m_TolmSendPage;
    QString m_TolmReceivePage;
    QString m_LumoReturnHost;
    QString m_LumoCheckHost;
    QString m_UpdateHost;
    QString m_VersionLogPath;
    QString m_GameVersionLogPath;
    QString m_UpdateRootPath;
    QString m_OEMCode;
    QString m_DefaultDownloadPath;
    QString m_VersionFileName;
    QString m_Language;
    QString m_AdsPage;
    QString m_TolmPage;
    QString m_VelkPage;
    QString m_HomePage;
    QString m_UdidListPage;
    QString m_RegisterPage;
    QString m_ForgotPasswordPage;
    QString m_ConnectionWizardPage;
    QString m_RequestPage;
    QString m_PurchaseURL;
    QString m_EventLink;
    QString m_InterfaceHost;
    QString m_TolmLoginHost;
    // The Zeb controller's USB ids, four hex digits each (options "ZebVendorId",
    // "ZebProductId"); no default: empty keeps controller detection idle.
    QString m_ZebVendorId;
    QString m_ZebProductId;
    int m_PostFailures = 0;
    int m_LoginState = 0;
    int m_AppVersionNumber = 0x1002;  // 1.0.2 as major*0x1000 + minor*0x100 + build
    int m_MenuPage = 1;
    int m_AccountMoney = 0;
    int m_UserAge = 0;
    int m_PlayTimeWarning = 0;
    int m_AccountRefreshTime = 60000;  // ms
    bool m_ShowiPhoneConnected = true;
    bool m_ShowWelcome = true;
    bool m_ShowSwitchGameModule = true;
    bool m_ShowImproveFlashPlugin = true;
    bool m_IsWow64 = false;
    bool m_ShowJoysticMsg = true;
    bool m_WasRun = false;
    bool m_DeviceConnected = false;
    bool m_AutoRun = true;
    bool m_AutoLogin = false;
    bool m_AutoConnectDevice = true;
    bool m_MonthlyPlan = false;
    bool m_LogoffRequested = false;
    bool m_PartnerMsgShown = false;
    bool m_AutoMode = false;
    // Every key/value of the configuration files, keys compared exactly.
    QMap<QString, QString> m_KeyMap;
    // The options file, "TAVI/TAVI.dat" in the data folder.
    QString m_SettingsFile;

    // Other names by which parts of the program know some members: each
    // is the member named beside it, not a copy.
    int& m_LoginFlag = m_LoginState;               // 1 after an account-page login, else 0
    int& m_AccountLoggedIn = m_LoginState;         // the same, as the account pages name it
    bool& m_MonthMember = m_MonthlyPlan;           // "TAVIMONTH" of a login reply
    int& m_Age = m_UserAge;                        // "AGE" of a login reply
    int& m_iUserAge = m_UserAge;                   // the same, as the catalogue names it
    bool& m_LogoffFlag = m_LogoffRequested;        // a reply's "Logoff=Y"
    int& m_StatusFailCount = m_PostFailures;       // failed status reports in a row
    int& m_PlayTimeWarnLevel = m_PlayTimeWarning;  // the play-time warning's stage
    // The once-per-login store prompt: the catalogue's login reply sets it,
    // its OpenDialog request and the home page's log-in read it, logging
    // out clears it. One flag under the shell's and the catalogue's names.
    bool& m_PromptShown = m_PartnerMsgShown;
    bool& m_bStoreDialogShown = m_PartnerMsgShown;
    bool& m_bIs64BitWindows = m_IsWow64;                    // picks the module packages' bitness
    QString& m_AdsPath = m_AdsPage;                         // "Setting_ADS"
    QString& m_ForgotPwdPage = m_ForgotPasswordPage;        // "Setting_FORGOTPWD"
    QString& m_AccountHomePage = m_HomePage;                // "Setting_HOME"
    QString& m_AccountPage = m_RequestPage;                 // "Setting_VERIFY_SN": every account request
    QString& m_LumoLoginUrl = m_VelkPage;                   // "Setting_VELK"
    QString& m_LumoReturnUrl = m_LumoReturnHost;            // "ReturnLumoUserrHost"
    QString& m_LumoCheckUrl = m_LumoCheckHost;              // "CheckLumoUserHost"
    QString& m_TolmReply = m_TolmLoginText;                 // the Tolm result page's text
    QString& m_TolmCheckID = m_TolmLoginHost;               // the Tolm login's check id
    QString& m_GamesFolder = m_DefaultDownloadPath;         // option "DefaultDownloadPath"
    QString& m_ServerFolder = m_ProductPath;                // "/TAVI"
    QString& m_UpdateURL = m_ServerURL;                     // "http://" + m_ServerHost until the catalogue's
    QString& m_UpdateCheckServer = m_UpdateHost;            // host of the update checks
    QString& m_VersionListPath = m_VersionLogPath;          // ... + "VersionLog.txt"
    QString& m_GameVersionListPath = m_GameVersionLogPath;  // ... + "GameVersionLog.txt"

private:
    void ApplyKeyTable();

    static inline tavi::core::InstanceSlot<AppInfo> s_Instance;
};

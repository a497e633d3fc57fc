// The configuration object: defaults, the four scrambled configuration
// files, their precedence, the key table's rules and the line format.
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>
#include "testenv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using coretest::DataHome;
using coretest::WriteBytes;

namespace {

// A folder of configuration files written in the shipped (scrambled) form.
class ConfigFolder {
public:
    // ASSERT macros return from the function they stand in, which a constructor does not allow, so
    // a folder that could not be made is only recorded here and the test runs on.
    ConfigFolder() { EXPECT_TRUE(m_dir.isValid()); }
    // Scrambles text with tavi::kScrambleKey. A failed write ends only this helper, not the
    // calling test, which then goes on to load a folder without that file. Names are read as
    // Latin-1.
    void Write(const char* file, const QString& text) {
        ASSERT_TRUE(WriteScrambledFile(tavi::kScrambleKey, m_dir.filePath(QString::fromLatin1(file)), text));
    }
    // Builds a separate object for this folder instead of using the singleton. Files must be
    // written before the call, and a second call after another Write gives a fresh object that
    // reads the folder again.
    std::unique_ptr<AppInfo> Load() const { return std::make_unique<AppInfo>(m_dir.path()); }
    // For tests that need the bare file name, either to put raw bytes there without scrambling or
    // to hand it to LoadConfigFile.
    QString Path(const char* file) const { return m_dir.filePath(QString::fromLatin1(file)); }

private:
    // The folder and its files go when the ConfigFolder is destroyed, so it has to outlive each
    // Load and LoadConfigFile on its paths.
    QTemporaryDir m_dir;
};

// With an empty folder each value seen here is a fallback from AppInfo itself. A changed default
// has to be changed here too.
TEST(AppInfoConfig, DefaultsWithoutFiles) {
    ConfigFolder folder;
    const auto info = folder.Load();
    EXPECT_EQ(info->m_AppVersion, QStringLiteral("V1.0.0.6091"));
    // The default is visible through the key table as well as through the member, so both ways of
    // asking agree even when no file names the key.
    EXPECT_EQ(info->GetConfigValue(QStringLiteral("AppVersion")), QStringLiteral("V1.0.0.6091"));
    EXPECT_EQ(info->m_Language, QStringLiteral("enu"));
    EXPECT_EQ(info->m_OEMCode, QStringLiteral("0"));
    EXPECT_EQ(info->m_ModVersion, QStringLiteral("001"));
    EXPECT_EQ(info->m_MenuPage, 1);
    EXPECT_EQ(info->m_AccountRefreshTime, 60000);
    EXPECT_EQ(info->m_ServerHost, tavi::kDefaultServerHost);
    EXPECT_EQ(info->m_UpdateServer, tavi::kDefaultUpdateServer);
    // The server has a default but the host stays empty. With an UpdateServer line both take its
    // value, as EachFileSetsItsKeys checks.
    EXPECT_TRUE(info->m_UpdateHost.isEmpty());
    EXPECT_EQ(info->m_InterfaceHost, tavi::kDefaultInterfaceHost);
    EXPECT_EQ(info->m_ServerURL, QStringLiteral("http://") + tavi::kDefaultServerHost);
    EXPECT_EQ(info->m_UdidListPage, QStringLiteral("/member/iphoneUdid.aspx"));
    EXPECT_EQ(info->m_TolmPage, QStringLiteral("/TAVI_Tolm/TAVITolm.aspx"));
    EXPECT_EQ(info->m_TolmSendPage, QStringLiteral("/TAVI_Tolm/TolmAuthSend.aspx"));
    EXPECT_EQ(info->m_TolmReceivePage, QStringLiteral("/TAVI_Tolm/TolmAuthReceive.aspx"));
    // Put together from the portal host, the account id and, as the curl parameter, a full return
    // address on the maker's host. A change to one of these constants moves the page with it.
    EXPECT_EQ(info->m_VelkPage, tavi::kPartnerPortalHost +
                                    QStringLiteral("/Authentication/ISVlogin.jsp?isvAccount=") +
                                    tavi::kPartnerAccountId + QStringLiteral("&curl=http://") +
                                    tavi::kMakerWebHost + QStringLiteral("/TAVI_VELK/TAVIVELKLogin.aspx"));
    EXPECT_EQ(info->m_LumoReturnHost, tavi::kMakerWebHost + QStringLiteral("/tavi_velk/tavivelkreturn.aspx"));
    EXPECT_EQ(info->m_LumoCheckHost, tavi::kMakerWebHost + QStringLiteral("/TAVI_VELK/TAVIVELK.aspx"));
    // No root path is configured, so the name stands alone. With UpdateRootPath set to /root/ it
    // becomes /root/VersionLog.txt.
    EXPECT_EQ(info->m_VersionLogPath, QStringLiteral("VersionLog.txt"));
    EXPECT_TRUE(info->m_RequestPage.isEmpty());
    EXPECT_TRUE(info->m_ConnectionWizardPage.isEmpty());

    EXPECT_EQ(info->m_AppDataPath, DataHome());
    EXPECT_EQ(info->m_DownloadPath, DataHome() + QStringLiteral("/TAVI/download/"));
    EXPECT_EQ(info->m_GamesPath, DataHome() + QStringLiteral("/TAVI/game/games/"));
    EXPECT_EQ(info->m_SettingsFile, DataHome() + QStringLiteral("/TAVI/TAVI.dat"));
    EXPECT_EQ(info->m_ProductPath, QStringLiteral("/TAVI"));
    EXPECT_EQ(info->m_AppVersionNumber, 0x1002);

    // The flags are joined, so a failure says only that at least one of them is off, not which
    // one. The next check works the same way for flags that must start off.
    EXPECT_TRUE(info->m_ShowiPhoneConnected && info->m_ShowWelcome && info->m_ShowSwitchGameModule &&
                info->m_ShowImproveFlashPlugin && info->m_ShowJoysticMsg && info->m_AutoRun &&
                info->m_AutoConnectDevice);
    EXPECT_FALSE(info->m_WasRun || info->m_DeviceConnected || info->m_AutoLogin || info->m_MonthlyPlan ||
                 info->m_LogoffRequested);
    EXPECT_EQ(info->m_LoginState, 0);
    EXPECT_EQ(info->m_PostFailures, 0);
}

TEST(AppInfoConfig, EachFileSetsItsKeys) {
    ConfigFolder folder;
    // The last line of each file has no line feed and must still be read. The download path from
    // the server is placed under the product folder, so /dl/ ends up as DataHome() plus /TAVI/dl/.
    folder.Write("Setting.cfg",
                 QStringLiteral("Setting_ServerHost\tacct.test\nSetting_VERIFY_SN\t/verify.aspx\n"
                                "Setting_DownloadPathOnServer\t/dl/"));
    folder.Write("OEM.cfg", QStringLiteral("OEMCode\t025\nOEMVersion\t3"));
    folder.Write("Lang.cfg", QStringLiteral("Language\tjpn\nLangVersion\t7\nLang_INTERFACE_HOST\tif.test"));
    // The one UpdateServer line fills both m_UpdateServer and m_UpdateHost, port included, and
    // UpdateRootPath is put before both log names.
    folder.Write("Module.cfg",
                 QStringLiteral("ModVersion\t009\nUpdateServer\tupd.test:8080\nUpdateRootPath\t/root/"));
    const auto info = folder.Load();
    EXPECT_EQ(info->m_ServerHost, QStringLiteral("acct.test"));
    EXPECT_EQ(info->m_ServerURL, QStringLiteral("http://acct.test"));
    EXPECT_EQ(info->m_RequestPage, QStringLiteral("/verify.aspx"));
    EXPECT_EQ(info->m_DownloadPath, DataHome() + QStringLiteral("/TAVI/dl/"));
    EXPECT_EQ(info->m_OEMCode, QStringLiteral("025"));
    EXPECT_EQ(info->m_OEMVersion, QStringLiteral("3"));
    EXPECT_EQ(info->m_Language, QStringLiteral("jpn"));
    EXPECT_EQ(info->m_LangVersion, QStringLiteral("7"));
    EXPECT_EQ(info->m_InterfaceHost, QStringLiteral("if.test"));
    EXPECT_EQ(info->m_ModVersion, QStringLiteral("009"));
    EXPECT_EQ(info->m_UpdateServer, QStringLiteral("upd.test:8080"));
    EXPECT_EQ(info->m_UpdateHost, QStringLiteral("upd.test:8080"));
    EXPECT_EQ(info->m_VersionLogPath, QStringLiteral("/root/VersionLog.txt"));
    EXPECT_EQ(info->m_GameVersionLogPath, QStringLiteral("/root/GameVersionLog.txt"));
}

TEST(AppInfoConfig, LaterFilesWin) {
    // The array is in order of precedence, lowest first. For k = 3 the first three files hold l0,
    // l1 and l2, and the loaded language must be l2.
    const char* files[] = {"Setting.cfg", "OEM.cfg", "Lang.cfg", "Module.cfg"};
    // Written by the first k files: the k-th file's value is seen.
    for (int k = 1; k <= 4; ++k) {
        // A new folder for each round, so the files present are exactly the first k.
        ConfigFolder folder;
        for (int i = 0; i < k; ++i)
            folder.Write(files[i], QStringLiteral("Language\tl%1\nAppVersion\tV%1").arg(i));
        const auto info = folder.Load();
        EXPECT_EQ(info->m_Language, QStringLiteral("l%1").arg(k - 1));
        EXPECT_EQ(info->m_AppVersion, QStringLiteral("V%1").arg(k - 1));
    }
    // The same rule with gaps: OEM.cfg and Module.cfg are absent, and Lang.cfg still beats
    // Setting.cfg.
    ConfigFolder folder;
    folder.Write("Setting.cfg", QStringLiteral("Language\tdeu"));
    folder.Write("Lang.cfg", QStringLiteral("Language\tfra"));
    EXPECT_EQ(folder.Load()->m_Language, QStringLiteral("fra"));
}

TEST(AppInfoConfig, LineFormat) {
    ConfigFolder folder;
    // Each line tries one rule of the format. The doubled backslashes put a backslash and a letter
    // into the file, not a real tab or line feed, so the event link is still one line with one
    // separator.
    folder.Write("Setting.cfg",
                 QStringLiteral("  Setting_ADS\t/ads.aspx  \r\n"  // trimmed, CR LF
                                "language\tdeu\n"                 // key case matters
                                "Setting_HOME\t/home\tignored\n"  // after a second tab
                                "no tab here\n"
                                "\n"
                                "Tavi_EventLink\ta\\tb\\nc\n"
                                "Setting_REGISTER\tfirst\n"
                                "Setting_REGISTER\tsecond\n"
                                "Setting_FORGOTPWD\t\tx"));
    const auto info = folder.Load();
    EXPECT_EQ(info->m_AdsPage, QStringLiteral("/ads.aspx"));
    EXPECT_EQ(info->m_Language, QStringLiteral("enu"));
    // A key in the wrong case is not dropped: it is stored under its own spelling, while
    // m_Language, which is read from "Language", keeps its default.
    EXPECT_EQ(info->GetConfigValue(QStringLiteral("language")), QStringLiteral("deu"));
    EXPECT_TRUE(info->GetConfigValue(QStringLiteral("LANGUAGE")).isEmpty());
    EXPECT_EQ(info->m_HomePage, QStringLiteral("/home"));
    EXPECT_TRUE(info->GetConfigValue(QStringLiteral("no tab here")).isEmpty());
    // The escapes are turned into a tab and a line feed only after the line has been split. Done
    // earlier, the new tab would end the value at "a".
    EXPECT_EQ(info->m_EventLink, QStringLiteral("a\tb\nc"));
    // Within one file a repeated key takes its last value, just as a later file beats an earlier
    // one.
    EXPECT_EQ(info->m_RegisterPage, QStringLiteral("second"));
    // The value is the text between the first and second tab. Here that is empty, and the x after
    // the second tab is ignored.
    EXPECT_TRUE(info->m_ForgotPasswordPage.isEmpty());
}

TEST(AppInfoConfig, KeyRules) {
    struct Case {
        QString text;
        int menuPage;
        int refresh;
        QString serverHost;
    };
    const QString host = tavi::kDefaultServerHost;
    // The larger of the two menu pages wins: 2 and 5 give 5, 7 and 5 give 7. A Lang_Reg_ServerHost
    // of blanks only is passed over, while " host " beats Setting_ServerHost and keeps its spaces.
    // The closing tab and x protect those spaces, because the ends of a line are trimmed.
    const Case cases[] = {
        {QStringLiteral("Lang_MenuPage\t2\nOEM_MenuPage\t5"), 5, 60000, host},
        {QStringLiteral("Lang_MenuPage\t7\nOEM_MenuPage\t5"), 7, 60000, host},
        {QStringLiteral("Lang_MenuPage\tx"), 1, 60000, host},
        {QStringLiteral("AccountRefrashTime\tabc"), 1, 60000, host},
        {QStringLiteral("AccountRefrashTime\t0"), 1, 60000, host},
        {QStringLiteral("AccountRefrashTime\t30000"), 1, 30000, host},
        {QStringLiteral("Lang_Reg_ServerHost\t   \tx"), 1, 60000, host},
        {QStringLiteral("Setting_ServerHost\ta.test\nLang_Reg_ServerHost\t host \tx"), 1, 60000,
         QStringLiteral(" host ")},
    };
    for (const Case& c : cases) {
        ConfigFolder folder;
        // All keys go into Lang.cfg, even those starting with OEM_ or Setting_: a key is not bound
        // to the file its prefix suggests.
        folder.Write("Lang.cfg", c.text);
        const auto info = folder.Load();
        EXPECT_EQ(info->m_MenuPage, c.menuPage) << c.text.toStdString();
        EXPECT_EQ(info->m_AccountRefreshTime, c.refresh) << c.text.toStdString();
        EXPECT_EQ(info->m_ServerHost, c.serverHost) << c.text.toStdString();
    }
}

// Stored page number and refresh period -> loaded values. Only 0 or a text
// that is not a number falls back; every other value is kept as read.
TEST(AppInfoConfig, MenuPageAndRefreshFallBackOnlyForZero) {
    struct Case {
        const char* lang;     // Lang_MenuPage in Lang.cfg; nullptr: no line
        const char* oem;      // OEM_MenuPage in OEM.cfg; nullptr: no line
        const char* refresh;  // AccountRefrashTime in Lang.cfg; nullptr: no line
        int menuPage;
        int refreshTime;
    };
    // The fallback to 1 comes before the comparison with the OEM page and is not repeated after
    // it, so -4 with no OEM line loads as 0, while 0 with -3 loads as 1. The lowest int is written
    // as a subtraction because 2147483648 alone does not fit an int.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 1, 60000},
        {"0", nullptr, "0", 1, 60000},
        {"-0", nullptr, "-0", 1, 60000},
        {"x", nullptr, "abc", 1, 60000},
        {"99999999999", nullptr, "99999999999", 1, 60000},  // beyond int: not a number
        {"1", nullptr, "1", 1, 1},
        {"2147483647", nullptr, "2147483647", 2147483647, 2147483647},
        {"-4", "-9", "-10", -4, -10},
        {"-2147483648", "-2147483648", "-2147483648", -2147483647 - 1, -2147483647 - 1},
        // A missing OEM page reads as 0, which is greater than a negative page.
        {"-4", nullptr, "30000", 0, 30000},
        {"-4", "-2", nullptr, -2, 60000},
        // The OEM page is compared with the page after 0 became 1.
        {"0", "-3", nullptr, 1, 60000},
        {"0", "3", nullptr, 3, 60000},
    };
    for (const Case& c : cases) {
        // Names the failing row in the output. A null pointer must not be added to a std::string,
        // so a missing line is shown as "-".
        SCOPED_TRACE(std::string("lang=") + (c.lang ? c.lang : "-") + " oem=" + (c.oem ? c.oem : "-") +
                     " refresh=" + (c.refresh ? c.refresh : "-"));
        ConfigFolder folder;
        // Keeps Lang.cfg from being empty in the row that sets neither the page nor the refresh
        // time.
        QString lang = QStringLiteral("Language\tenu\n");
        if (c.lang) lang += QStringLiteral("Lang_MenuPage\t%1\n").arg(QLatin1String(c.lang));
        if (c.refresh) lang += QStringLiteral("AccountRefrashTime\t%1\n").arg(QLatin1String(c.refresh));
        folder.Write("Lang.cfg", lang);
        // Without an OEM value the file itself is missing, not just the line.
        if (c.oem) folder.Write("OEM.cfg", QStringLiteral("OEM_MenuPage\t%1").arg(QLatin1String(c.oem)));
        const auto info = folder.Load();
        EXPECT_EQ(info->m_MenuPage, c.menuPage);
        EXPECT_EQ(info->m_AccountRefreshTime, c.refreshTime);
    }
}

// Lang_CONNECTION_WIZARD is preferred and Setting_CONNECTION_WIZARD is used when it is absent. The
// second load still has both files in the folder, so it shows the preference and not just a
// replaced value.
TEST(AppInfoConfig, ConnectionWizardFallsBack) {
    ConfigFolder folder;
    folder.Write("Setting.cfg", QStringLiteral("Setting_CONNECTION_WIZARD\t/wiz.aspx"));
    EXPECT_EQ(folder.Load()->m_ConnectionWizardPage, QStringLiteral("/wiz.aspx"));
    folder.Write("Lang.cfg", QStringLiteral("Lang_CONNECTION_WIZARD\t/wiz_jpn.aspx"));
    EXPECT_EQ(folder.Load()->m_ConnectionWizardPage, QStringLiteral("/wiz_jpn.aspx"));
}

TEST(AppInfoConfig, DamagedFilesAddNothingUsable) {
    ConfigFolder folder;
    // Raw bytes, written past the scrambler, so that reading meets content that was never a
    // scrambled file.
    ASSERT_TRUE(WriteBytes(folder.Path("Setting.cfg"), QByteArray("\x01\x02\x03\x04\x05\x06\x07", 7)));
    ASSERT_TRUE(WriteBytes(folder.Path("OEM.cfg"), QByteArray(1, '\x09')));
    folder.Write("Lang.cfg", QStringLiteral("Language\tita"));
    const auto info = folder.Load();
    // Two bad files read earlier do not stop Lang.cfg from being applied, and the OEM code keeps
    // its default.
    EXPECT_EQ(info->m_Language, QStringLiteral("ita"));
    EXPECT_EQ(info->m_OEMCode, QStringLiteral("0"));
    // A configuration file named directly, as given.
    EXPECT_TRUE(info->LoadConfigFile(folder.Path("missing.cfg")));
    folder.Write("extra.cfg", QStringLiteral("OEMCode\t026"));
    // A missing file also gave true just above, so the result does not tell whether anything was
    // read. The key table is what shows that the new line arrived in an object already loaded.
    EXPECT_TRUE(info->LoadConfigFile(folder.Path("extra.cfg")));
    EXPECT_EQ(info->GetConfigValue(QStringLiteral("OEMCode")), QStringLiteral("026"));
}

TEST(AppInfoState, SetCurUserStatus) {
    ConfigFolder folder;
    const auto info = folder.Load();
    struct Step {
        const char* status;
        const char* prev;
    };
    // The rows run on one object and build on each other: each previous status is the status of
    // the row before. The first has no predecessor and becomes its own, giving "1" and "1". The
    // last two rows also show that eight characters and nine are kept whole.
    const Step steps[] = {{"1", "1"}, {"12345678", "1"}, {"3", "12345678"}, {"12345678a", "3"}};
    for (const Step& s : steps) {
        info->SetCurUserStatus(QString::fromLatin1(s.status));
        EXPECT_EQ(info->m_CurUserStatus, QLatin1String(s.status));
        EXPECT_EQ(info->m_PrevUserStatus, QLatin1String(s.prev));
    }
}

TEST(AppInfoState, AliasesNameTheSameMembers) {
    ConfigFolder folder;
    const auto info = folder.Load();
    // Written through one name and read through the others, which would fail if they were separate
    // members.
    info->m_LoginFlag = 1;
    EXPECT_EQ(info->m_LoginState, 1);
    EXPECT_EQ(info->m_AccountLoggedIn, 1);
    info->m_StatusFailCount = 3;
    EXPECT_EQ(info->m_PostFailures, 3);
    // Addresses are compared because two separate strings with equal text would pass a comparison
    // of values.
    EXPECT_EQ(&info->m_AccountPage, &info->m_RequestPage);
    EXPECT_EQ(&info->m_GamesFolder, &info->m_DefaultDownloadPath);
    EXPECT_EQ(&info->m_UpdateURL, &info->m_ServerURL);
}

TEST(AppInfoState, SingletonAfterApplication) {
    AppInfo* first = AppInfo::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AppInfo::GetInstance(), first);
    // No ConfigFolder is given to the singleton, so the test asks only for some language, not a
    // particular one.
    EXPECT_FALSE(first->m_Language.isEmpty());
    AppInfo::ReleaseInstance();
    AppInfo::ReleaseInstance();  // harmless twice
}

}  // namespace

// The options file "TAVI.dat".
#include "netenv.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using nettest::Q;
using nettest::S;

namespace {

// Each test gets an empty configuration folder of its own, but the options file lies under the
// data home, outside that folder, so its contents would carry over from one test to the next.
// SetUp therefore deletes it, and each test starts as a first run.
class AppOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(configDir.isValid());
        QFile::remove(SettingsFile());
    }
    // A fresh configuration object, as at a program start.
    std::unique_ptr<AppInfo> Start() {
        // The constructor alone does not read the stored options; LoadAppSettings does that and,
        // when the file is missing, writes the defaults. Tests that skip this helper see the
        // constructor's members instead.
        auto info = std::make_unique<AppInfo>(configDir.path());
        LoadAppSettings(*info);
        return info;
    }
    static QString SettingsFile() { return nettest::DataHome() + QStringLiteral("/TAVI/TAVI.dat"); }
    static QString GamesFolder() { return nettest::DataHome() + QStringLiteral("/TAVI/game/games"); }
    // Opens its own QSettings, so a check sees what is stored rather than what an AppInfo holds in
    // its members. A missing key and an empty value both come back as an empty string.
    static QString Raw(const QString& key) {
        QSettings s(SettingsFile(), QSettings::IniFormat);
        return s.value(key).toString();
    }
    static void Store(const QString& key, const QString& value) {
        // The destructor of QSettings writes pending changes out, so the value is in the file once
        // Store returns and the next Start can read it.
        QSettings s(SettingsFile(), QSettings::IniFormat);
        s.setValue(key, value);
    }

    QTemporaryDir configDir;  // holds no configuration files
};

}  // namespace

// The two blocks stand for two program runs that share nothing but the options file. The first
// finds no file and writes the defaults; the second must work from what the first left behind.
TEST_F(AppOptionsTest, FirstAndSecondStart) {
    {
        auto info = Start();
        EXPECT_EQ(info->m_SettingsFile, SettingsFile());
        ASSERT_TRUE(QFile::exists(SettingsFile()));
        // This option and m_ShowJoysticMsg are true here because there was no file at all. With a
        // file present the presence of the key decides, as the second block and the table in the
        // next test show.
        EXPECT_TRUE(info->m_ShowiPhoneConnected);
        EXPECT_TRUE(info->m_ShowJoysticMsg);
        EXPECT_EQ(info->m_DefaultDownloadPath, GamesFolder());
        EXPECT_FALSE(info->m_AutoLogin);
        EXPECT_EQ(info->m_PlayTimeWarning, 0);
        const char* trueKeys[] = {"ShowiPhoneConnected",    "ShowWelcome",    "ShowSwitchGameModule",
                                  "ShowImproveFlashPlugin", "ShowJoysticMsg", "AutoRun",
                                  "AutoConnectDevice"};
        for (const char* key : trueKeys) EXPECT_EQ(Raw(QLatin1String(key)), QStringLiteral("true")) << key;
        EXPECT_EQ(Raw(QStringLiteral("WasRun")), QStringLiteral("false"));
        EXPECT_EQ(Raw(QStringLiteral("DeviceConnected")), QStringLiteral("false"));
        EXPECT_EQ(Raw(QStringLiteral("DefaultDownloadPath")), GamesFolder());

        // The shell changes an option and saves.
        info->m_WasRun = true;
        // Both values are the opposite of what the first start stored, WasRun=false and
        // AutoRun=true, so the second start can only show them if the save reached the file.
        info->m_AutoRun = false;
        SaveAppSettings(*info);
    }
    // An empty stored path must count as no path: the second start falls back to the games folder.
    // The edit comes after the first block, so the save there cannot overwrite it.
    Store(QStringLiteral("DefaultDownloadPath"), QString());
    {
        auto info = Start();
        EXPECT_FALSE(info->m_ShowiPhoneConnected);  // present, whatever it says
        EXPECT_TRUE(info->m_ShowJoysticMsg);
        EXPECT_TRUE(info->m_WasRun);
        EXPECT_FALSE(info->m_AutoRun);
        EXPECT_TRUE(info->m_ShowWelcome);
        EXPECT_EQ(info->m_DefaultDownloadPath, GamesFolder());
    }
    // Written whole and renamed: nothing else is left in the folder.
    EXPECT_EQ(QDir(nettest::DataHome() + QStringLiteral("/TAVI")).entryList(QDir::Files),
              QStringList{QStringLiteral("TAVI.dat")});
}

// Pins how stored text becomes a bool. For ShowWelcome "0", "FALSE" and the empty text mean false,
// "yes" and an absent key mean true; for AutoConnectDevice the empty text means true.
// ShowiPhoneConnected turns false even when "true" is stored, and an absent ShowJoysticMsg gives
// false.
TEST_F(AppOptionsTest, StoredTextsReadAsOptions) {
    struct Case {
        const char* key;
        const char* stored;  // nullptr: absent
        // A pointer to member lets one loop check a different option in each row.
        bool AppInfo::*member;
        bool expected;
    } cases[] = {
        {"ShowWelcome", "0", &AppInfo::m_ShowWelcome, false},
        {"ShowWelcome", "yes", &AppInfo::m_ShowWelcome, true},
        {"ShowWelcome", "FALSE", &AppInfo::m_ShowWelcome, false},
        {"ShowWelcome", "", &AppInfo::m_ShowWelcome, false},
        {"ShowWelcome", nullptr, &AppInfo::m_ShowWelcome, true},
        {"AutoConnectDevice", "", &AppInfo::m_AutoConnectDevice, true},
        {"AutoConnectDevice", "false", &AppInfo::m_AutoConnectDevice, false},
        {"ShowJoysticMsg", nullptr, &AppInfo::m_ShowJoysticMsg, false},
        {"ShowiPhoneConnected", "true", &AppInfo::m_ShowiPhoneConnected, false},
        {"DeviceConnected", "1", &AppInfo::m_DeviceConnected, true},
    };
    for (const Case& c : cases) {
        // The null test matters here: appending a null char pointer to a std::string is undefined
        // behaviour.
        SCOPED_TRACE(std::string(c.key) + "=" + (c.stored ? c.stored : "(absent)"));
        QFile::remove(SettingsFile());
        QDir().mkpath(nettest::DataHome() + QStringLiteral("/TAVI"));
        {
            // The file has to exist but hold no keys. Without it Start would treat the row as a
            // first run and write every default, and the rows with an absent key would test
            // nothing.
            QFile f(SettingsFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("\n");
        }
        if (c.stored) Store(QLatin1String(c.key), QLatin1String(c.stored));
        auto info = Start();
        EXPECT_EQ((*info).*(c.member), c.expected);
    }
}

// The stored play time as every reader takes it (the warning at start, the
// status report, the main window's warnings): one number rule.
TEST_F(AppOptionsTest, PlayTimeWarningAtStart) {
    // The warning becomes 2 from 300 minutes on: "299" gives 0, "300" gives 2. Text that is not
    // wholly a decimal number counts as 0, though spaces around it are accepted.
    struct Case {
        const char* playTime;  // as stored
        // Needs 64 bits: 5000000000 does not fit in 32 and must come back whole, while
        // 99999999999999999999 does not fit in 64 either and reads as 0.
        qint64 minutes;        // GetSettingNumber
        int warning;           // m_PlayTimeWarning after a start
    } cases[] = {
        {"300", 300, 2},
        {"299", 299, 0},
        {"1000", 1000, 2},
        {"", 0, 0},
        {"abc", 0, 0},
        {" 300 ", 300, 2},
        {"-5", -5, 0},
        {"5000000000", 5000000000LL, 2},
        {"99999999999999999999", 0, 0},
        {"0x12c", 0, 0},
        {"3,00", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playTime);
        QFile::remove(SettingsFile());
        {
            // The value is stored by one object and read by another, so the result has to pass
            // through the file and its escaping.
            AppInfo info(configDir.path());
            SetSettingValue(info, QStringLiteral("PlayTime"), QLatin1String(c.playTime));
        }
        auto info = Start();
        EXPECT_EQ(info->m_PlayTimeWarning, c.warning);
        EXPECT_EQ(GetSettingNumber(*info, QStringLiteral("PlayTime")), c.minutes);
    }
    // A hand-edited comma (a list to the settings class) reads as its text.
    QFile::remove(SettingsFile());
    QDir().mkpath(nettest::DataHome() + QStringLiteral("/TAVI"));
    {
        QFile f(SettingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written as raw bytes because QSettings would put quotes around a text with a comma.
        // Unquoted, 3,00 is parsed as the two items "3" and "00", which are joined again as "3,
        // 00" and so are no number.
        f.write("[General]\nPlayTime=3,00\n");
    }
    AppInfo info(configDir.path());
    EXPECT_EQ(GetSettingValue(info, QStringLiteral("PlayTime")), QStringLiteral("3, 00"));
    EXPECT_EQ(GetSettingNumber(info, QStringLiteral("PlayTime")), 0);
}

TEST_F(AppOptionsTest, SingleValues) {
    AppInfo info(configDir.path());
    // A missing file is written with the current members first.
    EXPECT_EQ(GetSettingValue(info, QStringLiteral("PlayRecordTime")), QString());
    // Reading a single value was enough to create the file.
    ASSERT_TRUE(QFile::exists(SettingsFile()));
    EXPECT_EQ(Raw(QStringLiteral("AutoRun")), QStringLiteral("true"));

    SetSettingValue(info, QStringLiteral("PlayRecordTime"), QStringLiteral("1700000000"));
    SetSettingValue(info, QStringLiteral("PlayTime"), QStringLiteral("42"));
    EXPECT_EQ(GetSettingValue(info, QStringLiteral("PlayRecordTime")), QStringLiteral("1700000000"));
    EXPECT_EQ(GetSettingValue(info, QStringLiteral("PlayTime")), QStringLiteral("42"));
    // Single values survive a save of the options.
    SaveAppSettings(info);
    EXPECT_EQ(GetSettingValue(info, QStringLiteral("PlayTime")), QStringLiteral("42"));

    // A folder that cannot be created: nothing is stored, nothing reported.
    info.m_SettingsFile = QStringLiteral("/proc/no-such-dir/TAVI.dat");
    SetSettingValue(info, QStringLiteral("PlayTime"), QStringLiteral("1"));
    EXPECT_EQ(GetSettingValue(info, QStringLiteral("PlayTime")), QString());
}

// An options file over 1 MiB is never read: it is moved aside under a name of
// its own, the defaults are used and written to a fresh file. A file that is
// not a regular file (a pipe would block the start) is not read either.
TEST_F(AppOptionsTest, OversizedOptionsFileIsSetAside) {
    // The limit is inclusive: a file of exactly 1048576 bytes is still read, one byte more is
    // refused.
    constexpr qint64 kLimit = 1024 * 1024;
    const QString folder = nettest::DataHome() + QStringLiteral("/TAVI");
    // Hidden files are listed too, so a file set aside under any matching name is counted.
    const auto asideFiles = [&] {
        return QDir(folder).entryList({QStringLiteral("TAVI.dat.too-large*")}, QDir::Files | QDir::Hidden,
                                      QDir::Name);
    };
    const auto removeAside = [&] {
        for (const QString& name : asideFiles()) QFile::remove(folder + QLatin1Char('/') + name);
    };
    // Options that differ from the defaults, padded to size bytes.
    const auto optionsOfSize = [](qint64 size) {
        // Each of these values changes a checked result: without the file ShowWelcome is true,
        // WasRun false and the warning 0.
        const QByteArray head = "[General]\nShowWelcome=false\nWasRun=true\nPlayTime=400\nPad=";
        // The one byte subtracted is the closing newline. For size 200 the head takes 57 bytes, so
        // 142 times x and the newline fill it up exactly.
        return head + QByteArray(size - head.size() - 1, 'x') + "\n";
    };
    // Each operation can be the first to touch the file after a start, so each must apply the
    // limit by itself.
    enum class Op { Start, Get, Set, Save };
    struct Case {
        const char* name;
        qint64 size;
        Op op;
        bool accepted;
    };
    const Case cases[] = {
        {"start, small", 200, Op::Start, true},
        {"start, one byte under", kLimit - 1, Op::Start, true},
        {"start, at the limit", kLimit, Op::Start, true},
        {"start, one byte over", kLimit + 1, Op::Start, false},
        {"start, far over", 16 * kLimit, Op::Start, false},
        {"GetSettingValue, over", kLimit + 1, Op::Get, false},
        {"SetSettingValue, over", kLimit + 1, Op::Set, false},
        {"SaveAppSettings, over", kLimit + 1, Op::Save, false},
    };
    QDir().mkpath(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files set aside by the previous row would break the exact counts of one and two below.
        removeAside();
        const QByteArray bytes = optionsOfSize(c.size);
        ASSERT_EQ(bytes.size(), c.size);
        {
            QFile f(SettingsFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(bytes), bytes.size());
        }
        // Starts before the operation so that its log message is caught.
        qttest::LogCapture capture(qttest::LogCapture::Echo::WhenVerbose);
        AppInfo info(configDir.path());
        switch (c.op) {
        case Op::Start:
            LoadAppSettings(info);
            if (c.accepted) {
                EXPECT_FALSE(info.m_ShowWelcome);
                EXPECT_TRUE(info.m_WasRun);
                // The stored PlayTime=400 is past the 300 minute mark.
                EXPECT_EQ(info.m_PlayTimeWarning, 2);
            } else {
                EXPECT_TRUE(info.m_ShowWelcome) << "defaults";
                EXPECT_FALSE(info.m_WasRun);
                EXPECT_EQ(info.m_PlayTimeWarning, 0);
                EXPECT_EQ(S(Raw(QStringLiteral("ShowWelcome"))), "true") << "defaults written";
            }
            break;
        case Op::Get: EXPECT_EQ(GetSettingValue(info, QStringLiteral("PlayTime")), QString()); break;
        case Op::Set:
            SetSettingValue(info, QStringLiteral("PlayTime"), QStringLiteral("5"));
            EXPECT_EQ(S(Raw(QStringLiteral("PlayTime"))), "5");
            break;
        case Op::Save:
            SaveAppSettings(info);
            // The oversized file said true; false shows that the save wrote the members and took
            // nothing over from the refused file.
            EXPECT_EQ(S(Raw(QStringLiteral("WasRun"))), "false");
            break;
        }
        capture.Stop();
        const QStringList aside = asideFiles();
        if (c.accepted) {
            EXPECT_TRUE(aside.isEmpty());
            QFile f(SettingsFile());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // Compares every byte, so even a harmless rewrite in another key order would fail.
            EXPECT_EQ(f.readAll(), bytes) << "read, not rewritten";
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder + QLatin1Char('/') + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes) << "kept for the user as it was";
        EXPECT_LT(QFileInfo(SettingsFile()).size(), 4096) << "a fresh options file";
        EXPECT_TRUE(capture.Holds(QStringLiteral("too large"))) << S(capture.Lines().join(QLatin1Char('\n')));

        // A second refusal keeps the first file set aside.
        {
            QFile f(SettingsFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // One byte longer than the first file, so the two can be told apart and an overwritten
            // first file would show in the last comparison.
            ASSERT_EQ(f.write(bytes + "\n"), bytes.size() + 1);
        }
        AppInfo again(configDir.path());
        LoadAppSettings(again);
        EXPECT_TRUE(again.m_ShowWelcome);
        const QStringList both = asideFiles();
        ASSERT_EQ(both.size(), 2);
        EXPECT_TRUE(both.contains(aside[0]));
        QFile first(folder + QLatin1Char('/') + aside[0]);
        ASSERT_TRUE(first.open(QIODevice::ReadOnly));
        EXPECT_EQ(first.readAll(), bytes);
    }
    removeAside();

    // A pipe in place of the file: never opened, the defaults are used.
    QFile::remove(SettingsFile());
    // Opening a pipe for reading blocks until a writer appears, so code that opened it would hang
    // here. The name must be free first, since mkfifo fails on an existing one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(SettingsFile()).constData(), 0600), 0);
    {
        AppInfo info(configDir.path());
        LoadAppSettings(info);
        EXPECT_TRUE(info.m_ShowWelcome);
        EXPECT_EQ(info.m_DefaultDownloadPath, GamesFolder());
        EXPECT_EQ(GetSettingValue(info, QStringLiteral("PlayTime")), QString());
        // Writing must not replace the pipe either; the check after this block looks for that.
        SetSettingValue(info, QStringLiteral("PlayTime"), QStringLiteral("5"));
        SaveAppSettings(info);
    }
    EXPECT_FALSE(QFileInfo(SettingsFile()).isFile()) << "left as it is";
    QFile::remove(SettingsFile());
    removeAside();
}

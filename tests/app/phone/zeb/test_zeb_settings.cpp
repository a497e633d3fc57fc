// The controller's ids are the options "ZebVendorId" and "ZebProductId" of
// the options file, read with the other options into AppInfo; the link
// reads them there at each detection pass.
#include "zebtest.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>

#include <QSettings>
#include <QTemporaryDir>

using namespace zebtest;

TEST(ZebSettings, TheIdsComeFromTheOptionsAndDetectionWaitsForThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppInfo* info = AppInfo::GetInstance();
    info->m_SettingsFile = dir.filePath("TAVI.dat");
    {
        QSettings s(info->m_SettingsFile, QSettings::IniFormat);
        s.setValue("WasRun", "1");
    }
    LoadAppSettings(*info);
    EXPECT_TRUE(info->m_ZebVendorId.isEmpty()) << "no default";
    EXPECT_TRUE(info->m_ZebProductId.isEmpty());

    platform::hid::ManualClock clock;
    platform::hid::FakeBackend hid(clock);
    platform::input::RecordingBackend input("");
    platform::hid::FakeController c;
    c.path = "ctl";
    c.vendor = kVid;
    c.product = kPid;
    hid.Plug(c);
    ZebEnvironment env;
    env.hid = &hid;
    env.clock = &clock;
    env.input = &input;
    env.ids = ZebIdsFromSettings(*info);
    zeb_proxy zeb(nullptr, nullptr, env);
    QSignalSpy changed(&zeb, &zeb_proxy::ZebDeviceChanged);

    zeb.DetectZebDevice();
    EXPECT_EQ(0, changed.count());
    EXPECT_TRUE(hid.Features().empty());

    {
        QSettings s(info->m_SettingsFile, QSettings::IniFormat);
        s.setValue("ZebVendorId", "1a2b");
        s.setValue("ZebProductId", "3C4D");
    }
    LoadAppSettings(*info);
    EXPECT_EQ("1a2b", info->m_ZebVendorId);
    EXPECT_EQ("3C4D", info->m_ZebProductId);
    zeb.DetectZebDevice();
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(QStringList{"Joystick0"}, changed.last().at(0).toStringList());

    // A malformed id keeps detection idle again (nothing is probed).
    hid.ClearFeatures();
    info->m_ZebProductId = "3C4";
    zeb.DetectZebDevice();
    EXPECT_TRUE(hid.Features().empty());
    AppInfo::ReleaseInstance();
}

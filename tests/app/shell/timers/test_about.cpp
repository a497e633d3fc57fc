// The about box: its version line, its language and partner line, and how
// the main window makes, shows and hides it.
#include "timerstest.h"

#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/about.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/tavimsgbox.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using timerstest::S;

// Each test drives the About dialog by direct calls and reads the result back from its widgets.
// The box takes its text from the shared AppInfo, so the first test writes settings there before
// building one. Showing the box blocks until it closes, so the later tests arm a callback first
// and let it press keys, click or hide the box from inside that run. The last two go through the
// main window's menu handlers, which decide whether a box is made at all.
TEST(AboutBox, VersionLines) {
    AppInfo* info = AppInfo::GetInstance();
    const QString language = info->GetConfigValue(QStringLiteral("Language"));
    struct Case {
        const char* lang;
        const char* oem;
        const char* mod;
        const char* line;
    };
    // Numbers above zero become letters and the rest add nothing. In the first row 2 gives B, OEM
    // 0 gives nothing and 28 gives AB, hence BAB. Negative, empty and non-numeric values leave the
    // bare version.
    const Case cases[] = {
        {"2", "0", "28", "V1.0.0.6091BAB"},
        {"0", "0", "0", "V1.0.0.6091"},
        {"-3", "", "x", "V1.0.0.6091"},
        {"26", "1", "002", "V1.0.0.6091AZAB"},
    };
    info->m_AppVersion = QStringLiteral("V1.0.0.6091");
    info->m_OEMCode = QStringLiteral("17");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        info->m_LangVersion = QLatin1String(c.lang);
        info->m_OEMVersion = QLatin1String(c.oem);
        info->m_ModVersion = QLatin1String(c.mod);
        EXPECT_EQ(About::VersionText(*AppInfo::GetInstance()),
                  QLatin1String(c.line) + QStringLiteral("\r\n") + language + QStringLiteral("_17"));
    }
    // The last row's values are still set, so the label has to show the AZAB line.
    About box(*AppInfo::GetInstance());
    EXPECT_EQ(box.TextLabel()->text(), About::VersionText(*AppInfo::GetInstance()));
    EXPECT_EQ(box.TextLabel()->geometry(), QRect(120, 60, 200, 30));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.CloseButton()->pos(), QPoint(box.width() - box.CloseButton()->width() - 10, 5));
}

TEST(AboutBox, EscapeAndCloseButtonEndIt) {
    About box(*AppInfo::GetInstance());
    qttest::WhenVisible(&box, [&] { QTest::keyClick(&box, Qt::Key_Escape); });
    box.ShowDialog();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.windowTitle(), QStringLiteral("TAVI"));
    qttest::WhenVisible(&box, [&] { box.CloseButton()->click(); });
    box.ShowDialog();
    EXPECT_FALSE(box.isVisible());
}

// The flags are set inside callbacks because On_MenuAbout returns only once the box is gone.
// Hiding the box is what ends that run, so both the update and the wizard handler must hide it for
// the test to go on.
TEST(AboutBox, MadeOnFirstUseHiddenByUpdateAndWizard) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    EXPECT_EQ(w.AboutDialog(), nullptr);
    bool shown = false;
    bool hiddenByUpdate = false;
    // From inside the modal run, the tray's Update hides it.
    qttest::When(
        &w, [&] { return w.AboutDialog() && w.AboutDialog()->isVisible(); },
        [&] {
            shown = true;
            w.On_MenuUpdate(false);
            hiddenByUpdate = !w.AboutDialog()->isVisible();
        });
    w.On_MenuAbout(false);
    ASSERT_TRUE(w.AboutDialog());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(hiddenByUpdate);

    About* made = w.AboutDialog();
    qttest::When(
        &w, [&] { return made->isVisible(); }, [&] { w.On_MenuWizard(true); });
    w.On_MenuAbout(false);
    EXPECT_EQ(w.AboutDialog(), made) << "made once";
    EXPECT_FALSE(made->isVisible());
    iPhoneProxy::GetInstance()->CloseWizard();

    // Nothing while the wizard is open.
    iPhoneProxy::GetInstance()->ShowWizardPage(true, 0, 0);
    // If the box did appear, the callback hides it, so the test fails instead of hanging in the
    // modal run. The 350 ms spin outlasts the 300 given to the watch.
    bool appeared = false;
    qttest::When(
        &w, [&] { return made->isVisible(); },
        [&] {
            appeared = true;
            made->hide();
        },
        300);
    w.On_MenuAbout(false);
    timerstest::Spin(350);
    EXPECT_FALSE(appeared);
    iPhoneProxy::GetInstance()->CloseWizard();
}

TEST(AboutBox, NothingWhileTheHomePageIsBusyAndNoSecondRun) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    // A waiting update offer keeps the home page busy: no about box, not even made.
    MsgBoxInfo busy;
    busy.sText = QStringLiteral("busy");
    busy.iStyle = MBS_OK;
    busy.iMode = MBM_MODELESS;
    busy.bQueue = false;
    // The modeless notice returns at once and stays up, which keeps the update offer waiting
    // behind it.
    TAVIMsgBox::GetInstance(false)->ShowMsg(busy);
    w.Home()->On_CallUpdateProgram(QStringLiteral("V1"), QStringLiteral("V2"));
    // The offer's timer is stopped so that its ticks happen only where the test calls them.
    w.Home()->findChild<QTimer*>(QStringLiteral("UpdateOfferTimer"))->stop();
    w.Home()->On_m_CheckUpdateTimer();
    ASSERT_TRUE(w.Home()->IsBusy());
    w.On_MenuAbout(false);
    EXPECT_EQ(w.AboutDialog(), nullptr);
    TAVIMsgBox::GetInstance(false)->hide();
    iPhoneProxy::GetInstance()->ShowWizardPage(true, 0, 0);
    w.Home()->On_m_CheckUpdateTimer();  // dropped: the page is free again
    iPhoneProxy::GetInstance()->CloseWizard();
    ASSERT_FALSE(w.Home()->IsBusy());

    // A second About while the box runs only raises it.
    int runs = 0;
    qttest::When(
        &w, [&] { return w.AboutDialog() && w.AboutDialog()->isVisible(); },
        [&] {
            ++runs;
            // This nested call must return with the box still up. If it started a run of its own,
            // the click below would not be reached.
            w.On_MenuAbout(false);
            EXPECT_TRUE(w.AboutDialog()->isVisible());
            w.AboutDialog()->CloseButton()->click();
        });
    w.On_MenuAbout(false);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(w.AboutDialog()->isVisible());
}

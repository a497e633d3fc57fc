// The desktop's side of the phone proxy's PhoneUi, on the real proxy, the
// program's message box and the set-up wizard, offscreen: the wizard as a
// person finds it, the two-player warning, the box's answers reaching the
// proxy once, a box that stays answerable while its parent changes, and
// the box taken while another box of the line shows.
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include "desktopui.h"
#include "phonetest.h"

using phonetest::FindWizard;
using phonetest::UseDesktopUi;

namespace {

class DesktopPhoneUiTest : public phonetest::ProxyFixture {
protected:
    void SetUp() override {
        ProxyFixture::SetUp();
        box = UseDesktopUi(proxy);
    }
    TAVIMsgBox* box = nullptr;
};

}  // namespace

// The wizard opens at the page asked for with the connection mode in its
// field, is found by its name, relays its end, and closes back to its start.
TEST_F(DesktopPhoneUiTest, WizardOpensAtThePageWithItsMode) {
    EXPECT_EQ(nullptr, FindWizard()) << "made on first use";
    struct Mode {
        int mode;
        const char* field;
    } modes[] = {{1, "1"}, {2, "2"}, {0, "0"}, {5, "0"}};
    for (const Mode& m : modes) {
        proxy->ShowWizardPage(true, WizardDlg::kSelectDevice, m.mode);
        WizardDlg* wizard = FindWizard();
        ASSERT_NE(nullptr, wizard);
        EXPECT_EQ(m.field, wizard->Field("ConnectManaul")) << m.mode;
        EXPECT_EQ(WizardDlg::kSelectDevice, wizard->CurrentId());
        EXPECT_TRUE(wizard->isVisible());
        EXPECT_TRUE(proxy->IsWizardVisible());
    }
    QSignalSpy finished(proxy, &iPhoneProxy::WizardFinished);
    FindWizard()->OnFinish();
    EXPECT_EQ(1, finished.count());
    EXPECT_FALSE(proxy->IsWizardVisible());

    proxy->ShowWizardPage(true, WizardDlg::kDevices, 0);
    proxy->CloseWizard();
    EXPECT_FALSE(FindWizard()->isVisible());
    EXPECT_EQ(WizardDlg::kInfo1, FindWizard()->CurrentId());
    // Lent to a window for a moment, and back on its own.
    QWidget window;
    proxy->SetWizardParent(&window);
    EXPECT_NE(nullptr, window.findChild<WizardDlg*>("WizardDlg"));
    proxy->SetWizardParent(nullptr);
    EXPECT_EQ(nullptr, window.findChild<WizardDlg*>("WizardDlg"));
    EXPECT_NE(nullptr, FindWizard());
}

TEST_F(DesktopPhoneUiTest, TwoBusyPlayersGetTheWarningInsteadOfTheWizard) {
    proxy->UpdateStatusByPlayer(ICS_CONNECTING, PLAYER_1P);
    proxy->UpdateStatusByPlayer(ICS_JOYSTICK_CONNECTED, PLAYER_2P);
    proxy->ShowWizardPage(true, 0, 0);
    EXPECT_EQ(nullptr, FindWizard());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(MBS_WARNING | MBS_OK, box->CurrentStyle());
    EXPECT_TRUE(box->TextLabel()->text().contains("Two Player are connected."));
}

// A UI handed over again replaces the one before: an answer to the box
// reaches the proxy once.
TEST_F(DesktopPhoneUiTest, AnswersReachTheProxyOnce) {
    UseDesktopUi(proxy);
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    MsgBoxInfo info;
    info.sText = QStringLiteral("Answer me");
    info.iStyle = MBS_WARNING | MBS_OK;
    info.iMode = 2;
    box->ShowMsg(info);
    box->m_pOK->click();
    // Every receiver hears the answer in the same emission.
    const QString answered = "iPhoneProxy::On_MsgBoxClicked , " + QString::number(MBR_OK);
    ASSERT_TRUE(phonetest::SpinUntil([&] { return log.Holds(answered); }));
    EXPECT_EQ(1, log.Matching(answered).size()) << log.Lines().join('\n').toStdString();
}

// A page that takes the proxy's boxes over (a game's dialog) while a modal
// box waits for its user: the box stays up and returns the user's answer.
TEST_F(DesktopPhoneUiTest, NewBoxParentLeavesAModalBoxToItsUser) {
    QWidget dialog;
    bool upAfterMove = false;
    qttest::WhenVisible(box, [&] {
        proxy->SetMsgBoxParent(&dialog);
        upAfterMove = box->isVisible();
        box->m_pOK->click();
    });
    MsgBoxInfo info;
    info.sText = QStringLiteral("Keep me");
    info.iStyle = MBS_WARNING | MBS_OK;
    info.iMode = 1;
    EXPECT_EQ(MBR_OK, box->ShowMsg(info));
    EXPECT_TRUE(upAfterMove);
}

// Another box of the line shows (the advertisement): the proxy finds the
// box taken and its loading notice is left out, not kept for later, so no
// "Loading..." comes up after the load it was for.
TEST_F(DesktopPhoneUiTest, AnotherBoxOfTheLineTakesTheBox) {
    QWidget window;
    tavi::ui::BoxLine line(&window);
    box->SetBoxLine(&line);
    box->SetTimings({.nextMsgIntervalMs = 20});
    tavi::phone::DesktopPhoneUi ui(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), *proxy, box);
    EXPECT_TRUE(ui.IsMsgBoxFree());
    QDialog other;
    line.Watch(&other);
    other.show();
    EXPECT_FALSE(ui.IsMsgBoxFree());
    for (bool modal : {true, false}) EXPECT_FALSE(ui.ShowLoadingNotice(modal)) << modal;
    EXPECT_EQ(0, box->QueuedCount());
    other.hide();
    phonetest::Spin(200);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(ui.IsMsgBoxFree());
    box->SetBoxLine(nullptr);
}

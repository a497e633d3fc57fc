// The program's boxes take turns above the real main window: a message box
// request made while the advertisement shows waits until it has gone; a
// box is the window's dialog only while the window is on the screen.
#include "timerstest.h"

#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/welcomemsgbox.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using timerstest::Box;
using timerstest::S;
using timerstest::WaitUntil;

namespace {

// The box's window has the keyboard focus.
bool HasFocus(QWidget* box) { return box->windowHandle() && QGuiApplication::focusWindow() == box->windowHandle(); }

bool DialogOf(QWidget* box, QWidget* window) {
    return box->windowHandle() && window->windowHandle() &&
           box->windowHandle()->transientParent() == window->windowHandle();
}

}  // namespace

TEST(BoxTurns, MessageBoxAboveTheWindowAndAfterTheAdvertisement) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    Box()->m_iNextMsgIntervalMs = 20;
    auto notice = [](const char* text) {
        MsgBoxInfo info;
        info.sText = QString::fromLatin1(text);
        info.iStyle = MBS_WARNING | MBS_OK;
        info.iMode = 2;
        info.bQueue = true;
        return info;
    };

    // The window's dialog while the window is on the screen; in the tray
    // the window is none (its dialogs would go with it).
    struct Case {
        const char* name;
        bool onScreen;
    };
    for (const Case& c : {Case{"window on the screen", true}, Case{"window in the tray", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.onScreen) w.On_ExitClicked();
        ASSERT_EQ(w.isVisible(), c.onScreen);
        ASSERT_EQ(Box()->ShowMsg(notice(c.name)), MBR_EXIT);
        ASSERT_TRUE(Box()->isVisible());
        ASSERT_TRUE(Box()->windowHandle());
        EXPECT_EQ(Box()->windowHandle()->type(), Qt::Dialog);
        EXPECT_EQ(DialogOf(Box(), &w), c.onScreen);
        EXPECT_TRUE(WaitUntil([] { return HasFocus(Box()); }));
        Box()->m_pOK->click();
        ASSERT_TRUE(WaitUntil([] { return !Box()->isVisible(); }));
    }

    // A notice asked for while the advertisement shows waits for it.
    w.On_MenuOpen(false);
    ASSERT_TRUE(w.isVisible());
    int whileAd = MBR_NONE;
    bool adDialogOfWindow = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* ad = qobject_cast<WelcomeMsgBox*>(top);
            if (!ad || !ad->isVisible()) continue;
            person.stop();
            adDialogOfWindow = DialogOf(ad, &w);
            whileAd = Box()->ShowMsg(notice("after the advertisement"));
            EXPECT_FALSE(Box()->isVisible());
            ad->CloseButton()->click();
        }
    });
    person.start(2);
    w.On_m_ShowNewsTimer();
    EXPECT_EQ(w.AdvertisementCount(), 1);
    EXPECT_EQ(whileAd, MBR_QUEUED);
    EXPECT_TRUE(adDialogOfWindow);
    ASSERT_TRUE(WaitUntil([] { return Box()->isVisible(); }));
    EXPECT_EQ(S(Box()->TextLabel()->text()), "after the advertisement");
    Box()->m_pOK->click();
    ASSERT_TRUE(WaitUntil([] { return !Box()->isVisible(); }));
}

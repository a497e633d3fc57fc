// Names from the catalogue and from phones in the home page's boxes and on
// its status line: shown as the text they are, never as markup, links or
// shortcuts.
#include "downloadtest.h"
#include "shown_text.h"
#include "tabhometest.h"

#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneproxy.h>

#include <QApplication>
#include <QFileDialog>

#include <functional>

#include <gtest/gtest.h>

using qttest::AsShown;
using qttest::HostileName;
using tabhometest::BoxTexts;
using tabhometest::S;

namespace {

class OutsideTextDownloads : public downloadtest::Downloads {};

// The box that a download's refusal or a bad package shows names the game
// as the catalogue spells it.
TEST_F(OutsideTextDownloads, GameNamesInTheDownloadBoxesStayText) {
    struct Case {
        const char* what;
        std::function<void()> run;
        QString shown;
    };
    const QString name = HostileName();
    const Case cases[] = {
        {"too little space",
         [&] {
             freeBytes = 1;
             home()->On_HTTPDNStart(tabhometest::Id(1), 1000, 2);
         },
         "Not Enough Free Disk Space for Downloading [" + name + "]."},
        {"a package without its program",
         [&] {
             GivePackage(2, {{"readme.txt", "no program"}});
             home()->On_ItemsLoaded();
         },
         "The package of [" + name + "] does not hold its program.\nno game.exe in the package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i : {1, 2}) Game(i)->GameName = name;
        boxes.texts.clear();
        c.run();
        ASSERT_TRUE(tabhometest::WaitUntil([&] { return boxes.texts.size() == 1; }, 20000));
        const qttest::ShownText shown = AsShown(boxes.texts.first());
        EXPECT_EQ(S(shown.plain), S(c.shown));
        EXPECT_TRUE(shown.links.isEmpty()) << S(boxes.texts.first());
        freeBytes = qint64(1) << 40;
    }
}

class OutsideText : public ::testing::Test {
protected:
    void SetUp() override {
        m_bDeviceConnected = AppInfo::GetInstance()->m_DeviceConnected;
        // Only the status line's own reactions are under test here.
        QObject::disconnect(iPhoneProxy::GetInstance(), &iPhoneProxy::StatusChangedEvent, home(), nullptr);
    }
    void TearDown() override {
        DeviceRecord* d = iPhoneProxy::GetInstance()->GetCurrentDevice();
        d->Reset();
        iPhoneProxy::GetInstance()->UpdateStatusByPlayer(ICS_DISCONNECTED, PLAYER_1P);
        AppInfo::GetInstance()->m_DeviceConnected = m_bDeviceConnected;
    }
    TabHome* home() const { return page.home.get(); }
    // Player 1 connected to a phone named name.
    void ConnectPhone(const QString& name) {
        iPhoneProxy* proxy = iPhoneProxy::GetInstance();
        DeviceRecord* d = proxy->GetCurrentDevice();
        d->dev_type = DEV_TYPE_IOS;
        d->name = name;
        d->address = QStringLiteral("127.0.0.1");
        proxy->UpdateStatusByPlayer(ICS_CONNECTED, PLAYER_1P);
    }

    tabhometest::HomePage page;

private:
    bool m_bDeviceConnected = false;
};

// A game whose program is missing asks for it by the catalogue's name.
TEST_F(OutsideText, GamePathBoxShowsTheGameNameAsText) {
    ConnectPhone(QStringLiteral("Phone A"));
    GameItem* g = home()->ItemSet().GetGameItem(tabhometest::Id(2));
    ASSERT_TRUE(g);
    g->GameName = HostileName();
    g->ExePath = QStringLiteral("/nowhere/");
    g->ExeName = QStringLiteral("gone.exe");
    g->DownloadStdLink.clear();
    BoxTexts boxes;
    // The file dialog that follows the box is cancelled.
    bool asked = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                asked = true;
                dialog->reject();
            }
        }
    });
    closer.start(10);
    GameItem copy = *g;
    home()->On_DetailAction(DT_Play, copy);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(asked);
    const qttest::ShownText shown = AsShown(boxes.texts.first());
    EXPECT_EQ(S(shown.plain), S("Game path is wrong, please specific the right EXE path of [" + HostileName() + "]"));
    EXPECT_TRUE(shown.links.isEmpty()) << S(boxes.texts.first());
}

// The status line is a button: a name's ampersands show as they are and
// make no shortcut.
TEST_F(OutsideText, StatusLineShowsPhoneAndGameNamesAsText) {
    const QString name = HostileName();
    struct Case {
        const char* what;
        std::function<void()> run;
        QString shown;
    };
    const Case cases[] = {
        {"connecting",
         [&] {
             iPhoneProxy::GetInstance()->GetCurrentDevice()->name = name;
             home()->On_StatusChanged(ICS_CONNECTING);
         },
         "Connecting to [" + name + "]...."},
        {"connected",
         [&] {
             iPhoneProxy::GetInstance()->GetCurrentDevice()->name = name;
             home()->On_StatusChanged(ICS_JOYSTICK_CONNECTED);
         },
         name + " - Connected"},
        {"disconnected",
         [&] { home()->On_StatusChanged(ICS_DISCONNECTED); },
         "Disconnect with [" + name + "]...."},
        {"a game updated",
         [&] {
             home()->ItemSet().GetGameItem(tabhometest::Id(3))->GameName = QStringLiteral("Tom & &Jerry");
             home()->On_DataChanged(2, tabhometest::Id(3));
         },
         "\"Tom & &Jerry\" updated."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        const QString text = home()->StatusLine()->text();
        EXPECT_EQ(S(qttest::ButtonShows(text)), S(c.shown)) << S(text);
        EXPECT_TRUE(qttest::ButtonShortcut(text).isEmpty()) << S(text);
        // The text kept for the status log is the one shown.
        EXPECT_EQ(S(home()->StatusText()), S(c.shown));
    }
}

}  // namespace

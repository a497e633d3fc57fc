// The main window driven as a user drives it, offscreen: the tray icon and
// its menu, the tab buttons, the frame buttons, the home page's requests,
// Exit, and the autostart entry behind "AutoStart".
#include "qt_programservices.h"
#include "shelltest.h"

#include "httpserver.h"
#include "qt_contrast.h"
#include "qt_findwindow.h"
#include "qt_testhome.h"
#include "qt_typing.h"

#include <tavi/catalogue/gamelistview.h>
#include <tavi/core/accountstatus.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/phone/pincodedlg.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/shell/startupshortcut.h>
#include <tavi/shell/tabhome.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/shell/ulexgame.h>
#include <tavi/ui/appmask.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/tavimsgbox02.h>
#include <tavi/ui/taviwebview.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

using shelltest::S;
using shelltest::Spin;
using shelltest::WaitUntil;

namespace {

QString AutostartFile() { return testhome::ConfigHome() + QStringLiteral("/autostart/TAVI.desktop"); }

// The update, download and account hosts of every case: the home page's
// catalogue and update checks start requests, which stay on loopback.
httpfixture::HttpServer& FakeHosts() {
    static httpfixture::HttpServer server;
    static const bool started = server.Start();
    EXPECT_TRUE(started);
    return server;
}

// No pairing, no device ever connected, not in auto mode.
void FreshStart() {
    qttest::ResetProgramState();
    AppInfo* info = AppInfo::GetInstance();
    const QString host = QString::fromStdString(FakeHosts().HostPort());
    info->m_UpdateServer = host;
    info->m_UpdateCheckServer = host;
    info->m_ServerHost = host;
    info->m_InterfaceHost = host;
    info->m_UpdateURL = QStringLiteral("http://") + host;
    info->m_AutoMode = false;
    info->m_DeviceConnected = false;
    info->m_AutoRun = true;
    QFile::remove(PairbookSetting::DefaultFilePath());
    QDir(testhome::ConfigHome() + QStringLiteral("/autostart")).removeRecursively();
    QFile::remove(testhome::ConfigHome() + QStringLiteral("/autostart"));
}

struct Window {
    AccountStatus status{*AppInfo::GetInstance()};
    ulexGame w{qttest::ServicesWith(status), nullptr, shelltest::QuietTimings()};
    Window() {
        w.Init();
        w.ShowMe();
        w.StartServices();
        Spin(20);
    }
};

// The widgets of root a person can see that show a one-line text: labels
// without word wrap and buttons; each with the width its text needs.
struct ShownText {
    QWidget* widget;
    QString text;
    int need;
};
QList<ShownText> OneLineTexts(QWidget* root) {
    QList<ShownText> out;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().trimmed().isEmpty()) continue;
        out.append({label, label->text(), label->sizeHint().width()});
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->isVisible() || button->text().trimmed().isEmpty()) continue;
        out.append({button, button->text(), button->fontMetrics().horizontalAdvance(button->text())});
    }
    return out;
}

// Buttons of root a person can see that write a text of their own (their
// text, or a caption label on them) whose picture carries a text as well:
// white caption pixels in the normal picture of their style sheet.
QStringList TextsShownTwice(QWidget* root) {
    static const QRegularExpression firstUrl(QStringLiteral("url\\(([^)]+)\\)"));
    QStringList out;
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->isVisible()) continue;
        QString own = button->text();
        for (QLabel* label : button->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().trimmed().isEmpty()) own = label->text();
        if (own.trimmed().isEmpty()) continue;
        const QRegularExpressionMatch m = firstUrl.match(button->styleSheet());
        if (!m.hasMatch()) continue;
        const QImage picture(m.captured(1));
        int white = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 235 && c.green() > 235 && c.blue() > 235) ++white;
            }
        if (white > 0) out << own + QStringLiteral(" on ") + QFileInfo(m.captured(1)).fileName();
    }
    return out;
}

// The topmost widget of the window at each of rect's corners (1 pixel in)
// and its centre is w or one of its children.
bool SeenWhole(QWidget* window, QWidget* w) {
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QPoint p : {r.center(), r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1),
                           r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1)}) {
        QWidget* top = window->childAt(p);
        if (top != w && !w->isAncestorOf(top)) {
            ADD_FAILURE() << S(w->metaObject()->className()) << " covered at (" << p.x() << ", " << p.y()
                          << ") by " << (top ? S(top->metaObject()->className()) : std::string("nothing"));
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(MainWindow, LayoutAndFirstStart) {
    FreshStart();
    const tavi::shell::MainWindowTimings defaults;
    EXPECT_EQ(defaults.statusMs, 60000);
    EXPECT_EQ(defaults.connectMs, 12000);
    const tavi::shell::MainWindowTimings quiet = shelltest::QuietTimings();
    AccountStatus status(*AppInfo::GetInstance());
    ulexGame w(qttest::ServicesWith(status), nullptr, quiet);
    EXPECT_TRUE(w.StatusTimer()->isActive());
    EXPECT_EQ(w.StatusTimer()->interval(), quiet.statusMs);
    w.Init();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(1019, 700)) << "the background picture's size";
    EXPECT_EQ(w.DragBar()->geometry(), QRect(5, 5, 1009, 106));
    EXPECT_EQ(w.Home()->pos(), QPoint(134, 111));
    EXPECT_EQ(w.TabButton(0)->geometry(), QRect(-5, 113, 170, 43));
    EXPECT_EQ(w.TabButton(5)->geometry(), QRect(-5, 343, 170, 43));
    EXPECT_EQ(w.CloseButton()->pos(), QPoint(1019 - w.CloseButton()->width() - 5, 5));
    EXPECT_EQ(w.MinButton()->pos(), QPoint(w.CloseButton()->x() - 5 - w.MinButton()->width(), 5));
    EXPECT_FALSE(w.Overlay()->isVisible());
    EXPECT_EQ(iPhoneProxy::GetInstance()->MainWindow(), w.Home());

    w.ShowMe();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("TAVI"));
    EXPECT_EQ(w.Home()->CurrentPage(), 3) << "no pairing: the Setting tab";
    QStringList entries;
    for (QAction* a : w.TrayMenu()->actions()) entries << a->text();
    EXPECT_EQ(entries,
              (QStringList{"AutoStart", "Open", "Update", "Connection Guide", "Wizard", "About", "Exit"}));
    EXPECT_TRUE(w.AutoStartAction()->isCheckable());
    EXPECT_TRUE(w.AutoStartAction()->isChecked());
    EXPECT_TRUE(QFileInfo::exists(AutostartFile())) << "first run with AutoRun: the entry is written";
    EXPECT_TRUE(w.ConnectTimer()->isActive());
    EXPECT_EQ(w.ConnectTimer()->interval(), quiet.connectMs);
    EXPECT_TRUE(w.NewsTimer()->isActive());

    EXPECT_FALSE(w.IsStartupFinished());
    AppInfo::GetInstance()->m_UpdateRootPath = QStringLiteral("/start/");
    w.StartServices();
    EXPECT_TRUE(w.IsStartupFinished());
    EXPECT_TRUE(iPhoneProxy::GetInstance()->IsSearchStarted());
    // The program's update check asks the update server for its list.
    EXPECT_TRUE(WaitUntil([] { return !FakeHosts().RequestsFor("/start/VersionLog.txt").empty(); }));
}

// The home page, as it is built, hands the phone proxy the widget its boxes
// belong over: the proxy's box is centred again.
TEST(MainWindow, HomePageHandsThePhoneItsBoxParent) {
    FreshStart();
    AccountStatus status(*AppInfo::GetInstance());
    ulexGame w(qttest::ServicesWith(status), nullptr, shelltest::QuietTimings());
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    ASSERT_NE(box, nullptr);
    box->move(0, 0);
    box->MoveToCenter();
    const QPoint centre = box->pos();
    ASSERT_NE(centre, QPoint(0, 0));
    box->move(0, 0);
    w.Init();
    EXPECT_EQ(box->pos(), centre);
}

// The web engine starts once the window has shown, after the showing and
// without a view: one blank page of the window's own on the shared profile.
TEST(MainWindow, StartsTheWebEngineAfterShowing) {
    FreshStart();
    AccountStatus status{*AppInfo::GetInstance()};
    ulexGame w{qttest::ServicesWith(status), nullptr, shelltest::QuietTimings()};
    w.Init();
    w.ShowMe();
    const char* kName = "WebEngineStart";
    EXPECT_EQ(w.findChild<QWebEnginePage*>(kName), nullptr) << "not inside the showing";
    ASSERT_TRUE(WaitUntil([&] { return w.findChild<QWebEnginePage*>(kName) != nullptr; }));
    QWebEnginePage* page = w.findChild<QWebEnginePage*>(kName);
    EXPECT_EQ(page->profile(), TaviWebProfile());
    EXPECT_TRUE(WaitUntil([&] { return page->url() == QUrl(QStringLiteral("about:blank")); }, 30000));
    EXPECT_EQ(w.findChild<QWebEngineView*>(), nullptr) << "no page's view made for it";
    Spin(20);
    EXPECT_EQ(w.findChildren<QWebEnginePage*>(kName).size(), 1);
}

TEST(MainWindow, TabsAskTheirPages) {
    FreshStart();
    Window win;
    const int pages[6] = {1, 2, 3, 5, 6, 7};
    for (int i : {5, 0, 3, 1, 4, 2}) {
        SCOPED_TRACE(i);
        QTest::mouseClick(win.w.TabButton(i), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return win.w.Home()->CurrentPage() == pages[i]; }, 3000));
        // The selected tab shows its own picture.
        EXPECT_TRUE(win.w.TabButton(i)->styleSheet().contains(QStringLiteral("btn_") +
                                                              QLatin1String(i == 0   ? "home"
                                                                            : i == 1 ? "myGames"
                                                                            : i == 2 ? "setting"
                                                                            : i == 3 ? "account"
                                                                            : i == 4 ? "download"
                                                                                     : "help") +
                                                              QStringLiteral(".png")));
        EXPECT_FALSE(win.w.TabButton(i)->styleSheet().contains(QStringLiteral("btn_bk_")));
    }
    // The home page's requests.
    struct Case {
        int code;
        int page;
    };
    for (const Case c : {Case{1, 1}, Case{6, 2}, Case{7, 3}, Case{8, 5}, Case{9, 6}, Case{5, 1}}) {
        emit win.w.Home()->TabEvent(c.code);
        EXPECT_TRUE(WaitUntil([&] { return win.w.Home()->CurrentPage() == c.page; }, 3000)) << c.code;
    }
    for (int code : {0, 15, -1, 2}) {
        win.w.On_TabEvents(code);
        EXPECT_EQ(win.w.Home()->CurrentPage(), 1) << code;
    }
}

// Each page as a person sees it at the main window's own size. Started
// with a paired device, the window opens on the game list: the menu bar's
// arrows show on both of its pages, in view and pressable, beside a game
// list and a back button in view. Then on every page: the title bar names
// the page, the left column's buttons lie under the home page (never over
// its edge), and its texts can be read.
TEST(MainWindow, PagesAsShown) {
    FreshStart();
    AppInfo::GetInstance()->m_DeviceConnected = true;  // counts as a pairing: the Home tab
    Window win;
    TabHome* home = win.w.Home();
    ASSERT_EQ(home->CurrentPage(), 1);
    // Every one-line text fits its place, every text label stands out from
    // what lies behind it, and no button's text is drawn on its picture too.
    auto ExpectTextsReadable = [&] {
        for (const ShownText& shown : OneLineTexts(&win.w))
            EXPECT_LE(shown.need, shown.widget->width())
                << S(shown.widget->metaObject()->className()) << " \"" << S(shown.text) << "\" is cut";
        for (QLabel* label : win.w.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->visibleRegion().isEmpty() ||
                label->text().trimmed().isEmpty() || !label->pixmap().isNull())
                continue;
            QColor ground;
            const double contrast = qttest::LabelTextContrast(&win.w, label, &ground);
            EXPECT_GE(contrast, 3.0) << "\"" << S(label->text()) << "\" against " << S(ground.name());
        }
        const QStringList twice = TextsShownTwice(&win.w);
        EXPECT_TRUE(twice.isEmpty()) << "a button's text drawn on its picture as well: "
                                     << S(twice.join("; "));
    };

    TabHomeMenu* menu = home->Menu();
    EXPECT_TRUE(SeenWhole(&win.w, home->BackButton()));
    ASSERT_TRUE(menu->RightArrow()->isVisible());
    EXPECT_TRUE(SeenWhole(&win.w, menu->RightArrow()));
    QTest::mouseClick(menu->RightArrow(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return menu->IsSecondPage(); }, 3000));
    ASSERT_TRUE(menu->LeftArrow()->isVisible());
    EXPECT_FALSE(menu->RightArrow()->isVisible());
    EXPECT_TRUE(SeenWhole(&win.w, menu->LeftArrow()));
    ExpectTextsReadable();
    // The game list's left edge, top to bottom.
    QWidget* list = home->ListView();
    for (int y = 1; y < list->height(); y += 20) {
        QWidget* top = win.w.childAt(list->mapTo(&win.w, QPoint(1, y)));
        EXPECT_TRUE(top == list || list->isAncestorOf(top))
            << "y " << y << ": " << (top ? S(top->metaObject()->className()) : std::string("nothing"));
    }
    QTest::mouseClick(menu->LeftArrow(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !menu->IsSecondPage(); }, 3000));
    EXPECT_TRUE(SeenWhole(&win.w, menu->RightArrow()));

    const struct {
        int tab;
        int page;
        const char* title;
    } tabs[] = {
        {1, 2, "titleBarTxt_upper_myGames.png"}, {2, 3, "titleBarTxt_upper_setting.png"},
        {3, 5, "titleBarTxt_upper_account.png"}, {4, 6, "titleBarTxt_upper_download.png"},
        {5, 7, "titleBarTxt_upper_help.png"},    {0, 1, "titleBarTxt_upper_home.png"},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.title);
        QTest::mouseClick(win.w.TabButton(t.tab), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return home->CurrentPage() == t.page; }, 3000));
        Spin(20);
        EXPECT_TRUE(home->TitleLabel()->isVisible());
        EXPECT_TRUE(home->TitleLabel()->styleSheet().contains(QLatin1String(t.title)))
            << S(home->TitleLabel()->styleSheet());
        EXPECT_TRUE(QFileInfo::exists(GetGameImagePath(QLatin1String(t.title))));
        // Nothing of the main window's own that overlaps the home page lies
        // over it (the overlay and the controller notice are hidden).
        const QObjectList& order = win.w.children();
        const qsizetype homeAt = order.indexOf(home);
        for (qsizetype i = homeAt + 1; i < order.size(); ++i) {
            auto* w = qobject_cast<QWidget*>(order[i]);
            if (!w || !w->isVisible() || w->isWindow()) continue;
            EXPECT_FALSE(w->geometry().intersects(home->geometry()))
                << S(w->metaObject()->className()) << " " << S(w->objectName()) << " over the home page";
        }
        ExpectTextsReadable();
    }
    AppInfo::GetInstance()->m_DeviceConnected = false;
}

TEST(MainWindow, HomePageRequestsOverlayWizardHelpNotice) {
    FreshStart();
    Window win;
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    win.w.On_TabEvents(3);
    EXPECT_TRUE(win.w.Overlay()->isVisible());
    win.w.On_TabEvents(4);
    EXPECT_FALSE(win.w.Overlay()->isVisible());

    win.w.On_TabEvents(12);
    WizardDlg* wizard = qttest::FindWindow<WizardDlg>(QStringLiteral("WizardDlg"));
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->CurrentId(), WizardDlg::kInfo1);
    EXPECT_EQ(wizard->Field(QStringLiteral("ConnectManaul")), QStringLiteral("0"));
    EXPECT_TRUE(proxy->IsWizardVisible());
    // While the wizard is open, a second request is not passed on.
    wizard->SetField(QStringLiteral("ConnectManaul"), QStringLiteral("kept"));
    win.w.On_TabEvents(13);
    EXPECT_EQ(wizard->CurrentId(), WizardDlg::kInfo1);
    EXPECT_EQ(wizard->Field(QStringLiteral("ConnectManaul")), QStringLiteral("kept"));
    proxy->CloseWizard();
    // Restarted at the device choice, in the remote mode.
    win.w.On_TabEvents(13);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->History(), (QList<int>{WizardDlg::kInfo1, WizardDlg::kSelectDevice}));
    EXPECT_EQ(wizard->Field(QStringLiteral("ConnectManaul")), QStringLiteral("2"));
    proxy->CloseWizard();
    win.w.GuideAction()->trigger();
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->CurrentId(), WizardDlg::kInfo1);
    EXPECT_EQ(wizard->Field(QStringLiteral("ConnectManaul")), QStringLiteral("0"));
    proxy->CloseWizard();

    shelltest::Recorder().m_Entries.clear();
    win.w.On_TabEvents(11);
    ASSERT_EQ(shelltest::Recorder().m_Entries.size(), 1);
    EXPECT_TRUE(
        shelltest::Recorder().m_Entries[0].url.toLocalFile().endsWith(QStringLiteral("/Q&A/index.htm")));

    // The user's update check that finds nothing newer says so.
    AppInfo::GetInstance()->m_UpdateRootPath = QStringLiteral("/asked/");
    FakeHosts().ServeText("/asked/VersionLog.txt", "APP=V0.0.0.1,V0.0.0.2\r\n");
    QString latest;
    qttest::WhenVisible(TAVIMsgBox::GetInstance(false), [&] {
        latest = TAVIMsgBox::GetInstance(false)->TextLabel()->text();
        TAVIMsgBox::GetInstance(false)->m_pOK->click();
    });
    win.w.On_TabEvents(10);
    EXPECT_EQ(win.w.Home()->StatusText(), QStringLiteral("Checking Update...."));
    ASSERT_TRUE(WaitUntil([&] { return !latest.isEmpty(); }, 20000));
    EXPECT_EQ(latest, QStringLiteral("Your software is the lastest version."));
    EXPECT_EQ(win.w.Home()->StatusText(), QStringLiteral("Check Finished."));

    AppInfo::GetInstance()->m_ShowJoysticMsg = true;
    win.w.On_TabEvents(14);
    EXPECT_TRUE(win.w.ControllerNotice()->isVisible());
    EXPECT_TRUE(win.w.ControllerNotice()->windowFlags() & Qt::WindowStaysOnTopHint);
    win.w.ControllerNotice()->hide();
    AppInfo::GetInstance()->m_ShowJoysticMsg = false;
    win.w.On_TabEvents(14);
    EXPECT_FALSE(win.w.ControllerNotice()->isVisible());
    AppInfo::GetInstance()->m_ShowJoysticMsg = true;
}

// The message box the window makes hands its links to the shell-open layer.
TEST(MainWindow, MessageBoxLinksOpenThroughTheShell) {
    FreshStart();
    Window win;
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    ASSERT_NE(box, nullptr);
    shelltest::Recorder().m_Entries.clear();
    emit box->TextLabel()->linkActivated(QStringLiteral("\\[%AppPath%]help/a.htm"));
    emit box->TextLabel()->linkActivated(QStringLiteral("file:///etc/passwd"));
    ASSERT_EQ(shelltest::Recorder().Urls().size(), 1);
    EXPECT_EQ(shelltest::Recorder().Urls()[0],
              QUrl::fromLocalFile(QFileInfo(GetProgramFolder()).canonicalFilePath() +
                                  QStringLiteral("/help/a.htm")));
}

TEST(MainWindow, CloseHidesWithTheBalloonOnce) {
    FreshStart();
    Window win;
    EXPECT_TRUE(win.w.TrayNoticePending());
    for (int i = 0; i < 2; ++i) {
        win.w.show();
        Spin(20);
        QTest::mouseClick(win.w.CloseButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return !win.w.isVisible(); }, 3000));
    }
    EXPECT_EQ(win.w.TrayNoticeCount(), 1);
    EXPECT_FALSE(win.w.TrayNoticePending());

    win.w.show();
    QTest::mouseClick(win.w.MinButton(), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return win.w.isMinimized(); }, 3000));
}

TEST(MainWindow, TrayClicks) {
    FreshStart();
    Window win;
    win.w.hide();
    emit win.w.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    emit win.w.TrayIcon()->activated(QSystemTrayIcon::MiddleClick);
    emit win.w.TrayIcon()->activated(QSystemTrayIcon::Context);
    Spin(20);
    EXPECT_FALSE(win.w.isVisible()) << "only a single click opens";
    emit win.w.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    Spin(20);
    EXPECT_TRUE(win.w.isVisible());
    EXPECT_EQ(win.w.size(), QSize(1019, 700)) << "the layout's own size";
    // Open on a minimised window restores it.
    win.w.showMinimized();
    win.w.hide();
    win.w.OpenAction()->trigger();
    EXPECT_TRUE(win.w.isVisible());
    EXPECT_FALSE(win.w.isMinimized());
    // Open on a visible window changes nothing.
    win.w.resize(800, 500);
    win.w.OpenAction()->trigger();
    EXPECT_EQ(win.w.size(), QSize(800, 500));
}

// Opened again from the tray, the window has the layout's size, so that
// every part shows as much as at the start (the bottom 100 pixels hold the
// controller picture and the page's connection tile).
TEST(MainWindow, OpenFromTheTrayKeepsTheWholeLayout) {
    struct Case {
        const char* name;
        bool autoMode;
        bool minimizedFirst;
        QSize sizeWhileHidden;  // empty: left as it was
    };
    const Case cases[] = {
        {"hidden with Close", false, false, QSize()},
        {"minimised, then hidden", false, true, QSize()},
        {"auto mode, first opening", true, false, QSize()},
        {"resized while hidden", false, false, QSize(1024, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshStart();
        AppInfo::GetInstance()->m_AutoMode = c.autoMode;
        Window win;
        const QSize layout = win.w.Background()->size();
        ASSERT_EQ(layout, QSize(1019, 700));
        ASSERT_EQ(win.w.size(), layout);
        // How much of each part shows at the start.
        const auto shownParts = [&] {
            QStringList parts;
            for (QWidget* child : win.w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (child->isWindow()) continue;
                const QRect r = child->geometry().intersected(win.w.rect());
                parts << QStringLiteral("%1 %2,%3 %4x%5")
                             .arg(QLatin1String(child->metaObject()->className()))
                             .arg(r.x())
                             .arg(r.y())
                             .arg(r.width())
                             .arg(r.height());
            }
            return S(parts.join(QLatin1Char('\n')));
        };
        const std::string atStart = shownParts();
        if (c.minimizedFirst) {
            win.w.showMinimized();
            Spin(20);
        }
        win.w.On_ExitClicked();
        if (c.sizeWhileHidden.isValid()) win.w.resize(c.sizeWhileHidden);
        ASSERT_FALSE(win.w.isVisible());
        win.w.OpenAction()->trigger();
        Spin(20);
        EXPECT_TRUE(win.w.isVisible());
        EXPECT_FALSE(win.w.isMinimized());
        EXPECT_EQ(win.w.width(), layout.width());
        EXPECT_EQ(win.w.height(), layout.height());
        EXPECT_EQ(shownParts(), atStart) << "no part cut off";
        EXPECT_EQ(win.w.Home()->geometry().intersected(win.w.rect()).bottom(), layout.height() - 1)
            << "the page reaches the window's bottom";
        AppInfo::GetInstance()->m_AutoMode = false;
    }
}

TEST(MainWindow, DragOnlyFromTheTopBar) {
    FreshStart();
    Window win;
    win.w.move(100, 100);
    const QPoint start = win.w.pos();
    // Pressed on the bar: the window follows the mouse.
    QTest::mousePress(win.w.DragBar(), Qt::LeftButton, {}, QPoint(50, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 70), win.w.mapToGlobal(QPointF(90, 70)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&win.w, &move);
    QTest::mouseRelease(win.w.DragBar(), Qt::LeftButton, {}, QPoint(90, 70));
    EXPECT_NE(win.w.pos(), start);
    // Pressed elsewhere: it stays.
    const QPoint moved = win.w.pos();
    QTest::mousePress(&win.w, Qt::LeftButton, {}, QPoint(500, 600));
    QMouseEvent move2(QEvent::MouseMove, QPointF(560, 650), win.w.mapToGlobal(QPointF(560, 650)),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&win.w, &move2);
    QTest::mouseRelease(&win.w, Qt::LeftButton, {}, QPoint(560, 650));
    EXPECT_EQ(win.w.pos(), moved);
}

TEST(MainWindow, ExitEndsTheLoopWithZero) {
    FreshStart();
    Window win;
    PairbookSetting::GetInstance();
    QTimer::singleShot(0, win.w.ExitAction(), [&] { win.w.ExitAction()->trigger(); });
    EXPECT_EQ(QApplication::exec(), 0);
    // The home page's request to end goes the same way.
    QTimer::singleShot(0, win.w.Home(), [&] { emit win.w.Home()->TAVIExit(true); });
    EXPECT_EQ(QApplication::exec(), 0);
}

namespace {

// The player's current device is a phone refused its PIN, stored paired.
void PhoneAwaitingItsPin(iPhoneProxy* proxy, int player = PLAYER_1P) {
    const bool first = player != PLAYER_2P;
    DeviceRecord* current = first ? proxy->GetCurrentDevice() : proxy->GetCurrentDevice_2P();
    current->name = first ? QStringLiteral("Phone A") : QStringLiteral("Phone B");
    current->address = QStringLiteral("127.0.0.9");
    current->port = 9;
    current->dev_type = first ? DEV_TYPE_IOS : DEV_TYPE_ANDROID;
    PairbookSetting::GetInstance()->SetPin(current->name, 5, false);
}

struct FreshStarted {
    FreshStarted() { FreshStart(); }
};

// A fresh start's main window, with player 1's PIN prompt on its phone
// page and the prompt's answers.
struct PinPromptWindow : FreshStarted {
    Window win;
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    iPhoneSetting* page = win.w.Home()->SettingPage();
    PinCodeDlg* prompt = page->PinDialog(PLAYER_1P);
    QSignalSpy answers{prompt, &QDialog::finished};
};

// A click on w as the platform delivers it, so modality and focus apply.
void ClickOn(QWidget* w) {
    QWidget* top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
}

}  // namespace

// Exit from the tray while the phone page's PIN prompt is open: the prompt
// closes as its Cancel closes it (player 1 lets the phone go, the pairing
// is removed) and the program runs on; a second Exit ends it.
TEST(MainWindow, ExitClosesThePinPromptAndASecondExitEnds) {
    FreshStart();
    Window win;
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    PhoneAwaitingItsPin(proxy);
    QPointer<PairbookSetting> book = PairbookSetting::GetInstance();
    iPhoneSetting* page = win.w.Home()->SettingPage();
    PinCodeDlg* prompt = page->PinDialog(PLAYER_1P);
    QSignalSpy answers(prompt, &QDialog::finished);
    struct AfterFirst {
        bool seen = false, promptShown = true, letGo = false, unpaired = false, storeKept = false;
    } after;
    QElapsedTimer secondExit;
    QTimer ends;  // a program that does not end is ended here, as the failure it is
    ends.setSingleShot(true);
    QObject::connect(&ends, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    qttest::WhenVisible(prompt, [&] {
        win.w.ExitAction()->trigger();
        // From the event loop, once the prompt's run has returned and
        // handled its answer.
        qttest::When(win.w.Home(), [&] { return !page->IsPinPromptActive(); }, [&] {
            after.seen = true;
            after.promptShown = prompt->isVisible();
            after.letGo = proxy->GetCurrentDevice()->IsNull();
            after.storeKept = !book.isNull();
            after.unpaired = book && !book->FindPin(QStringLiteral("Phone A"));
            secondExit.start();
            ends.start(15000);
            win.w.ExitAction()->trigger();
        });
    });
    QTimer::singleShot(0, win.w.Home(), [&] { page->On_PinErrorEvent(); });
    QTimer never;  // the prompt never came
    never.setSingleShot(true);
    QObject::connect(&never, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    never.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_TRUE(after.seen) << "the first Exit ended the program";
    EXPECT_FALSE(after.promptShown);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).at(0).toInt(), PinCodeDlg::kResultCancel);
    EXPECT_TRUE(after.letGo) << "player 1 still holds the phone";
    EXPECT_TRUE(after.unpaired) << "the pairing is kept";
    EXPECT_TRUE(after.storeKept) << "the first Exit went on to the end";
    EXPECT_LT(secondExit.elapsed(), 15000);
    EXPECT_TRUE(book.isNull()) << "the second Exit released the paired-device store";
}

// While the PIN prompt runs, only the main window is blocked: another
// window of the program (as the tray icon's is on X11) still takes a click,
// the main window takes none, and the prompt answers as before: Cancel -2,
// OK with a PIN 1, the page's close at Exit -2, Escape 0. The clicks go to
// the windows, as the platform delivers them, so modality applies.
TEST(MainWindow, ThePinPromptBlocksOnlyTheMainWindow) {
    PinPromptWindow t;
    auto& [win, proxy, page, prompt, answers] = t;
    QPushButton other(QStringLiteral("another window"));
    other.resize(120, 40);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QSignalSpy otherClicked(&other, &QPushButton::clicked);
    // Without a prompt a click on the main window's Help tab goes through.
    ClickOn(win.w.TabButton(5));
    ASSERT_TRUE(WaitUntil([&] { return win.w.Home()->CurrentPage() == 7; }, 3000));

    struct Case {
        const char* what;
        std::function<void()> answer;
        int result;
    } cases[] = {
        {"Cancel", [&] { ClickOn(prompt->CancelButton()); }, PinCodeDlg::kResultCancel},
        {"Exit's close", [&] { page->ClosePinPrompt(); }, PinCodeDlg::kResultCancel},
        {"Escape", [&] { QTest::keyClick(prompt->windowHandle(), Qt::Key_Escape); }, 0},
        {"OK", [&] {
             prompt->PinField()->setText(QStringLiteral("4321"));
             ClickOn(prompt->OKButton());
         },
         PinCodeDlg::kResultOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhoneAwaitingItsPin(proxy);
        answers.clear();
        otherClicked.clear();
        bool mainBlocked = false;
        qttest::WhenVisible(prompt, [&] {
            ClickOn(&other);
            ClickOn(win.w.TabButton(0));  // Home
            Spin(50);
            mainBlocked = win.w.Home()->CurrentPage() == 7;
            c.answer();
        });
        page->On_PinErrorEvent();
        EXPECT_EQ(otherClicked.size(), 1) << "the other window took no click";
        EXPECT_TRUE(mainBlocked) << "the main window took the click";
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.at(0).at(0).toInt(), c.result);
        EXPECT_FALSE(prompt->isVisible());
    }
    EXPECT_EQ(prompt->GetPinCode(), 4321u);
    EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
    EXPECT_EQ(prompt->parent(), nullptr);
}

// While a PIN prompt runs, the main window taking the focus (its
// activation, as a window manager gives it on a click, or the tray's Open
// showing it) hands the focus back: the prompt opened last is the active
// window again, its field keeps its text and takes what is typed next. A
// box shown after the prompt keeps the focus.
TEST(MainWindow, ThePinPromptTakesTheFocusBackFromTheMainWindow) {
    FreshStart();
    Window win;
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    iPhoneSetting* page = win.w.Home()->SettingPage();
    PinCodeDlg* first = page->PinDialog(PLAYER_1P);
    PinCodeDlg* second = page->PinDialog(PLAYER_2P);
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    ASSERT_NE(box, nullptr);
    auto activate = [&] { win.w.activateWindow(); };
    auto openFromTray = [&] { win.w.OpenAction()->trigger(); };

    struct Case {
        const char* what;
        bool hidden, bothPrompts, boxAfter;
        std::function<void()> takeFocus;
        QWidget* keeps;  // the active window afterwards
        PinCodeDlg* typedInto;
    } cases[] = {
        {"activation", false, false, false, activate, first, first},
        {"the tray's Open", true, false, false, openFromTray, first, first},
        {"both players' prompts", false, true, false, activate, second, second},
        {"a box after the prompt", false, false, true, activate, box, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hidden) win.w.hide();
        PhoneAwaitingItsPin(proxy);
        PhoneAwaitingItsPin(proxy, PLAYER_2P);
        first->PinField()->setText(QStringLiteral("12"));
        second->PinField()->setText(QStringLiteral("34"));
        QWidget* active = nullptr;
        bool mainTookIt = false;
        struct Field {
            PinCodeDlg* prompt;
            QString before, after;
            bool selected = false;
        } fields[] = {{first, {}, {}}, {second, {}, {}}};
        // Run in the prompt opened last, once it shows.
        auto check = [&] {
            if (c.boxAfter) {
                box->ShowMsg(tavi::ui::MsgBoxRequest(QStringLiteral("after"), MBS_WARNING | MBS_OK).Modeless());
                WaitUntil([&] { return QApplication::activeWindow() == box; }, 5000);
            }
            QWindow* mainWindow = win.w.windowHandle();
            QMetaObject::Connection seen = QObject::connect(
                qApp, &QGuiApplication::focusWindowChanged, &win.w,
                [&, mainWindow](QWindow* w) { mainTookIt = mainTookIt || w == mainWindow; });
            c.takeFocus();
            WaitUntil([&] { return mainTookIt; }, 5000);
            // Given back, or kept (the failure) until the wait ends.
            WaitUntil([&] { return QGuiApplication::focusWindow() != mainWindow; }, 3000);
            Spin(50);
            QObject::disconnect(seen);
            active = QApplication::activeWindow();
            for (Field& f : fields) {
                f.before = f.prompt->PinField()->text();
                f.selected = f.prompt->PinField()->hasSelectedText();
            }
            if (QWindow* focused = QGuiApplication::focusWindow()) QTest::keyClick(focused, Qt::Key_7);
            for (Field& f : fields) f.after = f.prompt->PinField()->text();
            if (box->isVisible()) box->hide();
            if (c.bothPrompts) second->CancelPrompt();
            first->CancelPrompt();
        };
        qttest::WhenVisible(first, [&] {
            if (!c.bothPrompts) return check();
            qttest::WhenVisible(second, check);
            page->On_PinErrorEvent_2P();
        });
        page->On_PinErrorEvent();
        EXPECT_TRUE(mainTookIt) << "the main window never had the focus";
        EXPECT_EQ(active, c.keeps) << (active ? S(active->metaObject()->className()) : std::string("none"));
        EXPECT_EQ(S(fields[0].before), "12");
        EXPECT_EQ(S(fields[1].before), "34");
        for (const Field& f : fields) {
            // A text shown selected is typed over, as in any field.
            const QString typed = f.selected ? QStringLiteral("7") : f.before + QLatin1Char('7');
            EXPECT_EQ(S(f.after), S(f.prompt == c.typedInto ? typed : f.before));
        }
        EXPECT_FALSE(first->isVisible());
        EXPECT_FALSE(second->isVisible());
    }
}

// The prompt keeps the PIN typed last; a click in its field puts the caret
// after it, nothing selected. The main window taking the focus then hands
// it back ready for the PIN: the kept text selected, so what is typed next
// replaces it and Return sends it; Return alone still sends the kept PIN.
TEST(MainWindow, ThePinPromptTakesTheFocusBackWithItsPinSelected) {
    PinPromptWindow t;
    auto& [win, proxy, page, prompt, answers] = t;
    QWindow* mainWindow = win.w.windowHandle();
    struct Case {
        const char* what;
        const char* typed;
        const char* pin;  // sent
    } cases[] = {{"typed over", "4321", "4321"}, {"Return alone", "", "1234"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhoneAwaitingItsPin(proxy);
        prompt->PinField()->setText(QStringLiteral("1234"));
        answers.clear();
        bool caretOnly = false, mainTookIt = false, typed = false;
        qttest::WhenVisible(prompt, [&] {
            WaitUntil([&] { return prompt->isActiveWindow(); });
            ClickOn(prompt->PinField());
            caretOnly = !prompt->PinField()->hasSelectedText();
            QMetaObject::Connection seen = QObject::connect(
                qApp, &QGuiApplication::focusWindowChanged, &win.w,
                [&](QWindow* w) { mainTookIt = mainTookIt || w == mainWindow; });
            win.w.activateWindow();
            WaitUntil([&] { return mainTookIt; });
            WaitUntil([&] { return QGuiApplication::focusWindow() != mainWindow; });
            QObject::disconnect(seen);
            typed = qttest::TypeOnFocus(QString::fromLatin1(c.typed)) && qttest::PressOnFocus(Qt::Key_Return);
            if (prompt->isVisible()) prompt->CancelPrompt();  // the keys went elsewhere
        });
        page->On_PinErrorEvent();
        EXPECT_TRUE(caretOnly) << "the click left the text selected";
        EXPECT_TRUE(mainTookIt) << "the main window never had the focus";
        EXPECT_TRUE(typed) << "no window has the focus";
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.at(0).at(0).toInt(), PinCodeDlg::kResultOK);
        EXPECT_EQ(S(prompt->PinField()->text()), c.pin);
        EXPECT_EQ(prompt->GetPinCode(), QString::fromLatin1(c.pin).toUInt());
    }
}

TEST(MainWindow, AutoModeHidesAndOpenStartsTheAdvertisement) {
    FreshStart();
    AppInfo::GetInstance()->m_AutoMode = true;
    Window win;
    EXPECT_FALSE(win.w.isVisible());
    EXPECT_FALSE(win.w.NewsTimer()->isActive());
    win.w.OpenAction()->trigger();
    EXPECT_TRUE(win.w.isVisible());
    AppInfo::GetInstance()->m_AutoMode = false;
}

// ---- Autostart entry ------------------------------------------------------------

TEST(Shortcut, EntryText) {
    const QString text = StartupShortcut::DesktopEntryText(
        QStringLiteral("/opt/my \"T$`\\avi\"/Tavi%"), QStringLiteral("automode=true"),
        QStringLiteral("/opt/my dir"), QStringLiteral("TAVI"));
    EXPECT_EQ(S(text),
              "[Desktop Entry]\nType=Application\nName=TAVI\nComment=TAVI\n"
              "Exec=\"/opt/my \\\\\"T\\\\$\\\\`\\\\\\\\avi\\\\\"/Tavi%%\" automode=true\n"
              "Path=/opt/my dir\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(Shortcut, FirstRunTogglesAndAPlainFileInTheWay) {
    FreshStart();
    Window win;
    const QString link = AutostartFile();
    QFile f(link);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() +
                              QStringLiteral("\" automode=true\n")))
        << S(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Path=") + GetProgramFolder() + QStringLiteral("\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Name=TAVI\n")));

    const QString options = AppInfo::GetInstance()->m_SettingsFile;
    win.w.AutoStartAction()->trigger();  // off
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_FALSE(AppInfo::GetInstance()->m_AutoRun);
    EXPECT_FALSE(win.w.AutoStartAction()->isChecked());
    EXPECT_EQ(QSettings(options, QSettings::IniFormat).value(QStringLiteral("AutoRun")).toString(),
              QStringLiteral("false"));
    win.w.AutoStartAction()->trigger();  // on again
    EXPECT_TRUE(QFileInfo::exists(link));
    EXPECT_TRUE(AppInfo::GetInstance()->m_AutoRun);
    EXPECT_TRUE(win.w.AutoStartAction()->isChecked());

    // The autostart folder is a plain file: nothing can be written.
    win.w.AutoStartAction()->trigger();  // off
    const QString folder = testhome::ConfigHome() + QStringLiteral("/autostart");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    win.w.AutoStartAction()->trigger();
    EXPECT_FALSE(AppInfo::GetInstance()->m_AutoRun);
    EXPECT_FALSE(win.w.AutoStartAction()->isChecked());
    EXPECT_TRUE(QFileInfo(folder).isFile());
    QFile::remove(folder);
    AppInfo::GetInstance()->m_AutoRun = true;
    SaveAppSettings(*AppInfo::GetInstance());
}

TEST(Shortcut, StartLeavesTheEntryAloneOnceADeviceWasPaired) {
    FreshStart();
    {
        Window first;  // writes the entry
    }
    ASSERT_TRUE(QFile::remove(AutostartFile()));  // removed by hand
    {
        Window again;  // no pairing yet: written again
        EXPECT_TRUE(QFileInfo::exists(AutostartFile()));
    }
    ASSERT_TRUE(QFile::remove(AutostartFile()));
    PairbookSetting::ReleaseInstance();
    PairbookSetting* book = PairbookSetting::GetInstance();
    book->LoadSetting(PairbookSetting::DefaultFilePath());
    ASSERT_EQ(book->SetPin(QStringLiteral("phone"), 1234, true), 0);
    {
        Window paired;
        EXPECT_FALSE(QFileInfo::exists(AutostartFile()));
        EXPECT_EQ(paired.w.Home()->CurrentPage(), 1) << "a pairing: the Home tab";
        EXPECT_TRUE(paired.w.AutoStartAction()->isChecked()) << "the mark shows AutoRun";
    }
    PairbookSetting::ReleaseInstance();
    QFile::remove(PairbookSetting::DefaultFilePath());
}

TEST(MainWindow, CheckNewGamesAsksForTheHomeList) {
    FreshStart();
    Window win;
    // The fake has no Home list: with an empty catalogue the first failure
    // shows the modal internet box, which the user answers.
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    ASSERT_NE(box, nullptr);
    shelltest::WhenVisible(box, [box] { box->m_pOK->click(); });
    win.w.setLanguage(QStringLiteral("enu"));
    FakeHosts().ClearRequests();
    win.w.CheckNewGames();
    EXPECT_EQ(win.w.Home()->StatusText(), QStringLiteral("Checking for new games."));
    ASSERT_TRUE(WaitUntil([&] {
        for (const httpfixture::Request& r : FakeHosts().Requests())
            if (r.path.find("/Home_") != std::string::npos) return true;
        return false;
    }));
}

TEST(MainWindow, MenuPageTwoOpensTheToolsList) {
    FreshStart();
    AppInfo::GetInstance()->m_DeviceConnected = true;  // counts as a pairing: the Home tab
    const int menuPage = AppInfo::GetInstance()->m_MenuPage;
    for (int page : {1, 2}) {
        AppInfo::GetInstance()->m_MenuPage = page;
        Window win;
        EXPECT_EQ(win.w.Home()->CurrentPage(), 1);
        EXPECT_EQ(win.w.Home()->ListKind() == 6, page == 2) << page;
        EXPECT_EQ(win.w.Home()->LastMenu(1), page == 2 ? 7 : 8) << page;
    }
    AppInfo::GetInstance()->m_MenuPage = menuPage;
    AppInfo::GetInstance()->m_DeviceConnected = false;
}

// The program's boxes take turns above the real main window: at start the
// welcome box, the advertisement and the update offer (against the
// loopback update server) come one at a time and in that order, each the
// main window's dialog and active; a message box request made while the
// advertisement or the help page's welcome box shows waits until it has
// gone; a box is the window's dialog only while the window is on the screen.
#include "qt_programservices.h"
#include "timerstest.h"

#include "fakeweb/update_server.h"
#include "httpserver.h"
#include "update_options.h"

#include <tavi/phone/iphonehelp.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/welcomemsgbox.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using timerstest::Box;
using timerstest::S;
using timerstest::WaitUntil;

namespace {

bool IsBox(QWidget* w) { return qobject_cast<WelcomeMsgBox*>(w) || qobject_cast<TAVIMsgBox*>(w); }

QString KindOf(QWidget* box) {
    if (auto* page = qobject_cast<WelcomeMsgBox*>(box))
        return page->CheckBox()->isVisibleTo(page) ? QStringLiteral("welcome")
                                                   : QStringLiteral("advertisement");
    const QString text = static_cast<TAVIMsgBox*>(box)->TextLabel()->text();
    return text.contains(QStringLiteral("update package")) ? QStringLiteral("update offer") : text;
}

// The box's window has the keyboard focus.
bool HasFocus(QWidget* box) {
    return box->windowHandle() && QGuiApplication::focusWindow() == box->windowHandle();
}

bool DialogOf(QWidget* box, QWidget* window) {
    return box->windowHandle() && window->windowHandle() &&
           box->windowHandle()->transientParent() == window->windowHandle();
}

// A person at the screen: looks every few milliseconds (inside the boxes'
// modal runs too), notes each box that comes, whether it is the main
// window's dialog and has the focus, and the most boxes seen at once; and
// answers each box a little while after it came (OK, or the page's close
// button).
class Person : public QObject {
public:
    struct Seen {
        QString kind;
        bool dialogOfWindow = false;
        bool active = false;
    };

    explicit Person(QWidget* window) : m_Window(window) {
        connect(&m_Timer, &QTimer::timeout, this, &Person::Look);
        m_Timer.start(2);
    }

    QList<Seen> seen;
    int mostAtOnce = 0;
    int answered = 0;
    bool SeesNone() const { return m_Current.isNull(); }

private:
    void Look() {
        QList<QWidget*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (IsBox(top) && top->isVisible()) shown << top;
        mostAtOnce = std::max(mostAtOnce, static_cast<int>(shown.size()));
        if (shown.isEmpty()) {
            m_Current = nullptr;
            return;
        }
        QWidget* box = shown.first();
        const QString kind = KindOf(box);
        if (box != m_Current || kind != m_sKind) {
            m_Current = box;
            m_sKind = kind;
            m_iLooks = 0;
            m_bAnswered = false;
            seen.append({kind});
        }
        if (m_bAnswered || ++m_iLooks < 10) return;
        seen.last().dialogOfWindow = DialogOf(box, m_Window);
        seen.last().active = HasFocus(box);
        m_bAnswered = true;
        ++answered;
        if (auto* page = qobject_cast<WelcomeMsgBox*>(box))
            page->CloseButton()->click();
        else
            static_cast<TAVIMsgBox*>(box)->m_pOK->click();
    }

    QWidget* m_Window;
    QTimer m_Timer;
    QPointer<QWidget> m_Current;
    QString m_sKind;
    int m_iLooks = 0;
    bool m_bAnswered = false;
};

}  // namespace

TEST(BoxTurns, StartBoxesComeOneAtATimeInOrderAboveTheWindow) {
    timerstest::FreshStart();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    httpfixture::HttpServer server;
    ASSERT_TRUE(server.Start());
    fakeweb::UpdateServer updates(server, S(work.path()), "/patch/");
    updates.SetVersionList({"APP=V1.0.0.6000,V1.0.0.7000"});
    AppInfo* info = AppInfo::GetInstance();
    updatetest::PointAtUpdateServer(*info, server, work.path());
    info->m_ShowWelcome = true;

    // The update offer is due well before the advertisement (1 s after the
    // check's answer against 1.5 s after the window shows); the
    // advertisement joined the line first, so it comes first.
    tavi::shell::MainWindowTimings timings = timerstest::QuietTimings();
    timings.newsMs = 1500;
    {
        AccountStatus status(*AppInfo::GetInstance());
        ulexGame w(qttest::ServicesWith(status), nullptr, timings);
        Person person(&w);
        // The start as main runs it.
        w.Init();
        w.ShowWelcome();
        w.ShowMe();
        w.StartServices();
        ASSERT_TRUE(WaitUntil([&] { return person.answered == 3 && person.SeesNone(); }, 30000))
            << person.answered;

        ASSERT_EQ(person.seen.size(), 3);
        EXPECT_EQ(S(person.seen[0].kind), "welcome");
        EXPECT_EQ(S(person.seen[1].kind), "advertisement");
        EXPECT_EQ(S(person.seen[2].kind), "update offer");
        EXPECT_EQ(person.mostAtOnce, 1);
        // The welcome box comes before the window is on the screen.
        EXPECT_TRUE(person.seen[0].active);
        for (int i : {1, 2}) {
            EXPECT_TRUE(person.seen[i].dialogOfWindow) << S(person.seen[i].kind);
            EXPECT_TRUE(person.seen[i].active) << S(person.seen[i].kind);
        }
        // The offer was answered: the updater was started.
        EXPECT_EQ(timerstest::Recorder().m_Entries.size(), 1);
    }
    info->m_ShowWelcome = false;
}

TEST(BoxTurns, MessageBoxAboveTheWindowAndAfterTheAdvertisement) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    Box()->SetTimings({.nextMsgIntervalMs = 20});
    auto notice = [](const char* text) {
        MsgBoxInfo info;
        info.sText = QString::fromLatin1(text);
        info.iStyle = MBS_WARNING | MBS_OK;
        info.iMode = MBM_MODELESS;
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
    int ads = 0;
    bool adDialogOfWindow = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* ad = qobject_cast<WelcomeMsgBox*>(top);
            if (!ad || !ad->isVisible()) continue;
            person.stop();
            ++ads;
            adDialogOfWindow = DialogOf(ad, &w);
            whileAd = Box()->ShowMsg(notice("after the advertisement"));
            EXPECT_FALSE(Box()->isVisible());
            ad->CloseButton()->click();
        }
    });
    person.start(2);
    w.On_m_ShowNewsTimer();
    EXPECT_EQ(ads, 1);
    EXPECT_EQ(whileAd, MBR_QUEUED);
    EXPECT_TRUE(adDialogOfWindow);
    ASSERT_TRUE(WaitUntil([] { return Box()->isVisible(); }));
    EXPECT_EQ(S(Box()->TextLabel()->text()), "after the advertisement");
    Box()->m_pOK->click();
    ASSERT_TRUE(WaitUntil([] { return !Box()->isVisible(); }));
}

// The help page's welcome box is the main window's dialog and holds the
// turn while it shows: a notice asked for meanwhile waits until it has gone.
TEST(BoxTurns, HelpPagesWelcomeBoxTakesItsTurnAboveTheWindow) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    Box()->SetTimings({.nextMsgIntervalMs = 20});
    w.On_HELP_Clicked();
    ASSERT_TRUE(WaitUntil([&] { return w.Home()->HelpPage()->isVisible(); }));

    int whileUp = MBR_NONE;
    int welcomes = 0;
    bool dialogOfWindow = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* welcome = qobject_cast<WelcomeMsgBox*>(top);
            if (!welcome || !welcome->isVisible()) continue;
            person.stop();
            ++welcomes;
            dialogOfWindow = DialogOf(welcome, &w);
            MsgBoxInfo info;
            info.sText = QStringLiteral("after the welcome box");
            info.iStyle = MBS_WARNING | MBS_OK;
            info.iMode = MBM_MODELESS;
            info.bQueue = true;
            whileUp = Box()->ShowMsg(info);
            EXPECT_FALSE(Box()->isVisible());
            welcome->CloseButton()->click();
        }
    });
    person.start(2);
    w.Home()->HelpPage()->TopicButton(3)->click();
    EXPECT_EQ(welcomes, 1);
    EXPECT_TRUE(dialogOfWindow);
    EXPECT_EQ(whileUp, MBR_QUEUED);
    ASSERT_TRUE(WaitUntil([] { return Box()->isVisible(); }));
    EXPECT_EQ(S(Box()->TextLabel()->text()), "after the welcome box");
    Box()->m_pOK->click();
    ASSERT_TRUE(WaitUntil([] { return !Box()->isVisible(); }));
}

// The advertisement's tick falls as the person's OK takes a modal notice
// down: the advertisement waits until the notice's caller has its answer,
// and shows at its next tick.
TEST(BoxTurns, ABoxDueAsTheMessageBoxGoesWaitsForTheAnswer) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    const QString notice = QStringLiteral("a notice");
    bool answered = false;
    int ads = 0;
    bool adAfterAnswer = true;
    std::unique_ptr<qttest::AtNextHide> tick;
    QPointer<WelcomeMsgBox> closing;  // the advertisement being closed
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        if (Box()->isVisible() && Box()->TextLabel()->text() == notice && !tick) {
            tick = std::make_unique<qttest::AtNextHide>(Box(), [&w] { w.On_m_ShowNewsTimer(); });
            Box()->m_pOK->click();
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* ad = qobject_cast<WelcomeMsgBox*>(top);
            if (!ad || !ad->isVisible() || ad == closing) continue;
            closing = ad;
            ++ads;
            adAfterAnswer = adAfterAnswer && answered;
            ad->CloseButton()->click();
        }
    });
    person.start(2);

    MsgBoxInfo info;
    info.sText = notice;
    info.iStyle = MBS_WARNING | MBS_OK;
    info.bQueue = false;
    EXPECT_EQ(Box()->ShowMsg(info), MBR_OK);
    answered = true;
    // The advertisement's next tick.
    w.On_m_ShowNewsTimer();
    person.stop();
    EXPECT_EQ(ads, 1);
    EXPECT_TRUE(adAfterAnswer) << "the advertisement showed before the notice's caller had its answer";
}

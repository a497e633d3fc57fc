// The home page's update offers on the real update check against the
// loopback update server: the user's check that finds nothing, the
// automatic one, the offer and its box, the offer dropped while the wizard
// is open, a second offer, and the start of the updater (a stub beside the
// test program that records its arguments).
#include "timerstest.h"

#include "fakeweb/update_server.h"
#include "httpserver.h"
#include "update_options.h"

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/updateoffers.h>
#include <tavi/phone/desktopphoneui.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/tavimsgbox.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tavi::catalogue::UpdateOffers;
using timerstest::Box;
using timerstest::S;
using timerstest::Spin;
using timerstest::WaitUntil;

namespace {

// The page's update offers, found as a person's tools find a widget.
UpdateOffers* OffersOf(const TabHome& page) {
    return page.findChild<UpdateOffers*>(QStringLiteral("UpdateOffers"));
}

class Offers : public ::testing::Test {
protected:
    void SetUp() override {
        timerstest::FreshStart();
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(server.Start());
        updates = std::make_unique<fakeweb::UpdateServer>(server, S(work.path()), "/patch/");
        updatetest::PointAtUpdateServer(*AppInfo::GetInstance(), server, work.path());
        TAVIMsgBox::GetInstance(true);
        tavi::shell::TabHomeTimings timings;
        timings.offerFirstMs = 20;
        timings.offerAgainMs = 60;
        home =
            std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr, timings);
        ASSERT_TRUE(OffersOf(*home));
        // The wizard shows on the desktop, as the main window arranges it.
        iPhoneProxy* proxy = iPhoneProxy::GetInstance();
        proxy->SetUi(std::make_unique<tavi::phone::DesktopPhoneUi>(
            *AppInfo::GetInstance(), *ShellOpen::GetInstance(), *proxy, TAVIMsgBox::GetInstance(false)));
    }
    void TearDown() override {
        if (iPhoneProxy::Exists()) iPhoneProxy::GetInstance()->CloseWizard();
        home.reset();
        TAVIMsgBox::ReleaseInstance();
        updates.reset();
    }

    UpdateOffers* HomeOffers() const { return OffersOf(*home); }
    QTimer* OfferTimer() const { return HomeOffers()->OfferTimer(); }

    QTemporaryDir work;
    httpfixture::HttpServer server;
    std::unique_ptr<fakeweb::UpdateServer> updates;
    std::unique_ptr<TabHome> home;
};

}  // namespace

TEST_F(Offers, UserCheckFindingNothingSaysSo) {
    updates->SetVersionList({"APP=V0.0.0.1,V0.0.0.2"});
    QString shown;
    int style = 0;
    qttest::WhenVisible(Box(), [&] {
        shown = Box()->TextLabel()->text();
        style = Box()->CurrentStyle();
        Box()->m_pOK->click();
    });
    home->StartUpdateCheck(true);
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringLiteral("Your software is the lastest version."));
    EXPECT_EQ(style, MBS_SETTINGUPDATE | MBS_OK);
    EXPECT_EQ(home->StatusText(), QStringLiteral("Check Finished."));
    EXPECT_FALSE(OfferTimer()->isActive());
    EXPECT_FALSE(home->IsBusy());
}

TEST_F(Offers, AutomaticCheckFindingNothingShowsNothing) {
    updates->SetVersionList({"APP=V0.0.0.1,V0.0.0.2"});
    home->SetStatusText(QStringLiteral("before"));
    QSignalSpy ticks(OfferTimer(), &QTimer::timeout);
    home->StartUpdateCheck(false);
    ASSERT_TRUE(WaitUntil([&] { return ticks.size() == 1 && !OfferTimer()->isActive(); }));
    Spin(50);
    EXPECT_FALSE(Box()->isVisible());
    EXPECT_EQ(home->StatusText(), QStringLiteral("before"));
    EXPECT_EQ(HomeOffers()->OfferCount(), 0);
}

TEST_F(Offers, AcceptedOfferStartsTheUpdater) {
    updates->SetVersionList({"APP=V1.0.0.6000,V1.0.0.7000"});
    QString shown;
    int style = 0;
    bool okOnly = false;
    qttest::WhenVisible(Box(), [&] {
        shown = Box()->TextLabel()->text();
        style = Box()->CurrentStyle();
        okOnly = Box()->m_pOK->isVisible() && !Box()->m_pCancel->isVisible() && !Box()->m_pYes->isVisible();
        Box()->m_pOK->click();
    });
    home->StartUpdateCheck(true);
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(shown.contains(QStringLiteral("New Version:V1.0.0.7000"))) << S(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("Cur Version:V1.0.0.6091"))) << S(shown);
    EXPECT_EQ(style, 0x4000f);
    EXPECT_TRUE(okOnly);
    ASSERT_TRUE(WaitUntil([&] { return !OfferTimer()->isActive(); }));
    EXPECT_EQ(HomeOffers()->OfferCount(), 1);
    EXPECT_FALSE(home->IsBusy());
    const auto entries = timerstest::Recorder().m_Entries;
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].isProgram);
    EXPECT_EQ(entries[0].program, GetProgramFolder() + QStringLiteral("/Freshet"));
    EXPECT_TRUE(QFileInfo(entries[0].program).isAbsolute());
    EXPECT_EQ(entries[0].arguments, (QStringList{QStringLiteral("NoShow"), QStringLiteral("host"),
                                                 AppInfo::GetInstance()->m_UpdateServer}));
}

// Only the user's answer starts the updater: Escape is one (it answers as
// the Exit button does); a box that the program closed is none, whether
// another part of the program hid it or the program's exit (SIGTERM, Exit
// from the tray) ended its modal run.
TEST_F(Offers, OnlyTheUsersAnswerStartsTheUpdater) {
    struct Case {
        const char* name;
        std::function<void()> end;  // once the offer shows
        bool underMainLoop;
        bool started;
    };
    const Case cases[] = {
        {"Escape", [] { QTest::keyClick(Box(), Qt::Key_Escape); }, false, true},
        {"hidden by the program", [] { Box()->hide(); }, false, false},
        {"the program's exit", [] { QCoreApplication::exit(0); }, true, false},
    };
    updates->SetVersionList({"APP=V1.0.0.6000,V1.0.0.7000"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timerstest::Recorder().m_Entries.clear();
        qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
        qttest::WhenVisible(Box(), c.end);
        home->StartUpdateCheck(false);
        if (c.underMainLoop) {
            // As in the program: the offer's modal run inside the main loop,
            // which the exit ends together with it.
            QTimer failSafe;
            failSafe.setSingleShot(true);
            QObject::connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            failSafe.start(20000);
            EXPECT_EQ(QApplication::exec(), 0);
        }
        ASSERT_TRUE(WaitUntil(
            [&] { return !OfferTimer()->isActive() && log.Holds(QStringLiteral("Update Dialog reply:")); }));
        EXPECT_FALSE(Box()->isVisible());
        EXPECT_EQ(timerstest::Recorder().m_Entries.size(), c.started ? 1 : 0);
        EXPECT_EQ(log.Holds(QStringLiteral("closed unanswered")), !c.started);
        EXPECT_FALSE(home->IsBusy());
    }
}

TEST_F(Offers, DroppedWhileTheWizardIsOpen) {
    // A tick that finds the box busy holds the page busy and tries again.
    MsgBoxInfo busy;
    busy.sText = QStringLiteral("busy");
    busy.iStyle = MBS_OK;
    busy.iMode = MBM_MODELESS;
    busy.bQueue = false;
    Box()->ShowMsg(busy);
    home->On_CallUpdateProgram(QStringLiteral("V1"), QStringLiteral("V2"));
    OfferTimer()->stop();
    home->On_m_CheckUpdateTimer();
    EXPECT_TRUE(home->IsBusy());
    EXPECT_EQ(Box()->TextLabel()->text(), QStringLiteral("busy"));
    Box()->hide();

    iPhoneProxy::GetInstance()->ShowWizardPage(true, 0, 0);
    ASSERT_TRUE(iPhoneProxy::GetInstance()->IsWizardVisible());
    OfferTimer()->start(3600000);
    home->On_m_CheckUpdateTimer();
    EXPECT_FALSE(OfferTimer()->isActive());
    EXPECT_FALSE(Box()->isVisible());
    EXPECT_FALSE(home->IsBusy()) << "a dropped offer does not keep the page busy";
    EXPECT_TRUE(timerstest::Recorder().m_Entries.isEmpty());
}

TEST_F(Offers, SecondOfferRestartsTheWaitAndShowsOneBox) {
    TabHome page(*AppInfo::GetInstance(), *ShellOpen::GetInstance());  // the program's own timings
    QTimer* timer = OffersOf(page)->OfferTimer();
    page.On_CallUpdateProgram(QStringLiteral("V1"), QStringLiteral("V2"));
    EXPECT_EQ(timer->interval(), 1000);
    page.On_CallUpdateProgram(QStringLiteral("V1"), QStringLiteral("V3"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);

    int boxes = 0;
    QString shown;
    auto* poll = new QTimer(&page);
    bool wasVisible = false;
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        const bool visible = Box()->isVisible();
        if (visible && !wasVisible) ++boxes;
        wasVisible = visible;
        if (visible && boxes == 1) {
            shown = Box()->TextLabel()->text();
            Box()->m_pOK->click();
        }
    });
    poll->start(5);
    timer->start(10);
    ASSERT_TRUE(WaitUntil([&] { return !timer->isActive(); }));
    poll->stop();
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(shown.contains(QStringLiteral("New Version:V3"))) << "the later offer";
    EXPECT_EQ(timerstest::Recorder().m_Entries.size(), 1);
    EXPECT_FALSE(page.IsBusy());
}

TEST_F(Offers, StubUpdaterReceivesItsArguments) {
    const QString folder = work.path() + QStringLiteral("/prog");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stub = folder + QStringLiteral("/Freshet");
    const QString record = folder + QStringLiteral("/argv.txt");
    {
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$(dirname "
            "\"$0\")/argv.txt\"\n");
    }
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ShellOpen::GetInstance()->SetBackend(std::make_unique<DesktopShellBackend>());
    HomeOffers()->SetUpdaterProgram(stub);
    EXPECT_TRUE(HomeOffers()->StartUpdater());
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(record); }));
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("NoShow\nhost\n") + AppInfo::GetInstance()->m_UpdateServer + QLatin1Char('\n'));

    // A missing updater is logged and the program goes on.
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    HomeOffers()->SetUpdaterProgram(folder + QStringLiteral("/missing/Freshet"));
    EXPECT_FALSE(HomeOffers()->StartUpdater());
    EXPECT_EQ(log.Matching(QStringLiteral("Error on")).size(), 3);
    timerstest::Recorder();  // the recorder back
}

TEST_F(Offers, GameVersionsMarkOrClearTheFlag) {
    GameItem listed;
    listed.GameID = QStringLiteral("G0000001");
    listed.IsNeedUpdateFlag = true;  // from an earlier check
    GameItem unlisted;
    unlisted.GameID = QStringLiteral("G0000002");
    unlisted.IsNeedUpdateFlag = true;
    home->ItemSet().GameItems.push_back(listed);
    home->ItemSet().GameItems.push_back(unlisted);
    // Not installed: no installed version, so nothing listed counts as newer.
    home->GameUpdateCheck()->ReadList(QStringLiteral("TaviGame00000=G0000001,1.0.0.2"));
    timerstest::Spin(50);
    home->On_CheckGameUpdateInfo();
    GameItem* first = home->ItemSet().GetGameItem(QStringLiteral("G0000001"));
    EXPECT_FALSE(first->IsNeedUpdateFlag);
    EXPECT_TRUE(home->ItemSet().GetGameItem(QStringLiteral("G0000002"))->IsNeedUpdateFlag)
        << "a game without listed versions keeps its flag";
    // The check's answer reaches the page queued.
    first->IsNeedUpdateFlag = true;
    emit home->GameUpdateCheck()->CheckGameUpdateInfo();
    EXPECT_TRUE(first->IsNeedUpdateFlag) << "not before the event loop";
    ASSERT_TRUE(WaitUntil([&] { return !first->IsNeedUpdateFlag; }));
}

// The offer waits its turn behind a notice, and its tick falls as the
// person's answer to the notice takes the box down. The notice's caller
// gets the person's own answer; the offer shows only once the caller has
// it, and only the person's OK on the offer starts the updater.
TEST_F(Offers, AnOfferDueAsANoticeGoesWaitsUntilTheNoticeIsAnswered) {
    struct Case {
        const char* name;
        int mode;
        int style;
        std::function<void()> answer;  // the person's answer to the notice
        int result;                    // what the notice's caller gets
        bool signalled;                // the answer also comes as OnClicked
    };
    const Case cases[] = {
        {"OK on a modal notice", MBM_MODAL, MBS_WARNING | MBS_OK, [] { Box()->m_pOK->click(); }, MBR_OK, true},
        {"Escape on a modal notice", MBM_MODAL, MBS_WARNING | MBS_OK,
         [] { QTest::keyClick(Box(), Qt::Key_Escape); }, MBR_EXIT, false},
        {"No on a modeless question", MBM_MODELESS, MBS_WARNING | MBS_YESNO, [] { Box()->m_pNo->click(); },
         MBR_NO, true},
    };
    const QString notice = QStringLiteral("a notice");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timerstest::Recorder().m_Entries.clear();
        qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);

        // What the notice's caller got, and how many updater starts there
        // were by then; what OnClicked's receivers read.
        int got = MBR_NONE;
        bool answered = false;
        qsizetype startsBeforeAnswer = -1;
        QList<int> reads;
        auto takeAnswer = [&](int result) {
            if (answered) return;
            answered = true;
            got = result;
            startsBeforeAnswer = timerstest::Recorder().m_Entries.size();
        };
        QMetaObject::Connection clicks = QObject::connect(Box(), &TAVIMsgBox::OnClicked, Box(), [&] {
            reads << Box()->GetResult();
            if (c.mode == MBM_MODELESS) takeAnswer(reads.last());
        });

        // The person: brings the offer while the notice shows, answers the
        // notice once the offer has found the box taken, and takes the
        // offer with OK.
        std::unique_ptr<qttest::AtNextHide> tick;
        bool offerArrived = false;
        int offersSeen = 0;
        bool offerTaken = false;  // the offer showing now
        bool offerAfterAnswer = true;
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, [&] {
            if (!Box()->isVisible()) {
                offerTaken = false;
                return;
            }
            const QString text = Box()->TextLabel()->text();
            if (text == notice && !tick) {
                if (!offerArrived) {
                    offerArrived = true;
                    home->On_CallUpdateProgram(QStringLiteral("V1.0.0.6000"), QStringLiteral("V1.0.0.7000"));
                }
                if (HomeOffers()->OfferCount() < 1) return;
                tick = std::make_unique<qttest::AtNextHide>(Box(), [this] { home->On_m_CheckUpdateTimer(); });
                c.answer();
            } else if (text.contains(QStringLiteral("update package")) && !offerTaken) {
                offerTaken = true;
                ++offersSeen;
                offerAfterAnswer = offerAfterAnswer && answered;
                Box()->m_pOK->click();
            }
        });
        person.start(2);

        MsgBoxInfo info;
        info.sText = notice;
        info.iStyle = c.style;
        info.iMode = c.mode;
        info.bQueue = false;
        const int shown = Box()->ShowMsg(info);
        if (c.mode == MBM_MODAL)
            takeAnswer(shown);
        else
            EXPECT_EQ(shown, MBR_EXIT);
        EXPECT_TRUE(WaitUntil([&] { return answered && !OfferTimer()->isActive() && !Box()->isVisible(); }));
        person.stop();
        QObject::disconnect(clicks);

        EXPECT_EQ(got, c.result);
        if (c.signalled) {
            EXPECT_EQ(reads.value(0, MBR_NONE), c.result);
        }
        EXPECT_EQ(startsBeforeAnswer, 0) << "an update started before the notice was answered";
        EXPECT_EQ(offersSeen, 1);
        EXPECT_TRUE(offerAfterAnswer) << "the offer showed before the notice's caller had its answer";
        // The offer's one answer is the person's OK, and it starts the updater.
        const QStringList replies = log.Matching(QStringLiteral("Update Dialog reply:"));
        EXPECT_TRUE(replies.size() == 1 && replies[0].endsWith(QStringLiteral("reply: 10")))
            << S(replies.join(QStringLiteral(" | ")));
        EXPECT_EQ(timerstest::Recorder().m_Entries.size(), 1);
        EXPECT_FALSE(home->IsBusy());

        OfferTimer()->stop();
        if (Box()->isVisible()) Box()->hide();
    }
}

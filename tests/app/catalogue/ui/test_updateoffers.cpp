// The update offers without a home page: the real program check against
// the loopback update server wired to the offers as the page wires them,
// the offer box answered through its buttons, the updater started through
// the recording shell layer, and the games' update marks.
#include "fakeweb/update_server.h"
#include "httpserver.h"
#include "update_options.h"
#include "widgettest.h"

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/checkiftaviupdate.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/updateoffers.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using tavi::catalogue::UpdateOffers;
using widgettest::S;
using widgettest::WaitUntil;

namespace {

// SetUp creates the box anew for a case and TearDown releases it, so callers fetch the pointer
// here each time; one kept from an earlier case would dangle.
TAVIMsgBox* OfferBox() { return TAVIMsgBox::GetInstance(false); }

// Lets the event loop run, for checks that nothing more happens.
void Idle(int ms) { qttest::Spin(ms, {.eventMs = 10, .napMs = 1}); }

// The options the offers read, put back after each case.
struct OfferOptions {
    // The copies are stored in the order Fields lists the members, and the destructor writes them
    // back by the same index, so Fields is the one place to add a member.
    OfferOptions() {
        AppInfo* info = AppInfo::GetInstance();
        for (const QString* field : Fields(*info)) values << *field;
    }
    ~OfferOptions() {
        AppInfo* info = AppInfo::GetInstance();
        int i = 0;
        for (QString* field : Fields(*info)) *field = values[i++];
    }
    // The array size has to grow with the list. With fewer entries than the size, the rest would
    // be null pointers, which both loops dereference.
    static std::array<QString*, 7> Fields(AppInfo& info) {
        return {&info.m_UpdateServer, &info.m_UpdateRootPath, &info.m_AppVersion, &info.m_LangVersion,
                &info.m_OEMVersion,   &info.m_ModVersion,     &info.m_GamesFolder};
    }
    QStringList values;
};

// Member order matters: saved is built before SetUp changes any option, so it holds the values
// from before the case, and it puts them back after TearDown has destroyed the offers. The temp
// folder is declared first and so removed last.
class OffersFixture : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, with offers and updates
    // possibly null; resetting them is then a no-op.
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(server.Start());
        // The prefix has to agree with the path that ListRequests counts.
        updates = std::make_unique<fakeweb::UpdateServer>(server, S(work.path()), "/patch/");
        AppInfo* info = AppInfo::GetInstance();
        updatetest::PointAtUpdateServer(*info, server, work.path());
        TAVIMsgBox::GetInstance(true);
        auto backend = std::make_unique<RecordingShellBackend>();
        // Taken before the move, which hands the backend over; shell only observes it, and the
        // cases read the recorded starts through it.
        shell = backend.get();
        ShellOpen::GetInstance()->SetBackend(std::move(backend));
        // Short waits keep the cases quick; SecondOfferRestartsTheWait shows the defaults to be
        // 1000 and 5000 ms.
        tavi::catalogue::UpdateOfferTimings timings;
        timings.firstMs = 20;
        timings.againMs = 60;
        offers = std::make_unique<UpdateOffers>(*info, *ShellOpen::GetInstance(), catalogue, programCheck,
                                                gameCheck, busy, timings, nullptr);
        // The lambda reads the member at each call, so a case can open the wizard midway by
        // setting wizardOpen.
        offers->SetWizardCheck([this] { return wizardOpen; });
        // As the home page wires them.
        QObject::connect(
            &programCheck, &CheckIfTAVIUpdate::CallUpdateProgram, offers.get(),
            [this](QString current, QString offered) { offers->Offer(current, offered); },
            Qt::QueuedConnection);
        // This connection is what turns a timeout into a Tick. With offers as the context object,
        // both connections end when it is destroyed.
        QObject::connect(offers->OfferTimer(), &QTimer::timeout, offers.get(), [this] { offers->Tick(); });
    }
    void TearDown() override {
        // The offers go first, while the shell layer, the box and the update server they work with
        // are still in place.
        offers.reset();
        ShellOpen::GetInstance()->SetBackend(nullptr);
        TAVIMsgBox::ReleaseInstance();
        updates.reset();
    }
    size_t ListRequests() const { return updates->Requests("/patch/VersionLog.txt").size(); }

    QTemporaryDir work;
    httpfixture::HttpServer server;
    std::unique_ptr<fakeweb::UpdateServer> updates;
    OfferOptions saved;
    GameItemSet catalogue{*AppInfo::GetInstance()};
    CheckIfTAVIUpdate programCheck{*AppInfo::GetInstance()};
    CheckIfTAVIGameUpdate gameCheck{*AppInfo::GetInstance()};
    tavi::ui::BusyState busy;
    bool wizardOpen = false;
    RecordingShellBackend* shell = nullptr;
    std::unique_ptr<UpdateOffers> offers;
};

}  // namespace

// A check the user asked for that finds nothing says so, in the status line
// and in a box; one the program started says nothing.
TEST_F(OffersFixture, CheckFindingNothing) {
    // Both versions are below the current V1.0.0.6091, so neither is an update.
    updates->SetVersionList({"APP=V0.0.0.1,V0.0.0.2"});
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        QSignalSpy status(offers.get(), &UpdateOffers::StatusText);
        QString shown;
        int style = 0;
        // Set up before the check starts, so that the box is answered whenever it appears.
        qttest::WhenVisible(OfferBox(), [&] {
            shown = OfferBox()->TextLabel()->text();
            style = OfferBox()->CurrentStyle();
            OfferBox()->m_pOK->click();
        });
        // The server's count runs on over both rounds, so each round compares with its own
        // starting value.
        const size_t before = ListRequests();
        offers->StartCheck(asked, QStringLiteral("en"));
        ASSERT_TRUE(WaitUntil([&] { return ListRequests() == before + 1; }));
        // The timer is also idle before the check's answer arrives, so waiting only for it to stop
        // would succeed at once. Seeing it run first proves that the answer came in.
        ASSERT_TRUE(WaitUntil([&] { return offers->OfferTimer()->isActive(); }));
        ASSERT_TRUE(WaitUntil([&] { return !offers->OfferTimer()->isActive(); }));
        if (asked) {
            ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
            EXPECT_EQ(S(shown), "Your software is the lastest version.");
            EXPECT_EQ(style, MBS_SETTINGUPDATE | MBS_OK);
            ASSERT_EQ(status.size(), 1);
            EXPECT_EQ(S(status[0][0].toString()), "Check Finished.");
        } else {
            // Absence can't be waited for, so the loop runs a little longer to give an unwanted
            // box or status text time to show up.
            Idle(50);
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_TRUE(status.isEmpty());
        }
        EXPECT_EQ(offers->OfferCount(), 0);
        EXPECT_FALSE(busy.IsBusy());
        EXPECT_TRUE(QDir(work.path() + QStringLiteral("/games/TAVI/patch")).exists());
    }
}

TEST_F(OffersFixture, AcceptedOfferStartsTheUpdater) {
    // The current V1.0.0.6091 lies between the two: 6000 is older, 7000 is newer and gets offered.
    updates->SetVersionList({"APP=V1.0.0.6000,V1.0.0.7000"});
    QString shown;
    qttest::WhenVisible(OfferBox(), [&] {
        shown = OfferBox()->TextLabel()->text();
        EXPECT_TRUE(busy.IsBusy()) << "the page is busy while the offer shows";
        OfferBox()->m_pOK->click();
    });
    offers->StartCheck(false, QStringLiteral("en"));
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(shown.contains(QStringLiteral("New Version:V1.0.0.7000"))) << S(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("Cur Version:V1.0.0.6091"))) << S(shown);
    // The text is captured before OK is clicked, so the wait above can end before the offer is
    // dealt with; the stopped timer marks its end.
    ASSERT_TRUE(WaitUntil([&] { return !offers->OfferTimer()->isActive(); }));
    EXPECT_EQ(offers->OfferCount(), 1);
    EXPECT_FALSE(busy.IsBusy());
    ASSERT_EQ(shell->m_Entries.size(), 1);
    EXPECT_EQ(shell->m_Entries[0].program, GetProgramFolder() + QStringLiteral("/Freshet"));
    // The last argument is read from the live options, which SetUp pointed at the loopback server.
    EXPECT_EQ(shell->m_Entries[0].arguments, (QStringList{QStringLiteral("NoShow"), QStringLiteral("host"),
                                                          AppInfo::GetInstance()->m_UpdateServer}));
}

// A tick that finds the box busy holds the page busy and tries again; the
// wizard's opening drops the offer and frees the page.
TEST_F(OffersFixture, BusyBoxHoldsTheOfferAndTheWizardDropsIt) {
    MsgBoxInfo other;
    other.sText = QStringLiteral("busy");
    other.iStyle = MBS_OK;
    other.iMode = 2;
    other.bQueue = false;
    OfferBox()->ShowMsg(other);
    // Offer and Tick are called directly, so this case needs neither a server answer nor the
    // timer.
    offers->Offer(QStringLiteral("V1"), QStringLiteral("V2"));
    offers->Tick();
    EXPECT_TRUE(busy.IsBusy());
    EXPECT_EQ(offers->OfferCount(), 1);
    EXPECT_TRUE(offers->OfferTimer()->isActive()) << "the next tick tries again";
    EXPECT_EQ(S(OfferBox()->TextLabel()->text()), "busy");
    // Another box of the page comes and goes meanwhile; the offer still
    // holds the page, and a second tick takes no second hold.
    { const tavi::ui::BusyState::Scope other(busy); }
    EXPECT_TRUE(busy.IsBusy()) << "another box's end freed the page under the waiting offer";
    offers->Tick();
    OfferBox()->hide();

    // No event loop runs between hiding the box and this Tick, so the timer can't show the offer
    // in the freed box first.
    wizardOpen = true;
    offers->Tick();
    EXPECT_FALSE(offers->OfferTimer()->isActive());
    EXPECT_FALSE(OfferBox()->isVisible());
    // Two ticks found the box busy, yet one drop frees the page, so they took a single hold
    // between them.
    EXPECT_FALSE(busy.IsBusy());
    EXPECT_TRUE(shell->m_Entries.isEmpty());
}

TEST_F(OffersFixture, SecondOfferRestartsTheWait) {
    // A separate object with default timings. Its timer isn't connected to Tick, so just the
    // chosen intervals are checked: 1000 ms after the first offer, 5000 ms after the second.
    UpdateOffers page(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), catalogue, programCheck, gameCheck,
                      busy, {}, nullptr);
    page.Offer(QStringLiteral("V1"), QStringLiteral("V2"));
    EXPECT_EQ(page.OfferTimer()->interval(), 1000);
    page.Offer(QStringLiteral("V1"), QStringLiteral("V3"));
    EXPECT_TRUE(page.OfferTimer()->isActive());
    EXPECT_EQ(page.OfferTimer()->interval(), 5000);
}

TEST_F(OffersFixture, UpdaterStartIsTriedThreeTimes) {
    // The recording layer now reports failure for each start, so every try leaves one entry and
    // one "Error on" line.
    shell->m_Result = false;
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    EXPECT_FALSE(offers->StartUpdater());
    EXPECT_EQ(shell->m_Entries.size(), 3);
    EXPECT_EQ(log.Matching(QStringLiteral("Error on")).size(), 3);
}

TEST_F(OffersFixture, GameVersionsMarkOrClearTheFlag) {
    GameItem listed;
    listed.GameID = QStringLiteral("G0000001");
    listed.IsNeedUpdateFlag = true;  // from an earlier check
    GameItem unlisted;
    unlisted.GameID = QStringLiteral("G0000002");
    unlisted.IsNeedUpdateFlag = true;
    // The catalogue takes copies, so the checks below look the games up by ID instead of reading
    // the locals.
    catalogue.GameItems.push_back(listed);
    catalogue.GameItems.push_back(unlisted);
    // Not installed: no installed version, so nothing listed counts as newer.
    gameCheck.ReadList(QStringLiteral("TaviGame00000=G0000001,1.0.0.2"));
    Idle(50);
    offers->MarkGameUpdates(nullptr);
    // Both flags began as true: the listed G0000001 is judged and cleared, while G0000002, absent
    // from the list, is left alone.
    EXPECT_FALSE(catalogue.GetGameItem(QStringLiteral("G0000001"))->IsNeedUpdateFlag);
    EXPECT_TRUE(catalogue.GetGameItem(QStringLiteral("G0000002"))->IsNeedUpdateFlag)
        << "a game without listed versions keeps its flag";
}

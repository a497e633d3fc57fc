// The whole road through the real program, as a person walks it: log in,
// connect the stand-in phone by its typed address and PIN, download and
// install the tennis game, start it with its module, swing, end the game,
// lose and regain the phone, exit from the tray, and start again twice.
//
// The outer run (Road.*) starts the stand-in service, the stand-in phone
// and a notification-area host, and then starts the program three times
// with the same folders: each start is a process of its own (this binary
// again, with E2E_PHASE set), so stored files are really read back. In such
// a start the program runs its own start-up on the main thread, and the
// test (Phase.*) drives it from a second thread over the GUI bridge.
#include "road_stage.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace e2e;

// Steps 4 to 6: the installed game started with its module, played from
// the phone, and ended.
void PlayTheGame() {
    const QString gameId = Env(kEnvGameId);
    const PhoneControl phone = Phone();
    const QString games = GamesFolder();
    int playedAtStart = 0;
    qsizetype pressesAtStart = 0;
    {
        SCOPED_TRACE("step 4: start it: the pre-game dialog shows player 1, Start loads the module");
        Say("step 4: start it: the pre-game dialog shows player 1, Start loads the module");
        const int gameViewsBefore = phone.Count(QStringLiteral("game view"));
        playedAtStart = phone.Count(QStringLiteral("played "));
        if (const QString file = FindKeysFile(games); !file.isEmpty()) pressesAtStart = Presses(file).size();
        Click(Look([] { return Home()->DetailPanel()->ActionButton(); }));
        ASSERT_TRUE(Until([] { return FindVisible<TAVIIntro>() != nullptr; }, 20000))
            << "the pre-game dialog never showed; box: "
            << S(OnGui([] { return BoxText().value_or(QString()); }).value_or(QString()));
        const QString line = Look([] { return FindVisible<TAVIIntro>()->Player1Line()->text(); });
        EXPECT_TRUE(line.contains(QLatin1String("Manual connect device")) &&
                    line.contains(QLatin1String("(Connected)")))
            << S(line);
        Click(Look([] { return FindVisible<TAVIIntro>()->StartButton(); }));
        // The hint to switch the phone to the game view may come first.
        ASSERT_TRUE(Until(
            [&] {
                if (BoxText()) AnswerBox({&TAVIMsgBox::m_pOK});
                return phone.Count(QStringLiteral("game view")) > gameViewsBefore;
            },
            20000))
            << "the phone was not switched to the game view; phone said:\n"
            << S(phone.Text());
        ASSERT_TRUE(PollUntil([] { return FocusedWindowName() == QLatin1String(kGameTitle); }, 20000))
            << "the stand-in game never took the focus (focus on \"" << S(FocusedWindowName()) << "\")";
    }
    {
        SCOPED_TRACE("step 5: the strokes and a phone button reach the game");
        Say("step 5: the strokes and a phone button reach the game");
        // The phone plays its sample once the game tells it has the focus:
        // that play's keys all reach the game. Then it plays again on
        // "play", and that play's keys are compared as well.
        ASSERT_TRUE(phone.WaitCount(QStringLiteral("played "), playedAtStart, 30000)) << S(phone.Text());
        EXPECT_GT(phone.Count(QStringLiteral("the game has the focus")), 0) << S(phone.Text());
        const QStringList expected = ExpectedKeys();
        ASSERT_FALSE(expected.isEmpty()) << "no expected keys in " << S(Env(kEnvExpectedKeys));
        QString keysFile;
        EXPECT_TRUE(PollUntil(
            [&] {
                keysFile = FindKeysFile(games);
                return !keysFile.isEmpty() && Presses(keysFile).size() >= pressesAtStart + expected.size();
            },
            10000))
            << "the first play's keys did not reach the game";
        EXPECT_EQ(S(Presses(keysFile).mid(pressesAtStart, expected.size()).join(QLatin1Char(' '))),
                  S(expected.join(QLatin1Char(' '))));
        const int before = keysFile.isEmpty() ? 0 : static_cast<int>(Presses(keysFile).size());
        const int playedBefore = phone.Count(QStringLiteral("played "));
        ASSERT_TRUE(phone.Send("play"));
        ASSERT_TRUE(phone.WaitCount(QStringLiteral("played "), playedBefore, 30000)) << S(phone.Text());
        QString file;
        const bool arrived = PollUntil(
            [&] {
                file = FindKeysFile(games);
                return !file.isEmpty() && Presses(file).size() >= before + expected.size();
            },
            10000);
        const QStringList got = file.isEmpty() ? QStringList() : Presses(file).mid(before);
        std::printf("[ road ] keys at the game, first play: %s; second play: %s\n",
                    qPrintable(Presses(file).mid(0, before).join(QLatin1Char(' '))), qPrintable(got.join(QLatin1Char(' '))));
        EXPECT_TRUE(arrived) << "keys at the game: " << S(got.join(QLatin1Char(' ')));
        EXPECT_EQ(S(got.mid(0, static_cast<int>(expected.size())).join(QLatin1Char(' '))),
                  S(expected.join(QLatin1Char(' '))));
        // Button 8 of the tennis module's view is Return.
        const int pressesBefore = file.isEmpty() ? 0 : static_cast<int>(Presses(file).size());
        ASSERT_TRUE(phone.Send("key 8"));
        ASSERT_TRUE(PollUntil(
            [&] {
                file = FindKeysFile(games);
                return !file.isEmpty() && Presses(file).mid(pressesBefore).contains(QLatin1String("Return"));
            },
            10000))
            << "the phone's button did not reach the game";
    }
    {
        SCOPED_TRACE("step 6: the game ends, the program returns to the home page, the phone stays");
        Say("step 6: the game ends, the program returns to the home page, the phone stays");
        const GameItem item = Look([&] { return GameEntry(gameId); });
        const pid_t game = ProcessOf(QString(item.ExeName).remove(QLatin1Char('"')));
        if (game > 0) ::kill(game, SIGTERM);
        ASSERT_TRUE(Until([] { return FindVisible<TAVIIntro>() != nullptr; }, 10000))
            << "the dialog of the running game is gone";
        const int desktopViews = phone.Count(QStringLiteral("desktop view"));
        Click(Look([] { return FindVisible<TAVIIntro>()->QuitGameButton(); }));
        ASSERT_TRUE(Until(
            [] {
                if (BoxText()) AnswerBox({&TAVIMsgBox::m_pOK, &TAVIMsgBox::m_pYes});
                return FindVisible<TAVIIntro>() == nullptr && MainWindow()->isVisible() && Home()->isVisible() &&
                       Home()->CurrentPage() == HP_HOME;
            },
            20000))
            << "the program did not come back to the home page from the game";
        // The module is unloaded: the phone is taken out of the game view.
        EXPECT_TRUE(phone.WaitCount(QStringLiteral("desktop view"), desktopViews, 10000)) << S(phone.Text());
        OpenPhonePage();
        ASSERT_TRUE(Until([&] { return PhonePageShows(QString(), Env(kEnvPhoneAddress)); }, 10000, 100))
            << "the phone is no longer player 1 after the game";
        OpenHomePage();
    }
}

}  // namespace

// ---- The program starts ---------------------------------------------------------------

// Steps 1 to 7 and the exit of step 8.
TEST(Phase, first) {
    const PhoneControl phone = Phone();
    const QString address = Env(kEnvPhoneAddress);

    {
        SCOPED_TRACE("step 1: start and log in with the demo account");
        Say("step 1: start and log in with the demo account");
        LogIn(true);
        if (HasFatalFailure()) return;
    }
    {
        SCOPED_TRACE("step 2: connect by typed address and PIN");
        Say("step 2: connect by typed address and PIN");
        // The wizard may have opened by itself (nothing paired yet), and
        // the request for a device closes it again; after that request the
        // phone page's manual button opens it on the device choice.
        CloseTheConnectRequest();
        if (HasFatalFailure()) return;
        OpenWizardOnTheIPhoneLink();
        if (HasFatalFailure()) return;
        EnterAddress(address);
        if (HasFatalFailure()) return;

        // A wrong PIN first: the phone refuses it, the wizard says so and
        // goes back to the address page for another try.
        const int refusedBefore = phone.Count(QStringLiteral("pin refused"));
        EnterPin(QStringLiteral("9999"));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Until([] { return BoxText().value_or(QString()).contains(QLatin1String("PIN is wrong")); },
                          20000))
            << "step 2: no message for the wrong PIN; phone said:\n"
            << S(phone.Text());
        EXPECT_GT(phone.Count(QStringLiteral("pin refused")), refusedBefore);
        OnGui([] { return AnswerBox({&TAVIMsgBox::m_pOK}); });
        EnterAddress(address);
        if (HasFatalFailure()) return;
        const int acceptedBefore = phone.Count(QStringLiteral("pin accepted"));
        EnterPin(Env(kEnvPhonePin));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Until([] { return WizardPageShown() == WizardDlg::kFinish; }, 20000))
            << "step 2: the finish page never showed; box: " << S(OnGui([] {
                   return BoxText().value_or(QString());
               }).value_or(QString()))
            << "\nphone said:\n"
            << S(phone.Text());
        const QString finish = Look([] {
            return static_cast<FinishPage*>(FindAny<WizardDlg>()->Page(12))->TextLabel()->text();
        });
        EXPECT_TRUE(finish.startsWith(QLatin1String("[Manual connect device] ")))
            << S(finish);
        EXPECT_GT(phone.Count(QStringLiteral("pin accepted")), acceptedBefore);
        Click(Look([] { return FindAny<WizardDlg>()->FinishButton(); }));
        ASSERT_TRUE(Until([] { return WizardPageShown() < 0; }, 10000)) << "step 2: the wizard stayed open";

        OpenPhonePage();
        ASSERT_TRUE(Until([&] { return PhonePageShows(QString(), address); }, 10000, 100))
            << "step 2: the phone page does not show the phone as player 1: "
            << S(OnGui([] { return PhoneRows(); }).value_or(QString()));
    }
    if (Env(kEnvGameId).isEmpty()) {
        ADD_FAILURE() << "steps 3 to 6: the stand-in service offers no demo game";
    } else {
        InstallTheGame();
        if (HasFatalFailure()) return;
        PlayTheGame();
        if (HasFatalFailure()) return;
    }
    {
        SCOPED_TRACE("step 7: the phone drops and is reconnected by the program");
        Say("step 7: the phone drops and is reconnected by the program");
        const int connectedBefore = phone.Count(QStringLiteral("connected from"));
        const int acceptedBefore = phone.Count(QStringLiteral("pin accepted"));
        ASSERT_TRUE(phone.Send("drop"));
        ASSERT_TRUE(phone.WaitCount(QStringLiteral("dropped, listening again"), 0, 10000)) << S(phone.Text());
        ASSERT_TRUE(phone.WaitCount(QStringLiteral("connected from"), connectedBefore, 20000))
            << "the program did not come back; phone said:\n"
            << S(phone.Text());
        ASSERT_TRUE(phone.WaitCount(QStringLiteral("pin accepted"), acceptedBefore, 10000)) << S(phone.Text());
        OpenPhonePage();
        ASSERT_TRUE(Until([&] { return PhonePageShows(QString(), address); }, 10000, 100))
            << "the phone page does not show the phone as player 1 again";
    }
    ExitFromTray();
}

// Step 8, first restart: the stored login, the announced phone in the
// device list, connected from its row with its PIN.
TEST(Phase, listed) {
    const PhoneControl phone = Phone();
    const QString name = Env(kEnvPhoneName);
    {
        SCOPED_TRACE("step 8: a restart logs in by itself");
        Say("step 8: a restart logs in by itself");
        LogIn(false);
        if (HasFatalFailure()) return;
    }
    {
        SCOPED_TRACE("step 8: the announced phone is listed and connected from its row");
        Say("step 8: the announced phone is listed and connected from its row");
        OpenPhonePage();
        ASSERT_TRUE(Until([&] { return PhoneRow(name, Env(kEnvPhoneAddress)) != nullptr; }, 30000))
            << "the announced phone is not listed";
        // Connect on its row; the program asks for the PIN of a phone it
        // has none for, and the user types it.
        bool pressed = false;
        bool typed = false;
        const QString pinText = Env(kEnvPhonePin);
        const bool connected = Until(
            [&] {
                if (ShowsPlayerOne(PhoneRow(name, QString()))) return true;
                if (PinCodeDlg* dlg = FindVisible<PinCodeDlg>(); dlg && !typed) {
                    TypeInto(dlg->PinField(), pinText);
                    Click(dlg->OKButton());
                    typed = true;
                } else if (iPhoneItem* row = PhoneRow(name, QString());
                           row && !pressed && row->ConnectButton()->isVisible()) {
                    Click(row->ConnectButton());
                    pressed = true;
                }
                return false;
            },
            20000, 50);
        std::printf("[ road ] connect pressed on the row: %s; PIN dialog answered: %s\n", pressed ? "yes" : "no",
                    typed ? "yes" : "no");
        EXPECT_TRUE(typed) << "the program never asked for the listed phone's PIN";
        ASSERT_TRUE(connected) << "the listed phone did not become player 1: "
                               << S(OnGui([] { return PhoneRows(); }).value_or(QString())) << "\nphone said:\n"
                               << S(phone.Text());
        ASSERT_TRUE(Until([&] { return PhonePageShows(name, QString()); }, 20000, 100))
            << "the listed phone did not become player 1; phone said:\n"
            << S(phone.Text());
    }
    ExitFromTray();
}

// Step 8, second restart: the paired phone is connected by itself.
TEST(Phase, automatic) {
    const QString name = Env(kEnvPhoneName);
    {
        SCOPED_TRACE("step 8: a further restart logs in by itself");
        Say("step 8: a further restart logs in by itself");
        LogIn(false);
        if (HasFatalFailure()) return;
    }
    {
        SCOPED_TRACE("step 8: the paired phone connects by itself");
        Say("step 8: the paired phone connects by itself");
        OpenPhonePage();
        ASSERT_TRUE(Until([&] { return PhonePageShows(name, QString()); }, 30000, 100))
            << "the paired phone was not connected automatically";
    }
    ExitFromTray();
}

// ---- The outer run ----------------------------------------------------------------------

TEST(Road, FromAFreshStartToTheGameAndBack) {
    RoadStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare());
    ASSERT_NO_FATAL_FAILURE(stage.StartTray());
    ASSERT_NO_FATAL_FAILURE(stage.StartService());
    ASSERT_NO_FATAL_FAILURE(stage.StartPhone(false));

    ASSERT_EQ(stage.RunPhase("first"), 0) << "the first program start failed (steps 1 to 8)";
    {
        SCOPED_TRACE("step 8: saved at exit");
        Say("step 8: saved at exit");
        const QByteArray pairbook = ReadAll(stage.Data() + QStringLiteral("/TAVI/pairbook.config"));
        EXPECT_TRUE(pairbook.contains(kPhoneAddress) || pairbook.contains("Manual connect device"))
            << pairbook.toStdString();
        const QString catalogue =
            ReadScrambledFile(tavi::kScrambleKey, stage.Data() + QStringLiteral("/TAVI/game/games/MyGame_enu.txt"));
        EXPECT_TRUE(catalogue.contains(QLatin1String("TVTENNIS"))) << "the catalogue with the installed game";
        const QString head = catalogue.section(QStringLiteral("[DATA]"), 0, 0);
        EXPECT_TRUE(head.contains(QLatin1String("AutoLogin=1")) &&
                    head.contains(QLatin1String("LoginUserID=") + QLatin1String(kDemoUser)))
            << "the stored login: "
            << S(QStringList(head.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^(AutoLogin|LoginUserID)="))))
                     .join(QLatin1Char(' ')));
        EXPECT_TRUE(QFileInfo::exists(stage.Data() + QStringLiteral("/TAVI/TAVI.dat"))) << "the settings";
    }

    ASSERT_NO_FATAL_FAILURE(stage.StartPhone(true));
    EXPECT_EQ(stage.RunPhase("listed"), 0) << "the first restart failed (step 8)";
    EXPECT_TRUE(ReadAll(stage.Data() + QStringLiteral("/TAVI/pairbook.config")).contains(kAnnouncedName));

    ASSERT_EQ(stage.RunPhase("automatic"), 0) << "the second restart failed (step 8)";
}

// ---- main ----------------------------------------------------------------------------
int main(int argc, char** argv) { return RoadMain(argc, argv); }

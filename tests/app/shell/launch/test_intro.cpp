// The pre-game dialog as a user drives it, offscreen: its results, keys
// that must not close it, the game phase's late "Quit Game", the player
// lines as players come and go, the page file, the retry limits it sets
// and the program path chosen in it.
#include "launchtest.h"
#include "qt_testkit.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/qaxwgt.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Lets gtest compare and print a Qt string as readable text when a check fails.
std::string S(const QString& s) { return s.toStdString(); }

// Waits at most timeoutMs for pred to hold. Callers pass a short limit, such as 100 ms, when they
// expect that nothing happens.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, {.eventMs = 20, .napMs = 1});
}

// Builds a fresh dialog for each test over the program-wide message box and phone proxy. The tests
// share one pattern: register what to do once the dialog shows, enter the blocking call, copy what
// was seen into locals, and check those after the dialog has ended.
class IntroTest : public ::testing::Test {
protected:
    // The message box and the proxy exist before the dialog, which is handed the proxy. The 300 ms
    // delay is the one GamePhaseOffersQuitGameLate expects to find on the dialog's timer.
    void SetUp() override {
        TAVIMsgBox::GetInstance(true);
        proxy = iPhoneProxy::GetInstance();
        tavi::shell::IntroTimings timings;
        timings.quitGameDelayMs = 300;
        intro = std::make_unique<TAVIIntro>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr,
                                            timings, proxy);
    }
    // The dialog goes first, while the proxy it was given still exists. Only then are the two
    // shared instances released and the program state reset for the next test.
    void TearDown() override {
        intro.reset();
        TAVIMsgBox::ReleaseInstance();
        iPhoneProxy::ReleaseInstance();
        qttest::ResetProgramState();
    }
    // Runs the first phase; act runs once the dialog shows.
    int RunIntro(std::function<void()> act, const QString& name1 = "Phone A",
                 const QString& name2 = QString(), bool twoPlayers = false, bool pathLock = false) {
        // The callback is registered before ShowIntro because that call returns only with the
        // dialog's result. For the same reason act has to end the dialog, usually through Cancel,
        // or the call goes on waiting.
        qttest::WhenVisible(intro.get(), std::move(act));
        return intro->ShowIntro(3, "<html><body>How to play</body></html>", pathLock, name1, name2,
                                twoPlayers);
    }

    // Not owned here: the shared instance is let go through ReleaseInstance in TearDown.
    iPhoneProxy* proxy = nullptr;
    std::unique_ptr<TAVIIntro> intro;
};

// Runs the same dialog three times, so it also shows that a finished dialog can be shown again.
// Start has to stay the last case, since the checks after the loop look at the buttons as Start
// left them.
TEST_F(IntroTest, ButtonsEndTheFirstPhase) {
    struct Case {
        const char* name;
        std::function<QPushButton*(TAVIIntro*)> button;
        int result;
        // True where the button must also announce the end of the game through QuitGameExcute;
        // only Cancel does.
        bool quitSignal;
    };
    const Case cases[] = {
        {"Cancel", [](TAVIIntro* d) { return d->CancelButton(); }, TAVIIntro::Result_Cancel, true},
        {"close", [](TAVIIntro* d) { return d->CloseButton(); }, TAVIIntro::Result_Closed, false},
        {"Start", [](TAVIIntro* d) { return d->StartButton(); }, TAVIIntro::Result_Start, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case starts at zero, so a signal from the case before is not counted.
        // The status is set again below for the same reason: Cancel turns "G0001b" into "G0001ba".
        QSignalSpy quit(intro.get(), &TAVIIntro::QuitGameExcute);
        AppInfo::GetInstance()->SetCurUserStatus("G0001b");
        const int r = RunIntro([&] {
            QPushButton* b = c.button(intro.get());
            // The close button is hidden for good: its click is the only way.
            if (b->isVisible())
                QTest::mouseClick(b, Qt::LeftButton);
            else
                b->click();
        });
        EXPECT_EQ(c.result, r);
        EXPECT_FALSE(intro->isVisible());
        // The signal may come after ShowIntro has returned. Cancel gets up to 5 seconds for it,
        // while the other two get 100 ms in which a wrong signal could still show up. The outcome
        // is judged by the count below, not by this wait.
        WaitUntil([&] { return quit.count() > 0; }, c.quitSignal ? 5000 : 100);
        EXPECT_EQ(c.quitSignal ? 1 : 0, quit.count());
        EXPECT_EQ(c.quitSignal ? "G0001ba" : "G0001b", AppInfo::GetInstance()->m_CurUserStatus.toStdString());
    }
    // Start leaves "Quit Game" for the game phase.
    EXPECT_TRUE(intro->StartButton()->isHidden());
    // isHidden is asked instead of isVisible because the dialog is closed by now: a child of a
    // hidden window is never visible, while isHidden still tells whether the button itself was
    // hidden.
    EXPECT_FALSE(intro->QuitGameButton()->isHidden());
}

// In a Qt dialog Escape normally rejects and Return or Enter presses the default button, so each
// of them could end the first phase by accident.
TEST_F(IntroTest, NoKeyClosesIt) {
    bool stillOpen = false;
    const int r = RunIntro([&] {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(intro.get(), key);
            // The keypad's Enter arrives with this modifier, and QDialog treats it apart from a
            // plain key press, so both forms are sent.
            QTest::keyClick(intro.get(), key, Qt::KeypadModifier);
            // A real key press goes to the focused widget first, which may handle it before the
            // dialog does. There may be no focused widget, hence the null check.
            if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, key);
        }
        // Read before Cancel is clicked, as the result alone could not tell a key that cancelled
        // the dialog from the click below.
        stillOpen = intro->isVisible();
        intro->CancelButton()->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(TAVIIntro::Result_Cancel, r);
}

// Player 1's record is named "Phone A" while ShowIntro is given another name, so the expected line
// shows that the passed name is the one displayed. The record's device type picks the link:
// iphone_howto_play for DEV_TYPE_IOS, joystick_howto_play for DEV_TYPE_ZEB.
TEST_F(IntroTest, ShowsPlayersAndLocksThePath) {
    proxy->GetCurrentDevice()->name = "Phone A";
    proxy->GetCurrentDevice()->address = "127.0.0.1";
    proxy->GetCurrentDevice()->dev_type = DEV_TYPE_IOS;
    proxy->GetCurrentDevice_2P()->name = "Pad";
    proxy->GetCurrentDevice_2P()->address = "Joystick1";
    proxy->GetCurrentDevice_2P()->dev_type = DEV_TYPE_ZEB;
    QString line1, line2;
    // Both start as the opposite of what is expected, so the test fails if the callback never
    // runs.
    bool pic2 = false, browse = true;
    RunIntro(
        [&] {
            line1 = intro->Player1Line()->text();
            line2 = intro->Player2Line()->text();
            pic2 = intro->Player2Picture()->isVisible();
            browse = intro->ChangePathButton()->isVisible();
            intro->CancelButton()->click();
        },
        "<b>Phone</b> & co", "Pad", true, true);
    // The name is text, never markup.
    EXPECT_EQ(
        "<a href=\"iphone_howto_play\"><font color=\"#FFFFFF\">&lt;b&gt;Phone&lt;/b&gt; &amp; co</font></a>"
        "<font color=\"#FFFFFF\">(Connected)</font>",
        line1.toStdString());
    EXPECT_EQ(
        "<a href=\"joystick_howto_play\"><font color=\"#FFFFFF\">Pad</font></a><font "
        "color=\"#FFFFFF\">(Connected)</font>",
        line2.toStdString());
    EXPECT_TRUE(pic2);
    EXPECT_FALSE(browse) << "a locked path has no Change Path";
    // Being hidden is not enough: the button is disabled too, so that a click() from code does
    // nothing either.
    EXPECT_FALSE(intro->ChangePathButton()->isEnabled());
}

// The player lines as a person sees them: each line's text fits its label
// whatever the name (a long one is cut, "(Connected)" stays), and the two
// players' pictures and lines lie side by side above the page, apart.
TEST_F(IntroTest, PlayerLinesFitTheirPlaces) {
    struct Case {
        const char* name;
        // Decides the line's wording: with DEV_TYPE_NONE the test does not ask for "(Connected)"
        // at the end.
        int kind;
        bool whileOpen;  // the line set by a status change, not at the start
    } cases[] = {
        {"Manual connect device", DEV_TYPE_IOS, false},
        {"Manual connect device", DEV_TYPE_ZEB, false},
        {"Manual connect device", DEV_TYPE_IOS, true},
        {"A phone whose owner gave it a very long name, longer than any line above the page could show",
         DEV_TYPE_ANDROID, false},
        {"A phone whose owner gave it a very long name, longer than any line above the page could show",
         DEV_TYPE_IOS, true},
        {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", DEV_TYPE_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind) + (c.whileOpen ? " open" : ""));
        // Both players get the same record, so the two halves of the dialog are measured with
        // equally long text.
        for (DeviceRecord* d : {proxy->GetCurrentDevice(), proxy->GetCurrentDevice_2P()}) {
            d->name = c.name;
            d->address = "127.0.0.1";
            d->dev_type = c.kind;
        }
        struct Seen {
            QRect pic, line;
            int textWidth = 0;
            QString plain;
        } seen[2];
        RunIntro(
            [&] {
                // The names passed to ShowIntro have already filled the lines here. Setting them
                // again through the status slot checks that this second way cuts a long name as
                // well.
                if (c.whileOpen) {
                    intro->On_PlayerStatusChanged(PLAYER_1P, c.name, ICS_CONNECTED);
                    intro->On_PlayerStatusChanged(PLAYER_2P, c.name, ICS_CONNECTED);
                }
                const QLabel* pics[2] = {intro->Player1Picture(), intro->Player2Picture()};
                const QLabel* lines[2] = {intro->Player1Line(), intro->Player2Line()};
                for (int i = 0; i < 2; ++i) {
                    seen[i].pic = pics[i]->geometry();
                    seen[i].line = lines[i]->geometry();
                    // The size hint is the width the text asks for and the geometry is the width
                    // it was given; a hint above the line's width would mean clipped text. Both
                    // are taken while the dialog is open and laid out.
                    seen[i].textWidth = lines[i]->sizeHint().width();
                    // The label holds HTML, so the document turns it back into the plain text a
                    // person reads, which the checks on its start and end need.
                    QTextDocument doc;
                    doc.setHtml(lines[i]->text());
                    seen[i].plain = doc.toPlainText();
                }
                intro->CancelButton()->click();
            },
            c.name, c.name, true);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_LE(seen[i].textWidth, seen[i].line.width()) << S(seen[i].plain);
            EXPECT_FALSE(seen[i].pic.intersects(seen[i].line));
            EXPECT_GE(seen[i].pic.left(), 50);
            EXPECT_LE(seen[i].line.right(), intro->width() - 50) << "inside the page's width";
            // For a long name this shows that the cut was made in the name and not at the end of
            // the whole line.
            if (c.kind != DEV_TYPE_NONE) {
                EXPECT_TRUE(seen[i].plain.endsWith("(Connected)")) << S(seen[i].plain);
            }
            // Four characters, such as "Manu" or "WWWW", prove that a cut name keeps its
            // beginning.
            EXPECT_TRUE(seen[i].plain.startsWith(QString(c.name).left(4))) << S(seen[i].plain);
        }
        EXPECT_FALSE(seen[0].line.intersects(seen[1].pic));
        EXPECT_LT(seen[0].line.right(), seen[1].pic.left());
        EXPECT_GE(seen[0].line.width(), 300) << "room for a usual name and \"(Connected)\"";
    }
}

// "Quit Game" shows once: the button writes its own (translated) text, so
// its pictures carry none (no white caption pixels on them).
TEST_F(IntroTest, QuitGameTextOnce) {
    // The caption comes from the button's own text; the loop then makes sure that no picture draws
    // a second one beneath it.
    EXPECT_EQ("Quit Game", intro->QuitGameButton()->text().toStdString());
    for (const char* name : {"btn_bigger.png", "btn_bigger_over.png", "btn_bigger_click.png", "btn_big.png",
                             "btn_big_over.png", "btn_big_click.png"}) {
        SCOPED_TRACE(name);
        const QImage picture(GetGameImagePath(QString::fromLatin1(name)));
        // A picture that failed to load has no rows, so the count would stay at zero and the check
        // would pass for nothing.
        ASSERT_FALSE(picture.isNull());
        int white = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // Counts nearly opaque, nearly white pixels: 240, 240, 240 at full alpha counts,
                // while 230, 230, 230 does not. Alpha is tested because a transparent pixel can
                // hold white without showing it.
                if (c.alpha() > 200 && c.red() > 235 && c.green() > 235 && c.blue() > 235) ++white;
            }
        EXPECT_EQ(0, white);
    }
}

// RunIntro's defaults give a one-player game with only player 1 named, so both changes reach the
// dialog through the status slot. A recovering link already reads "Disconnected" and takes Start
// away.
TEST_F(IntroTest, PlayerChangesWhileOpen) {
    bool start = true, pic2 = false, line2Visible = false;
    QString line1, line2;
    RunIntro([&] {
        // Player 2 on a one-player game.
        intro->On_PlayerStatusChanged(PLAYER_2P, "Phone B", ICS_CONNECTED);
        pic2 = intro->Player2Picture()->isVisible();
        line2Visible = intro->Player2Line()->isVisible();
        line2 = intro->Player2Line()->text();
        // Player 1 drops before the game: no Start.
        intro->On_PlayerStatusChanged(PLAYER_1P, "Phone A", ICS_RECOVERING);
        start = intro->StartButton()->isVisible();
        line1 = intro->Player1Line()->text();
        intro->CancelButton()->click();
    });
    EXPECT_TRUE(pic2);
    EXPECT_TRUE(line2Visible);
    EXPECT_EQ("Not Support", line2.toStdString());
    EXPECT_FALSE(start);
    EXPECT_EQ("Disconnected", line1.toStdString());
}

// Covers the second phase, which RunGame enters directly without ShowIntro. RunGame blocks as
// well, so the whole course is set up in nested callbacks beforehand: look at once, wait for the
// delayed button, drop player 1, then quit.
TEST_F(IntroTest, GamePhaseOffersQuitGameLate) {
    QSignalSpy startGame(intro.get(), &TAVIIntro::CallStartGame);
    bool quitEarly = true, startAfterDrop = true, timerSet = false;
    QString line1;
    qttest::WhenVisible(intro.get(), [&] {
        quitEarly = intro->QuitGameButton()->isVisible();
        // The timer must be running with the 300 ms that SetUp put into the timings.
        timerSet = intro->EnableTimer()->isActive() && intro->EnableTimer()->interval() == 300;
        // Player 1 drops mid-game: no Start, since the game runs.
        qttest::When(
            intro.get(), [&] { return intro->QuitGameButton()->isVisible(); },
            [&] {
                intro->On_PlayerStatusChanged(PLAYER_1P, "Phone A", ICS_DISCONNECTED);
                startAfterDrop = intro->StartButton()->isVisible();
                line1 = intro->Player1Line()->text();
                // Escape must not end the game phase; the click on the next line is what is meant
                // to let RunGame return.
                QTest::keyClick(intro.get(), Qt::Key_Escape);
                QTest::mouseClick(intro->QuitGameButton(), Qt::LeftButton);
            });
    });
    intro->RunGame();
    EXPECT_EQ(1, startGame.count());
    EXPECT_FALSE(quitEarly) << "no Quit Game before the delay";
    EXPECT_TRUE(timerSet);
    EXPECT_FALSE(startAfterDrop);
    EXPECT_EQ("Disconnected", line1.toStdString());
    EXPECT_EQ(TAVIIntro::Result_Cancel, intro->Result());
}

// While the dialog is up the proxy may retry 600 times for each player, and once it has closed the
// limit is 60. The first pair is therefore read inside the callback and the second after RunIntro.
TEST_F(IntroTest, RetryLimitsFollowTheDialog) {
    int shown1 = 0, shown2 = 0;
    RunIntro([&] {
        shown1 = proxy->GetRetryLimit(PLAYER_1P);
        shown2 = proxy->GetRetryLimit(PLAYER_2P);
        intro->CancelButton()->click();
    });
    EXPECT_EQ(600, shown1);
    EXPECT_EQ(600, shown2);
    EXPECT_EQ(60, proxy->GetRetryLimit(PLAYER_1P));
    EXPECT_EQ(60, proxy->GetRetryLimit(PLAYER_2P));
}

TEST_F(IntroTest, PageFileIsWrittenWhole) {
    // The two escaped bytes are one non-ASCII letter in UTF-8. Comparing raw bytes below catches a
    // page written in another encoding or cut short.
    const QString html = QString::fromUtf8("<html><body>Spiel \xc3\xa4 [1]</body></html>");
    EXPECT_EQ(0, intro->SetPageHtml(html));
    QFile f(TAVIIntro::TempPagePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(html.toUtf8(), f.readAll());
    EXPECT_TRUE(TAVIIntro::TempPagePath().endsWith("/TAVI/tempHTML.html"));
    // A second page replaces the first.
    intro->SetPageHtml("x");
    // Closing and opening again reads from the start of whatever the path names now, not from the
    // old handle's position at the end.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ("x", f.readAll().toStdString());
}

// Clicks Change Path three times in one run of the dialog: an existing file is reported, a missing
// one brings the error box, and an empty answer stands for a cancelled chooser. Each step starts
// only when the one before has shown its effect.
TEST_F(IntroTest, ChangePathReportsAnExistingFile) {
    QTemporaryDir dir;
    const QString program = dir.filePath("game");
    // Creates an empty file; the temporary QFile closes it at the end of the statement. It only
    // has to exist.
    QFile(program).open(QIODevice::WriteOnly);
    QSignalSpy update(intro.get(), &TAVIIntro::UpdateExePath);
    QString chosen = program;
    // The chooser captures the variable by reference, so changing chosen changes what the next
    // click gets.
    intro->SetFileChooser([&](QWidget*) { return chosen; });
    int errorBoxes = 0;
    RunIntro([&] {
        intro->ChangePathButton()->click();
        qttest::When(
            intro.get(), [&] { return update.count() == 1; },
            [&] {
                // The path lies in the same folder but was never created. The wait for the box is
                // registered before the click further down, because a modal box would keep that
                // click from returning.
                chosen = dir.filePath("missing");
                // The error box is modal: answered once it shows.
                qttest::When(
                    intro.get(),
                    [&] {
                        auto* box = intro->findChild<QMessageBox*>();
                        return box != nullptr && box->isVisible() && box->text() == "Game path error.";
                    },
                    [&] {
                        ++errorBoxes;
                        intro->findChild<QMessageBox*>()->button(QMessageBox::Ok)->click();
                        // Waits until the answered box is gone, so that the last click does not
                        // run while it is still being taken down.
                        qttest::When(
                            intro.get(), [&] { return intro->findChild<QMessageBox*>() == nullptr; },
                            [&] {
                                chosen.clear();
                                intro->ChangePathButton()->click();
                                qttest::When(
                                    intro.get(),
                                    [&] { return intro->Result() == TAVIIntro::Result_ChangePath; },
                                    [&] { intro->CancelButton()->click(); });
                            });
                    });
                intro->ChangePathButton()->click();
            });
    });
    // Still one signal after three clicks: neither the missing file nor the empty answer was
    // reported. It is an ASSERT because the lines below index the first entry.
    ASSERT_EQ(1, update.count());
    // The arguments are the 3 that RunIntro hands to ShowIntro, the program's folder, and its full
    // path.
    EXPECT_EQ(3, update[0][0].toInt());
    EXPECT_EQ(dir.path().toStdString(), update[0][1].toString().toStdString());
    EXPECT_EQ(program.toStdString(), update[0][2].toString().toStdString());
    EXPECT_EQ(1, errorBoxes);
}

// Checks that the page view stays at the owner's position plus the offset through showing, moving
// and resizing. Positions are compared in global coordinates as well, since those hold whatever
// the view's parent is.
TEST(QAXWgtTest, FollowsItsOwner) {
    QWidget owner;
    owner.setGeometry(100, 80, 600, 400);
    QAXWgt web(&owner);
    // As the pre-game dialog places it: the widget covers the page's place.
    web.setGeometry(50, 55, 300, 200);
    web.SetOffset(50, 55);
    web.SetSize(300, 200);
    EXPECT_EQ(QSize(300, 200), web.HostSize());
    web.SetSize(-1, 100);
    EXPECT_EQ(QSize(300, 200), web.HostSize()) << "a negative size is ignored";
    owner.show();
    web.show();
    ASSERT_TRUE(WaitUntil([&] { return web.View()->isVisible(); }));
    EXPECT_EQ(QPoint(50, 55), web.View()->pos()) << "at the owner's position plus the offset";
    EXPECT_EQ(QSize(300, 200), web.View()->size());
    EXPECT_EQ(owner.mapToGlobal(QPoint(50, 55)), web.View()->mapToGlobal(QPoint(0, 0)));
    web.hide();
    EXPECT_FALSE(web.View()->isVisible());
    owner.move(200, 150);
    // The owner moved while the page was hidden, so the new origin is passed on before it shows
    // again. With the owner's origin at 200, 150 the page has to start at 250, 205.
    web.MoveWithOwner(owner.mapToGlobal(QPoint()).x(), owner.mapToGlobal(QPoint()).y());
    web.show();
    EXPECT_TRUE(web.View()->isVisible());
    EXPECT_EQ(owner.mapToGlobal(QPoint(50, 55)), web.View()->mapToGlobal(QPoint(0, 0)));
    // Resizing the widget resizes the page with it.
    web.resize(320, 210);
    // The size now comes from the widget's own resize and replaces the 300 by 200 set through
    // SetSize; the offset must stay as it was.
    EXPECT_EQ(QSize(320, 210), web.View()->size());
    EXPECT_EQ(owner.mapToGlobal(QPoint(50, 55)), web.View()->mapToGlobal(QPoint(0, 0)));
    // A function the page does not define, or a name that is not one, does
    // nothing.
    web.CallPageFunction("noSuchFunction");
    web.CallPageFunction("alert('x')");
    web.Refresh();
}

}  // namespace

namespace {

// How To Play and the player lines' links call the page's functions by
// their names; a name that is not one calls nothing.
TEST_F(IntroTest, HowToPlayAndLinksCallPageFunctions) {
    // Each function writes its own word into the page title, the one thing the test can read back
    // to learn which function ran.
    const QString page = QStringLiteral(
        "<html><head><script>"
        "function showHowToPlay() { document.title = 'general'; }"
        "function iphone_howto_play() { document.title = 'phone'; }"
        "function joystick_howto_play() { document.title = 'controller'; }"
        "</script></head><body>Page</body></html>");
    TaviWebView* view = intro->WebHost()->View();
    QStringList titles;
    auto title = [&] { return view->title(); };
    bool loaded = false;
    // Connected before ShowIntro so that the load cannot be missed. Only a successful load of a
    // local file counts, so one of any other address does not start the clicks too early.
    QObject::connect(view, &QWebEngineView::loadFinished, intro.get(),
                     [&](bool ok) { loaded = ok && view->url().isLocalFile(); });
    qttest::WhenVisible(intro.get(), [&] {
        qttest::When(
            intro.get(), [&] { return loaded; },
            [&] {
                // No player 1: the general page function.
                intro->HowToPlayButton()->click();
                // A page's script runs in the web engine's own time, so each call is followed by a
                // wait for its title before the next one is made.
                qttest::When(
                    intro.get(), [&] { return title() == "general"; },
                    [&] {
                        titles << title();
                        // The record is changed while the dialog is open, and the same button must
                        // now call the controller's function: the device is looked up at the
                        // click, not when the dialog opened.
                        proxy->GetCurrentDevice()->name = "Pad";
                        proxy->GetCurrentDevice()->address = "Joystick1";
                        proxy->GetCurrentDevice()->dev_type = DEV_TYPE_ZEB;
                        intro->HowToPlayButton()->click();
                        qttest::When(
                            intro.get(), [&] { return title() == "controller"; },
                            [&] {
                                titles << title();
                                intro->On_linkActivated("alert('x');iphone_howto_play");
                                // A link names its function itself, so the phone's page function
                                // runs although player 1 is a controller by now.
                                intro->On_linkActivated("iphone_howto_play");
                                qttest::When(
                                    intro.get(), [&] { return title() == "phone"; },
                                    [&] {
                                        titles << title();
                                        intro->CancelButton()->click();
                                    },
                                    30000);
                            },
                            30000);
                    },
                    30000);
            },
            60000);
    });
    // Empty names mean that no player is connected at the start. The call returns after the
    // innermost callback clicks Cancel, so the locals captured by reference outlive their use.
    intro->ShowIntro(1, page, false, QString(), QString(), false);
    EXPECT_EQ((QStringList{"general", "controller", "phone"}), titles);
}

}  // namespace

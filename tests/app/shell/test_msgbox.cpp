// The message box as pages use it: styles, results, the busy rule and its
// queue, modeless boxes, the progress box, links, and release while busy.
#include "shelltest.h"

#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

using shelltest::Recorder;
using shelltest::S;
using shelltest::Spin;
using shelltest::WaitUntil;
using shelltest::WhenVisible;

namespace {

MsgBoxInfo Info(const QString& text, int style, int mode = 1, bool queue = true, bool autoClose = false) {
    MsgBoxInfo info;
    info.sText = text;
    info.iStyle = style;
    info.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    info.iMode = mode;
    info.bAutoClose = autoClose;
    info.bQueue = queue;
    return info;
}

class MsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        box = TAVIMsgBox::GetInstance(true);
        ASSERT_NE(box, nullptr);
        // As the main window, the box's owner, opens its links.
        QObject::connect(box, &TAVIMsgBox::LinkToOpen, box,
                         [](const QString& link) { ShellOpen::GetInstance()->OpenLink(link); });
        Recorder().m_Entries.clear();
    }
    void TearDown() override {
        qttest::ResetProgramState();
        Spin(10);
    }

    QPushButton* Button(const QString& name) const {
        if (name == QLatin1String("OK")) return box->m_pOK;
        if (name == QLatin1String("Connect")) return box->m_pConnect;
        if (name == QLatin1String("Devices")) return box->m_pDevices;
        if (name == QLatin1String("Cancel")) return box->m_pCancel;
        if (name == QLatin1String("Exit")) return box->m_pExit;
        if (name == QLatin1String("Yes")) return box->m_pYes;
        if (name == QLatin1String("No")) return box->m_pNo;
        if (name == QLatin1String("WideCancel")) return box->m_pWideCancel;
        return nullptr;
    }
    QStringList VisibleButtons() const {
        QStringList names;
        for (const char* n : {"OK", "Connect", "Devices", "Cancel", "Exit", "Yes", "No", "WideCancel"})
            if (Button(QLatin1String(n))->isVisible()) names << QLatin1String(n);
        return names;
    }
    bool BackgroundIs(const QString& picture) const {
        return box->Background()->pixmap().toImage() == LoadCachedPixmap(GetGameImagePath(picture)).toImage();
    }
    // A modal request, with act run once the box shows.
    int Modal(const MsgBoxInfo& info, std::function<void()> act) {
        WhenVisible(box, std::move(act));
        return box->ShowMsg(info);
    }

    TAVIMsgBox* box = nullptr;
};

}  // namespace

TEST_F(MsgBoxTest, StylesShowTheirButtonsAndPictures) {
    struct Case {
        int style;
        QStringList buttons;
        QString background;
        bool browser = false;
        bool animation = false;
        bool qr = false;
        bool check = false;
    };
    const QList<Case> cases = {
        {0x40005, {"OK"}, "tavi_setting_update_bg.png"},
        {0x10001, {"OK"}, "tavi_warning_bg.png"},
        {0x80001, {"OK"}, "insert pincode.png"},
        {0x20008, {"Yes", "No"}, "tavi_caution_bg.png"},
        {0x10, {"Devices", "WideCancel"}, "tavi_caution_bg.png"},
        {0x20, {"Devices", "WideCancel"}, "tavi_caution_bg.png"},
        {0x12030, {"Devices", "WideCancel"}, "tavi_warning_bg.png", true},
        {0x26001, {"OK"}, "tavi_caution_bg.png", true},
        {0x100040, {"Connect", "Cancel"}, "tavi_caution_bg.png", false, true},
        {0x81, {"OK"}, "tavi_caution_3.png", false, false, true},
        {0x20102, {"Cancel"}, "tavi_caution_bg.png", false, false, false, true},
        {0x20204, {"Exit"}, "tavi_caution_bg.png", false, false, false, true},
        {0x20400, {}, "tavi_caution_bg.png", false, false, false, true},
        // No picture bit: the caution background stays.
        {0x1, {"OK"}, "tavi_caution_bg.png"},
        {0x800001, {"OK"}, "tavi_caution_bg.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.style, 16).toStdString());
        ASSERT_EQ(box->ShowMsg(Info(QStringLiteral("style test"), c.style, 2)), MBR_EXIT);
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(VisibleButtons(), c.buttons);
        EXPECT_TRUE(BackgroundIs(c.background));
        EXPECT_EQ(box->size(), box->Background()->size());
        EXPECT_EQ(box->TextBrowser()->isVisible(), c.browser);
        EXPECT_EQ(box->TextLabel()->isVisible(), !c.browser);
        EXPECT_EQ(box->CheckBox()->isVisible(), c.check);
        const QSize bg = box->Background()->size();
        if (c.check) {
            EXPECT_EQ(box->CheckBox()->pos(), QPoint(40, bg.height() - 60));
        }
        EXPECT_EQ(box->TextLabel()->size(), QSize(bg.width() - 80, bg.height() - 185));
        QList<QLabel*> animation;
        for (QLabel* l : box->findChildren<QLabel*>())
            if (l->movie()) animation << l;
        ASSERT_EQ(animation.size(), 1);
        EXPECT_EQ(animation[0]->isVisible(), c.animation);
        if (c.animation) {
            EXPECT_EQ(animation[0]->movie()->state(), QMovie::Running);
            EXPECT_EQ(animation[0]->geometry(), QRect(bg.width() / 2 - 231 / 2, 100, 231, 86));
        }
        const QImage qr = LoadCachedPixmap(GetGameImagePath(QStringLiteral("img_qr_code.png"))).toImage();
        int qrShown = 0;
        for (QLabel* l : box->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->pixmap().toImage() != qr) continue;
            ++qrShown;
            EXPECT_EQ(l->pos(), QPoint(151, 100));
        }
        EXPECT_EQ(qrShown, c.qr ? 1 : 0);
        box->hide();
    }
}

TEST_F(MsgBoxTest, EachButtonGivesItsResult) {
    struct Case {
        int style;
        QString button;
        bool tick;
        int result;
        int tickResult;
    };
    const QList<Case> cases = {
        {0x40005, "OK", false, MBR_OK, 0},
        {0x20101, "OK", false, MBR_OK, 0},
        {0x20101, "OK", true, MBR_OK_TICKED, MBR_CHECK1_ON},
        {0x20202, "Cancel", false, MBR_CANCEL, 0},
        {0x20202, "Cancel", true, MBR_CANCEL_TICKED, MBR_CHECK2_ON},
        {0x20404, "Exit", false, MBR_EXIT, 0},
        {0x20404, "Exit", true, MBR_EXIT_TICKED, MBR_CHECK3_ON},
        {0x20008, "Yes", false, MBR_YES, 0},
        {0x20008, "No", false, MBR_NO, 0},
        {0x10, "Devices", false, MBR_DEVICES, 0},
        {0x20, "WideCancel", false, MBR_CANCEL, 0},
        {0x100040, "Connect", false, MBR_CONNECTREMOTE, 0},
        {0x100040, "Cancel", false, MBR_CANCEL, 0},
        {0x81, "OK", false, MBR_OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(QString::number(c.style, 16) + QLatin1Char(' ') + c.button) +
                     (c.tick ? " ticked" : ""));
        QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
        QSignalSpy recover(box, &TAVIMsgBox::OnCancelRecover);
        int duringTick = -1;
        bool stillShownAfterTick = false;
        const int result = Modal(Info(QStringLiteral("question"), c.style), [&] {
            if (c.tick) {
                QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
                WaitUntil([&] { return clicked.count() == 1; }, 5000);
                duringTick = box->GetResult();
                stillShownAfterTick = box->isVisible();
            }
            QTest::mouseClick(Button(c.button), Qt::LeftButton);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(box->GetResult(), c.result);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(clicked.count(), c.tick ? 2 : 1);
        EXPECT_EQ(recover.count(), 0);
        if (c.tick) {
            EXPECT_EQ(duringTick, c.tickResult);
            EXPECT_TRUE(stillShownAfterTick);
        }
    }
}

// Ticking the box twice clears it: the box reports the cleared state, and
// the button then answers as if it had never been ticked.
TEST_F(MsgBoxTest, AClearedTickReportsItsOwnResult) {
    struct Case {
        int style;
        QString button;
        int clearedResult;
        int result;
    };
    const QList<Case> cases = {
        {0x20101, "OK", MBR_CHECK1_OFF, MBR_OK},
        {0x20202, "Cancel", MBR_CHECK2_OFF, MBR_CANCEL},
        {0x20404, "Exit", MBR_CHECK3_OFF, MBR_EXIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(QString::number(c.style, 16) + QLatin1Char(' ') + c.button));
        QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
        int afterClear = -1;
        const int result = Modal(Info(QStringLiteral("question"), c.style), [&] {
            QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
            WaitUntil([&] { return clicked.count() == 1; }, 5000);
            QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
            WaitUntil([&] { return clicked.count() == 2; }, 5000);
            afterClear = box->GetResult();
            QTest::mouseClick(Button(c.button), Qt::LeftButton);
        });
        EXPECT_EQ(afterClear, c.clearedResult);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(clicked.count(), 3);
    }
}

TEST_F(MsgBoxTest, RecoveryBoxesSignalCancelRecover) {
    QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
    QSignalSpy recover(box, &TAVIMsgBox::OnCancelRecover);
    const int result = Modal(Info(QStringLiteral("recovering"), MBS_RECOVERY | MBS_CANCEL | MBS_CHECK1), [&] {
        QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
        WaitUntil([&] { return recover.count() == 1; }, 5000);
        QTest::mouseClick(box->m_pCancel, Qt::LeftButton);
    });
    EXPECT_EQ(result, MBR_CANCEL_TICKED);
    EXPECT_EQ(recover.count(), 2);
    EXPECT_EQ(clicked.count(), 0);
}

// A tick left from one question never answers the next one.
TEST_F(MsgBoxTest, EveryQuestionStartsWithTheCheckBoxClear) {
    EXPECT_EQ(Modal(Info(QStringLiteral("first"), 0x20101),
                    [&] {
                        QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
                        Spin(50);
                        QTest::mouseClick(box->m_pOK, Qt::LeftButton);
                    }),
              MBR_OK_TICKED);
    QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
    bool clearWhenShown = false;
    EXPECT_EQ(Modal(Info(QStringLiteral("second"), 0x20101),
                    [&] {
                        clearWhenShown = !box->CheckBox()->isChecked();
                        QTest::mouseClick(box->m_pOK, Qt::LeftButton);
                    }),
              MBR_OK);
    EXPECT_TRUE(clearWhenShown);
    EXPECT_EQ(clicked.count(), 1);  // no signal for the reset itself
}

TEST_F(MsgBoxTest, EscapeClosesWithoutSignal) {
    QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
    EXPECT_EQ(Modal(Info(QStringLiteral("escape"), 0x20008), [&] { QTest::keyClick(box, Qt::Key_Escape); }),
              MBR_EXIT);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(clicked.count(), 0);

    // After a tick the result is the check box's; Escape adds no signal.
    EXPECT_EQ(Modal(Info(QStringLiteral("escape ticked"), 0x20101),
                    [&] {
                        QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
                        WaitUntil([&] { return clicked.count() == 1; }, 5000);
                        QTest::keyClick(box, Qt::Key_Escape);
                    }),
              MBR_CHECK1_ON);
    EXPECT_EQ(clicked.count(), 1);
}

// Only the user answers a box: one that the program ends instead (another
// page hides it, an auto-close, the program's exit ending the modal run)
// reports MBR_UNANSWERED, whatever button it had, and no signal.
TEST_F(MsgBoxTest, ABoxTheProgramEndsIsUnanswered) {
    struct Case {
        const char* name;
        int style;
        bool autoClose;
        std::function<void(TAVIMsgBox*)> end;
        bool underMainLoop;
    };
    const Case cases[] = {
        {"hidden by another page", 0x4000f, false, [](TAVIMsgBox* b) { b->hide(); }, false},
        {"hidden by another page, check box changed", 0x20104, false,
         [](TAVIMsgBox* b) {
             QTest::mouseClick(b->CheckBox(), Qt::LeftButton);
             WaitUntil([&] { return b->GetResult() == MBR_CHECK1_ON; }, 5000);
             b->hide();
         },
         false},
        {"auto-closed", 0x20004, true, [](TAVIMsgBox* b) { b->HideIfAutoClose(); }, false},
        {"the program's exit", 0x4000f, false, [](TAVIMsgBox*) { QCoreApplication::exit(0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
        const MsgBoxInfo info = Info(QStringLiteral("unanswered"), c.style, 1, true, c.autoClose);
        int result = -100;
        WhenVisible(box, [&] { c.end(box); });
        if (c.underMainLoop) {
            // As in the program: the box's modal run inside the main loop,
            // which the exit ends together with it.
            QTimer failSafe;
            failSafe.setSingleShot(true);
            QObject::connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            failSafe.start(20000);
            QTimer::singleShot(0, box, [&] { result = box->ShowMsg(info); });
            EXPECT_EQ(QApplication::exec(), 0);
        } else {
            result = box->ShowMsg(info);
        }
        EXPECT_EQ(result, MBR_UNANSWERED);
        EXPECT_EQ(box->GetResult(), MBR_UNANSWERED);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(clicked.count(), c.style & MBS_CHECK1 ? 1 : 0);
    }
    // A modeless box hidden by the program reads as unanswered too.
    box->ShowMsg(Info(QStringLiteral("modeless"), 0x20008, 2));
    box->hide();
    EXPECT_EQ(box->GetResult(), MBR_UNANSWERED);
}

TEST_F(MsgBoxTest, ModelessReturnsAtOnceAndSignalsTheAnswer) {
    QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
    int seen = -1;
    QObject::connect(box, &TAVIMsgBox::OnClicked, box,
                     [&] { seen = TAVIMsgBox::GetInstance(false)->GetResult(); });
    EXPECT_EQ(box->ShowMsg(Info(QStringLiteral("later"), 0x20008, 2)), MBR_EXIT);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(box->m_pNo, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return clicked.count() == 1; }));
    EXPECT_EQ(seen, MBR_NO);
    EXPECT_EQ(box->GetResult(), MBR_NO);
    EXPECT_FALSE(box->isVisible());
}

// A request that comes while an answer is on its way to its caller (the
// box is down, and events run before the caller has the answer) is taken
// as one that comes while the box shows: refused, and queued when it asks
// to be. Each caller gets its own person's answer.
TEST_F(MsgBoxTest, ARequestWhileAnAnswerIsOnItsWayWaitsItsTurn) {
    box->SetTimings({.nextMsgIntervalMs = 20});
    struct Case {
        const char* name;
        int mode;
        int style;
        std::function<void(TAVIMsgBox*)> answer;  // the person's answer to the first box
        int result;                               // what the first caller gets
    };
    const Case cases[] = {
        {"OK on a modal box", 1, 0x10001, [](TAVIMsgBox* b) { b->m_pOK->click(); }, MBR_OK},
        {"Escape on a modal box", 1, 0x10001, [](TAVIMsgBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, MBR_EXIT},
        {"No on a modeless box", 2, 0x10008, [](TAVIMsgBox* b) { b->m_pNo->click(); }, MBR_NO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first caller's answer: ShowMsg's result, or for a modeless
        // box what OnClicked's receivers read first.
        QList<int> reads;
        const QMetaObject::Connection clicks =
            QObject::connect(box, &TAVIMsgBox::OnClicked, box, [&] { reads << box->GetResult(); });
        int first = MBR_NONE;
        int second = MBR_NONE;  // what the second request's ShowMsg returned
        auto firstAnswered = [&] { return c.mode == 1 ? first != MBR_NONE : !reads.isEmpty(); };
        std::unique_ptr<qttest::AtNextHide> during;
        int secondShown = 0;
        QString taken;  // the text of the box answered last, while it goes
        bool secondAfterAnswer = true;
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, [&] {
            if (!box->isVisible()) {
                taken.clear();
                return;
            }
            if (box->TextLabel()->text() == taken) return;
            taken = box->TextLabel()->text();
            if (taken == QLatin1String("first")) {
                during = std::make_unique<qttest::AtNextHide>(
                    box, [&] { second = box->ShowMsg(Info(QStringLiteral("second"), 0x10001)); });
                c.answer(box);
            } else {
                ++secondShown;
                secondAfterAnswer = secondAfterAnswer && firstAnswered();
                box->m_pOK->click();
            }
        });
        person.start(2);
        const int shown = box->ShowMsg(Info(QStringLiteral("first"), c.style, c.mode));
        if (c.mode == 1) first = shown;
        EXPECT_TRUE(WaitUntil([&] { return secondShown == 1 && !box->isVisible() && box->QueuedCount() == 0; }));
        person.stop();
        QObject::disconnect(clicks);
        if (c.mode != 1) first = reads.value(0, MBR_NONE);
        EXPECT_EQ(first, c.result);
        if (c.result != MBR_EXIT) {
            EXPECT_EQ(reads.value(0, MBR_NONE), c.result);
        }
        EXPECT_EQ(second, MBR_QUEUED);
        EXPECT_TRUE(secondAfterAnswer) << "the second box showed before the first caller had its answer";
        if (box->isVisible()) box->hide();
    }
}

TEST_F(MsgBoxTest, BusyBoxRefusesAndQueuesInOrder) {
    EXPECT_EQ(box->ShowMsg(Info(QStringLiteral("first"), 0x20001, 2)), MBR_EXIT);
    // Without bQueue: refused and never shown.
    EXPECT_EQ(box->ShowMsg(Info(QStringLiteral("dropped"), 0x20001, 2, false)), MBR_QUEUED);
    box->QueueMsg(Info(QStringLiteral("dropped too"), 0x20001, 2, false));
    // Queued, each asking for auto-close (which a queued box never gets).
    for (const char* text : {"second", "third", "fourth"})
        EXPECT_EQ(box->ShowMsg(Info(QLatin1String(text), 0x20001, 2, true, true)), MBR_QUEUED);
    EXPECT_EQ(box->QueuedCount(), 3);
    EXPECT_EQ(box->TextLabel()->text(), QStringLiteral("first"));

    QStringList shown;
    QList<qint64> gaps;
    // From the click, which comes before the close: the next box never
    // shows sooner than 3 s after it (1 ms for rounding), later when the
    // machine is loaded.
    QElapsedTimer sinceClose;
    sinceClose.start();
    QTest::mouseClick(box->m_pOK, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !box->isVisible(); }));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return box->isVisible(); }, 15000)) << i;
        gaps << sinceClose.elapsed();
        shown << box->TextLabel()->text();
        box->HideIfAutoClose();  // shown from the queue: not auto-closing
        Spin(100);
        EXPECT_TRUE(box->isVisible());
        sinceClose.restart();
        QTest::mouseClick(box->m_pOK, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return !box->isVisible(); }));
    }
    EXPECT_EQ(shown, (QStringList{"second", "third", "fourth"}));
    for (qint64 gap : gaps) EXPECT_GE(gap, 3000 - 1);
    // Nothing else comes.
    Spin(3500);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->QueuedCount(), 0);
}

// A request with a time limit goes by itself, unanswered; one that waits
// in the queue shows for what is left of its time, and not at all once its
// time has run out.
TEST_F(MsgBoxTest, ATimedRequestGoesByItselfAndNotAfterItsTime) {
    box->SetTimings({.nextMsgIntervalMs = 20});
    auto timed = [](const char* text, int ms) {
        MsgBoxInfo info = Info(QLatin1String(text), 0x20004, 2);
        info.iTimeoutMs = ms;
        return info;
    };
    QSignalSpy clicked(box, &TAVIMsgBox::OnClicked);
    EXPECT_EQ(box->ShowMsg(timed("alone", 100)), MBR_EXIT);
    ASSERT_TRUE(box->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !box->isVisible(); }));
    EXPECT_EQ(box->GetResult(), MBR_UNANSWERED);
    EXPECT_EQ(clicked.count(), 0);

    struct Case {
        const char* name;
        int answerAfterMs;
        bool shown;
    };
    for (const Case& c : {Case{"first box answered in time", 0, true}, Case{"answered too late", 2000, false}}) {
        SCOPED_TRACE(c.name);
        box->ShowMsg(Info(QStringLiteral("first"), 0x20001, 2));
        EXPECT_EQ(box->ShowMsg(timed("timed", 1500)), MBR_QUEUED);
        bool seen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&] { seen = seen || (box->isVisible() && box->TextLabel()->text() == "timed"); });
        watch.start(1);
        Spin(c.answerAfterMs);
        QTest::mouseClick(box->m_pOK, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return box->QueuedCount() == 0 && (seen || !c.shown); }));
        // Down by itself, unanswered.
        ASSERT_TRUE(WaitUntil([&] { return !box->isVisible(); }));
        EXPECT_EQ(seen, c.shown);
        if (c.shown) {
            EXPECT_EQ(box->GetResult(), MBR_UNANSWERED);
        }
    }
}

TEST_F(MsgBoxTest, HideIfAutoCloseHidesOnlyAutoClosingBoxes) {
    box->ShowMsg(Info(QStringLiteral("stays"), 0x20001, 2, true, false));
    box->HideIfAutoClose();
    EXPECT_TRUE(box->isVisible());
    box->hide();
    box->ShowMsg(Info(QStringLiteral("goes"), 0x20001, 2, true, true));
    box->HideIfAutoClose();
    EXPECT_FALSE(box->isVisible());
}

TEST_F(MsgBoxTest, ProgressReturnsAfterHalfASecondAndStays) {
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(box->ShowMsg(Info(QStringLiteral("Loading..."), MBS_PROGRESS)), MBR_OK);
    // Its first tick ends the modal run: a coarse timer, up to a twentieth
    // early (1 ms for rounding); the tick ends it however late it comes.
    const qint64 elapsed = t.elapsed();
    EXPECT_GE(elapsed, 500 * 95 / 100 - 1);
    EXPECT_LT(elapsed, 3000);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    // Out of the modal stack: other windows take input, and the box can go.
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
    EXPECT_TRUE(box->ProgressText()->isVisible());
    EXPECT_EQ(box->ProgressText()->text(), QStringLiteral("Loading..."));
    EXPECT_EQ(box->size(),
              LoadCachedPixmap(GetGameImagePath(QStringLiteral("TAVI_progressing_BK.png"))).size());
    // Busy meanwhile.
    EXPECT_EQ(box->ShowMsg(Info(QStringLiteral("meanwhile"), 0x20001, 2, false)), MBR_QUEUED);
    Spin(1000);
    EXPECT_TRUE(box->isVisible());
    // The caller hides it first.
    box->hide();
    EXPECT_FALSE(box->isVisible());
}

// The ticks are counted, not timed: first the test gives them one at a time
// (the box's own timer never comes), then the box's own timer ends it.
TEST_F(MsgBoxTest, ProgressGoesAfterFiftyTicks) {
    box->SetTimings({.progressIntervalMs = std::numeric_limits<int>::max()});
    // The first tick ends the modal run.
    qttest::When(box, [&] { return QApplication::activeModalWidget() == box; }, [&] { box->On_ProgressTimeup(); });
    EXPECT_EQ(box->ShowMsg(Info(QStringLiteral("Loading..."), MBS_PROGRESS)), MBR_OK);
    int ticks = 1;
    while (box->isVisible() && ticks < 100) {
        box->On_ProgressTimeup();
        ++ticks;
    }
    EXPECT_EQ(ticks, 50) << "the box went after that many ticks";

    box->SetTimings({.progressIntervalMs = 20});  // 50 ticks in about 1 s instead of 25 s
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(box->ShowMsg(Info(QStringLiteral("Loading..."), MBS_PROGRESS)), MBR_OK);
    EXPECT_TRUE(box->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !box->isVisible(); }, 10000));
    EXPECT_GE(t.elapsed(), 50 * 20 * 95 / 100 - 1);  // a coarse timer: up to a twentieth early
    Spin(200);
    EXPECT_FALSE(box->isVisible());
}

TEST_F(MsgBoxTest, LeftoverProgressTickLeavesTheNextBoxModal) {
    box->SetTimings({.progressIntervalMs = 20});
    EXPECT_EQ(box->ShowMsg(Info(QStringLiteral("Loading..."), MBS_PROGRESS)), MBR_OK);
    box->hide();  // the loading is over
    // A tick the timer had posted before it was stopped arrives during the
    // next box's modal run.
    QMetaObject::invokeMethod(box, "On_ProgressTimeup", Qt::QueuedConnection);
    bool stillModal = false;
    const int result = Modal(Info(QStringLiteral("Cannot Load Game Module"), MBS_WARNING | MBS_OK), [&] {
        Spin(100);
        stillModal = box->isVisible() && box->isModal();
        box->m_pOK->click();
    });
    EXPECT_TRUE(stillModal);
    EXPECT_EQ(MBR_OK, result);
    EXPECT_FALSE(box->isVisible());
}

TEST_F(MsgBoxTest, LabelLinksOpenOnlyInsideTheProgramFolder) {
    const QString program = QFileInfo(GetProgramFolder()).canonicalFilePath();
    // A user's click on the label's link.
    Modal(Info(QStringLiteral("<a href=\"\\[%AppPath%]help/a.htm\">help</a>"), 0x20001), [&] {
        QLabel* label = box->TextLabel();
        label->setAlignment(Qt::AlignCenter);
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        WaitUntil([&] { return !Recorder().m_Entries.isEmpty(); }, 3000);
        box->hide();
    });
    ASSERT_EQ(Recorder().Urls().size(), 1);
    EXPECT_EQ(Recorder().Urls()[0], QUrl::fromLocalFile(program + QStringLiteral("/help/a.htm")));

    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "\\[%AppPath%]../../../etc/passwd",
                             "[%AppPath%]help/../../x.htm", "/etc/passwd", "mailto:a@example.com"})
        emit box->TextLabel()->linkActivated(QLatin1String(link));
    EXPECT_EQ(Recorder().Urls().size(), 1);
    emit box->TextLabel()->linkActivated(QStringLiteral("https://www.example.com/help?x=1"));
    ASSERT_EQ(Recorder().Urls().size(), 2);
    EXPECT_EQ(Recorder().Urls()[1], QUrl(QStringLiteral("https://www.example.com/help?x=1")));
}

TEST_F(MsgBoxTest, BrowserLinksOpenAndTheTextStays) {
    const QString html = QStringLiteral(
        "<p>Read <a href=\"http://www.example.com/more\">more</a> or "
        "<a href=\"javascript:alert(1)\">this</a></p>");
    box->ShowMsg(Info(html, MBS_TEXTBROWSER | MBS_HTML | MBS_OK, 2));
    ASSERT_TRUE(box->TextBrowser()->isVisible());
    emit box->TextBrowser()->anchorClicked(QUrl(QStringLiteral("http://www.example.com/more")));
    emit box->TextBrowser()->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    ASSERT_EQ(Recorder().Urls().size(), 1);
    EXPECT_EQ(Recorder().Urls()[0], QUrl(QStringLiteral("http://www.example.com/more")));
    EXPECT_TRUE(box->TextBrowser()->toPlainText().startsWith(QStringLiteral("Read more or this")));
    box->hide();

    // Plain text stays plain.
    box->ShowMsg(Info(QStringLiteral("<b>not bold</b>"), MBS_TEXTBROWSER | MBS_OK, 2));
    EXPECT_EQ(box->TextBrowser()->toPlainText(), QStringLiteral("<b>not bold</b>"));
}

// Released while its own modal loop runs: the loop ends (unanswered), the
// box goes afterwards, and nothing touches it in between.
TEST_F(MsgBoxTest, ReleaseDuringAModalRun) {
    QPointer<TAVIMsgBox> watched(box);
    const int result = Modal(Info(QStringLiteral("going"), 0x20001), [] { TAVIMsgBox::ReleaseInstance(); });
    EXPECT_EQ(result, MBR_UNANSWERED);
    EXPECT_EQ(TAVIMsgBox::GetInstance(false), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return watched.isNull(); }, 3000));

    // From a click handler.
    box = TAVIMsgBox::GetInstance(true);
    watched = box;
    QObject::connect(box, &TAVIMsgBox::OnClicked, [] { TAVIMsgBox::ReleaseInstance(); });
    EXPECT_EQ(Modal(Info(QStringLiteral("going too"), 0x20001),
                    [&] { QTest::mouseClick(box->m_pOK, Qt::LeftButton); }),
              MBR_OK);
    EXPECT_TRUE(WaitUntil([&] { return watched.isNull(); }, 3000));
    EXPECT_EQ(TAVIMsgBox::GetInstance(false), nullptr);

    // A later GetInstance makes a new box; no box, no request.
    box = TAVIMsgBox::GetInstance(true);
    EXPECT_NE(box, nullptr);
    TAVIMsgBox::ReleaseInstance();
    EXPECT_EQ(TAVIMsgBox::GetInstance(false), nullptr);
    box = TAVIMsgBox::GetInstance(true);
}

// The builder's request is the common set-up; each setter changes the one
// field it names.
TEST(MsgBoxRequest, EachSetterChangesOnlyItsField) {
    using tavi::ui::MsgBoxRequest;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    struct Case {
        const char* name;
        MsgBoxInfo info;
        Qt::Alignment alignment;
        int mode;
        bool autoClose;
        bool queue;
        int timeoutMs;
    };
    const MsgBoxRequest plain(QStringLiteral("text"), MBS_WARNING | MBS_OK);
    const QList<Case> cases = {
        {"common", plain, left, 1, false, true, 0},
        {"centred", MsgBoxRequest(plain).Centered(), centred, 1, false, true, 0},
        {"left again", MsgBoxRequest(plain).Centered().Centered(false), left, 1, false, true, 0},
        {"modeless", MsgBoxRequest(plain).Modeless(), left, 2, false, true, 0},
        {"modal again", MsgBoxRequest(plain).Modeless().Modeless(false), left, 1, false, true, 0},
        {"auto close", MsgBoxRequest(plain).AutoClose(), left, 1, true, true, 0},
        {"unqueued", MsgBoxRequest(plain).Unqueued(), left, 1, false, false, 0},
        {"time limit", MsgBoxRequest(plain).TimeLimit(700), left, 1, false, true, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.sText, QStringLiteral("text"));
        EXPECT_EQ(c.info.iStyle, MBS_WARNING | MBS_OK);
        EXPECT_EQ(c.info.alignment, c.alignment);
        EXPECT_EQ(c.info.iMode, c.mode);
        EXPECT_EQ(c.info.bAutoClose, c.autoClose);
        EXPECT_EQ(c.info.bQueue, c.queue);
        EXPECT_EQ(c.info.iTimeoutMs, c.timeoutMs);
    }
}

// Outside text goes in escaped and in one pass: a name holding markup or a
// placeholder shows as its own characters, while the program's own markup
// renders.
TEST_F(MsgBoxTest, OutsideTextInABuiltRequestShowsAsWritten) {
    using tavi::ui::MsgBoxRequest;
    const QString name = QStringLiteral("<a href=\"file:///etc/passwd\">Ann</a> & %2");
    box->ShowMsg(MsgBoxRequest(QStringLiteral("<b>%1</b> and %2"), MBS_WARNING | MBS_OK)
                     .Arg(name, QStringLiteral("Bo"))
                     .Centered()
                     .Modeless());
    ASSERT_TRUE(box->isVisible());
    const QString shown = box->TextLabel()->text();
    EXPECT_FALSE(shown.contains(QLatin1String("<a "))) << S(shown);
    EXPECT_TRUE(shown.startsWith(QLatin1String("<b>"))) << S(shown);
    QTextDocument rendered;
    rendered.setHtml(shown);
    EXPECT_EQ(rendered.toPlainText(), name + QStringLiteral(" and Bo"));
    EXPECT_EQ(box->TextLabel()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    box->hide();

    // Fill: every placeholder, escaped.
    const MsgBoxInfo filled = MsgBoxRequest(QStringLiteral("%who% / %who%"), MBS_OK)
                                  .Fill(QLatin1String("%who%"), QStringLiteral("<i>x</i>"));
    EXPECT_EQ(filled.sText, QStringLiteral("&lt;i&gt;x&lt;/i&gt; / &lt;i&gt;x&lt;/i&gt;"));
}

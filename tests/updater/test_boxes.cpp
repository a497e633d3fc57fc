// Notice boxes and the question: button results, the auto-close countdown,
// the request rules through the main dialog's tick (a warning replaces an
// open information notice; an information notice is dropped while a warning
// is open), and the wrapping of box texts.
#include <updater/freshetdlg.h>
#include <updater/noticebox.h>
#include <updater/worker.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "standin_worker.h"
#include "updaterenv.h"

using namespace updatertest;

namespace {

// Runs step every 20 ms, also while a modal box runs its own loop, until it
// returns true.
void Watch(QObject* owner, std::function<bool()> step) {
    // The owner as parent ends a watch whose step never returned true, at the latest when the
    // owner is destroyed.
    auto* timer = new QTimer(owner);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)]() {
        if (step()) {
            timer->stop();
            // Deleted later because this code runs inside the timer's own signal; deleting it here
            // would destroy the lambda while it executes.
            timer->deleteLater();
        }
    });
    timer->start();
}

// A request from another thread, as the worker makes it.
void RequestFromWorker(FreshetContext& ctx, const QString& text, int seconds, int kind) {
    // The join makes the request complete before the caller looks at the prompt, and keeps ctx
    // alive for as long as the thread refers to it.
    std::thread([&ctx, text, seconds, kind]() { RequestNoticeBox(ctx, text, seconds, kind); }).join();
}

// A main dialog over a worker with an empty script. The tests call the dialog's methods and timer
// handlers themselves and make the requests a run would make.
class BoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Folder = m_Dir.path() + QLatin1Char('/');
        // Each line is a key, a tab and its text. The captions, button labels and the cancel
        // question expected by the tests below come from here.
        ASSERT_TRUE(
            WriteUiTexts(m_Folder, {QStringLiteral("BTN_UPDATE\tUpdate"), QStringLiteral("BTN_OK\tOK"),
                                    QStringLiteral("BTN_YES\tYes"), QStringLiteral("BTN_NO\tNo"),
                                    QStringLiteral("MSG_CONFINTRUP\tStop the update?")}));
        m_Ctx = MakeContext(m_Folder);
        m_Ctx->m_Texts.LoadUiTexts(m_Folder);
        m_Dlg = std::make_unique<CFreshetDlg>(m_Ctx, std::make_shared<ScriptedUpdateWorker>(), m_Launcher,
                                              m_Folder, QStringList{QStringLiteral("Freshet")});
    }

    // Members are destroyed in reverse order, so the dialog goes before the launcher, the context
    // and the folder it was built with.
    QTemporaryDir m_Dir;
    QString m_Folder;
    std::shared_ptr<FreshetContext> m_Ctx;
    MemoryLauncher m_Launcher;
    std::unique_ptr<CFreshetDlg> m_Dlg;
};

}  // namespace

TEST(NoticeBoxTest, ButtonResults) {
    struct Case {
        const char* name;
        QString buttons;
        std::function<void(NoticeBox&)> act;
        int result;
    };
    // Custom buttons are numbered from 23 by their place in the list split at line feeds, so "No"
    // in "Yes\nNo" gives 24. An empty list leaves the standard OK button, which has its own id.
    const Case cases[] = {
        {"first custom", QStringLiteral("Yes\nNo"), [](NoticeBox& b) { b.CustomButtons()[0]->click(); }, 23},
        {"second custom", QStringLiteral("Yes\nNo"), [](NoticeBox& b) { b.CustomButtons()[1]->click(); }, 24},
        {"closed by request", QStringLiteral("OK"), [](NoticeBox& b) { b.CloseByRequest(); }, 9002},
        {"standard OK", QString(), [](NoticeBox& b) { b.buttons().first()->click(); }, NoticeBox::kIdOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeBox box(nullptr, QStringLiteral("Caption"), QStringLiteral("Text"), kMbIconQuestion, c.buttons,
                      0);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Caption"));
        bool created = false;
        // Connected after construction, so the signal has to come while Run shows the box.
        QObject::connect(&box, &NoticeBox::BoxCreated, [&created](QWidget*) { created = true; });
        // Run blocks until the box ends, so the action is queued beforehand and fires once an
        // event loop is running.
        QTimer::singleShot(0, &box, [&box, &c]() { c.act(box); });
        EXPECT_EQ(box.Run(), c.result);
        EXPECT_TRUE(created);
    }
}

TEST(NoticeBoxTest, AutoCloseCountsDownOnTheDefaultButton) {
    NoticeBox box(nullptr, QStringLiteral("Update"), QStringLiteral("Done"), kMbIconInformation,
                  QStringLiteral("OK"), 2);
    ASSERT_EQ(box.CustomButtons().size(), 1);
    // The count is on the label before Run is called, so the first text seen is not a plain "OK".
    EXPECT_EQ(box.CustomButtons()[0]->text(), QStringLiteral("OK (2)"));
    // Every text the button shows, in order: a loaded machine may run the
    // countdown late, never out of order.
    QStringList seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &box, [&]() {
        const QString text = box.CustomButtons()[0]->text();
        // Only changes are recorded: with a poll every 20 ms each label is seen many times but
        // listed once.
        if (seen.isEmpty() || seen.last() != text) seen << text;
    });
    poll.start();
    QElapsedTimer clock;
    clock.start();
    // Running out gives the same result as a click on the first button; the caller cannot tell
    // them apart.
    EXPECT_EQ(box.Run(), NoticeBox::kFirstCustomButton);
    // Two whole seconds: the countdown never runs early (1 ms for rounding).
    EXPECT_GE(clock.elapsed(), 1999);
    // The plain text comes back with the click that ends the box.
    if (seen.size() == 3 && seen.last() == QStringLiteral("OK")) seen.removeLast();
    EXPECT_EQ(seen, QStringList({QStringLiteral("OK (2)"), QStringLiteral("OK (1)")}));
}

TEST_F(BoxTest, RequestFields) {
    RequestFromWorker(*m_Ctx, QStringLiteral("Up to date"), 0, kNoticeInformation);
    PromptSnapshot s = m_Ctx->m_Prompt.Snapshot();
    EXPECT_EQ(s.m_Kind, kNoticeInformation);
    // For information, 0 seconds means the default of 99; for the warning below it stays 0. A
    // given number such as 5 is kept as it is.
    EXPECT_EQ(s.m_AutoClose, 99);
    EXPECT_EQ(s.m_Caption, QStringLiteral("Update"));
    EXPECT_EQ(s.m_Buttons, QStringLiteral("OK"));
    EXPECT_EQ(s.m_Style, kMbTopmost | kMbIconInformation);
    EXPECT_EQ(s.m_Text, QStringLiteral("Up to date"));
    // The count rises with each accepted request even though no box has been shown yet, and the
    // newer request overwrites the fields of the older one.
    EXPECT_EQ(s.m_RequestCount, 1);

    RequestFromWorker(*m_Ctx, QStringLiteral("Failed"), 0, kNoticeWarning);
    s = m_Ctx->m_Prompt.Snapshot();
    EXPECT_EQ(s.m_Kind, kNoticeWarning);
    EXPECT_EQ(s.m_AutoClose, 0);
    EXPECT_EQ(s.m_Style, kMbTopmost | kMbIconExclamation);
    EXPECT_EQ(s.m_RequestCount, 2);

    RequestFromWorker(*m_Ctx, QStringLiteral("Soon"), 5, kNoticeInformation);
    EXPECT_EQ(m_Ctx->m_Prompt.Snapshot().m_AutoClose, 5);
    RequestFromWorker(*m_Ctx, QStringLiteral("Odd"), 0, 7);  // no such kind: ignored
    EXPECT_EQ(m_Ctx->m_Prompt.Snapshot().m_Text, QStringLiteral("Soon"));

    // An information notice shows its 99 seconds on its button.
    RequestFromWorker(*m_Ctx, QStringLiteral("Up to date"), 0, kNoticeInformation);
    QString button;
    // Must be set up before ShowPromptBox, which does not return until the box is closed.
    Watch(m_Dlg.get(), [&]() {
        if (!m_Dlg->OpenBox()) return false;
        button = m_Dlg->OpenBox()->CustomButtons()[0]->text();
        m_Dlg->OpenBox()->CustomButtons()[0]->click();
        return true;
    });
    EXPECT_EQ(m_Dlg->ShowPromptBox(), NoticeBox::kFirstCustomButton);
    EXPECT_EQ(button, QStringLiteral("OK (99)"));
    // Showing the box uses up the request: an ordinary close leaves no kind pending and clears the
    // open mark.
    EXPECT_EQ(m_Ctx->m_Prompt.m_Kind.load(), kNoticeNone);
    EXPECT_FALSE(m_Ctx->m_Prompt.m_BoxOpen.load());
}

TEST_F(BoxTest, WarningReplacesInformationAndInformationWaitsBehindWarning) {
    RequestFromWorker(*m_Ctx, QStringLiteral("All is up to date"), 0, kNoticeInformation);
    QStringList seen;  // texts of the boxes, in the order they opened
    // Turns null when the box is destroyed, which a plain pointer could not show. While the box
    // lives it also keeps later polls from making the warning request again.
    QPointer<NoticeBox> infoBox;
    bool infoDropped = false;
    bool done = false;
    Watch(m_Dlg.get(), [&]() {
        NoticeBox* box = m_Dlg->OpenBox();
        if (!box) return false;
        if (seen.isEmpty() || box->text() != seen.back()) seen.append(box->text());
        if (box->icon() == QMessageBox::Information && !infoBox) {
            infoBox = box;
            // The warning closes the open information notice.
            RequestFromWorker(*m_Ctx, QStringLiteral("The download failed"), 0, kNoticeWarning);
            return false;
        }
        if (box->icon() == QMessageBox::Warning) {
            // An information notice meanwhile is dropped; the warning stays.
            RequestFromWorker(*m_Ctx, QStringLiteral("Late information"), 0, kNoticeInformation);
            // Gives the dialog a chance to react to the late request, so that the check below does
            // not pass merely by coming too early.
            QCoreApplication::processEvents();
            // The same box must still be open and the stored request untouched; a late request
            // that overwrote only the text would be noticed too.
            infoDropped = m_Dlg->OpenBox() == box && m_Ctx->m_Prompt.m_Kind.load() == kNoticeWarning &&
                          m_Ctx->m_Prompt.Snapshot().m_Text == QStringLiteral("The download failed");
            box->CustomButtons()[0]->click();
            done = true;
            return true;
        }
        return false;
    });
    // The first tick shows the information notice; the warning closes it
    // and is left pending for the next tick, which shows it.
    m_Dlg->OnTimer();
    // An ordinary close resets the kind to none; doing so here would lose the warning that caused
    // the close.
    EXPECT_EQ(m_Ctx->m_Prompt.m_Kind.load(), kNoticeWarning);
    EXPECT_TRUE(infoBox.isNull());  // closed and gone
    // No further call is made from here: the dialog's own ticks have to open the warning. The 5000
    // ms are only an upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return done; }, 5000));
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("All is up to date"), QStringLiteral("The download failed")}));
    EXPECT_TRUE(infoDropped);
    // done is set in the watch, while the warning box is still closing, so the kind may be cleared
    // a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return m_Ctx->m_Prompt.m_Kind.load() == kNoticeNone; }, 2000));
    m_Dlg->EndDialog(CFreshetDlg::kIdOk);
}

TEST_F(BoxTest, InformationClosesItselfWhenCountedDown) {
    // The single second given here is used in place of the default 99, and no watch clicks: the
    // countdown alone has to end the box.
    RequestFromWorker(*m_Ctx, QStringLiteral("Up to date"), 1, kNoticeInformation);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(m_Dlg->ShowPromptBox(), NoticeBox::kFirstCustomButton);
    // One second less 1 ms for rounding.
    EXPECT_GE(clock.elapsed(), 999);
    EXPECT_EQ(m_Ctx->m_Prompt.m_Kind.load(), kNoticeNone);
}

TEST_F(BoxTest, AskYesNo) {
    struct Case {
        const char* name;
        int button;  // clicked custom button; -1: a warning request closes it
        int answer;
    };
    // The answer is 1 for yes and 2 for no. A question closed without a click counts as no, so a
    // newer notice can never confirm anything on the user's behalf.
    const Case cases[] = {{"yes", 0, 1}, {"no", 1, 2}, {"closed by a newer request", -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList buttons;
        QString caption;
        Watch(m_Dlg.get(), [&]() {
            NoticeBox* box = m_Dlg->OpenBox();
            if (!box) return false;
            caption = box->windowTitle();
            for (QAbstractButton* b : box->CustomButtons()) buttons.append(b->text());
            if (c.button >= 0)
                box->CustomButtons()[c.button]->click();
            else
                RequestFromWorker(*m_Ctx, QStringLiteral("The download failed"), 0, kNoticeWarning);
            return true;
        });
        EXPECT_EQ(m_Dlg->AskYesNo(QStringLiteral("Stop the update?"), QStringLiteral("Update")), c.answer);
        EXPECT_EQ(caption, QStringLiteral("Update"));
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        if (c.button < 0) {
            // The request that closed the question is not used up by it and stays pending.
            EXPECT_EQ(m_Ctx->m_Prompt.m_Kind.load(), kNoticeWarning);  // shown at the next tick
            // Taken back by hand, so the warning does not outlast its case.
            m_Ctx->m_Prompt.m_Kind = kNoticeNone;
        }
    }
}

TEST_F(BoxTest, PromptTimerAnswersTheCancelQuestion) {
    for (int button : {0, 1}) {
        // The same state the script's "ask" step sets; here the test plays the worker's part.
        m_Ctx->m_PromptState = kPromptAskCancel;
        int stateWhileOpen = 0;
        Watch(m_Dlg.get(), [&]() {
            NoticeBox* box = m_Dlg->OpenBox();
            if (!box) return false;
            stateWhileOpen = m_Ctx->m_PromptState.load();
            EXPECT_EQ(box->text(), QStringLiteral("Stop the update?"));
            box->CustomButtons()[button]->click();
            return true;
        });
        // Returns only after the question is answered. The state goes from kPromptAskCancel to
        // kPromptOpen while the box is up, then to the answer, which a worker polls for.
        m_Dlg->OnPromptTimer();
        EXPECT_EQ(stateWhileOpen, kPromptOpen);
        EXPECT_EQ(m_Ctx->m_PromptState.load(), button == 0 ? kPromptYes : kPromptNo);
    }
}

TEST(WrapTextTest, EnglishBreaksBeforeBlanks) {
    const QFontMetrics metrics(QGuiApplication::font());
    const QString text = QStringLiteral(
        "The update could not be downloaded because the update server did not answer in time. "
        "Please check the network connection of this computer and try again later.");
    const QString wrapped = WrapTextToWidth(text, 300);
    // Wrapping may only insert line feeds: taking them out again must give back each blank and
    // letter.
    EXPECT_EQ(QString(wrapped).remove(QLatin1Char('\n')), text);
    const QStringList lines = wrapped.split(QLatin1Char('\n'));
    EXPECT_GE(lines.size(), 3) << wrapped.toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        // The blank at a break follows the line feed and is not measured.
        const QString measured = i == 0 ? lines[i] : lines[i].mid(1);
        if (i > 0) {
            EXPECT_EQ(lines[i].left(1), QStringLiteral(" ")) << wrapped.toStdString();
        }
        EXPECT_LE(metrics.horizontalAdvance(measured), 300) << lines[i].toStdString();
        // Filled: the next word would not have fitted.
        if (i + 1 < lines.size()) {
            // Skips the blank at the break and takes the word up to the next one: for the lines
            // "aaa" and " bbb ccc" this is "bbb", and "aaa bbb" must be wider than 300.
            const QString next = lines[i + 1].mid(1).section(QLatin1Char(' '), 0, 0);
            EXPECT_GT(metrics.horizontalAdvance(measured + QLatin1Char(' ') + next), 300);
        }
    }
    // Latin-1 letters are part of their words; a line feed starts a new line.
    const QString german = QStringLiteral("Gr\u00f6\u00dfe\u00e9\u00e8 ");
    EXPECT_FALSE(WrapTextToWidth(german.repeated(20), 300).contains(QStringLiteral("\u00f6\n")));
    EXPECT_EQ(WrapTextToWidth(QStringLiteral("short\nlines"), 300), QStringLiteral("short\nlines"));
}

TEST(WrapTextTest, IdeographsBreakBetweenAnyTwo) {
    const QFontMetrics metrics(QGuiApplication::font());
    // 160 ideographs without a blank, so a wrapper that breaks only at blanks would leave a single
    // line.
    const QString text = QString(QChar(0x4E2D)).repeated(80) + QString(QChar(0x6587)).repeated(80);
    // A precondition on the font: each character must average more than 5.6 pixels, or the text
    // would be too narrow to test several breaks.
    ASSERT_GT(metrics.horizontalAdvance(text), 3 * 300);
    const QString wrapped = WrapTextToWidth(text, 300);
    EXPECT_EQ(QString(wrapped).remove(QLatin1Char('\n')), text);
    const QStringList lines = wrapped.split(QLatin1Char('\n'));
    // A lower bound, rounded down: a text 1920 pixels wide needs at least 6 lines of 300.
    EXPECT_GE(lines.size(), metrics.horizontalAdvance(text) / 300);
    for (int i = 0; i < lines.size(); ++i) {
        // The character after a break is left out of the measure, as the blank is in the test
        // above, so a later line may be one ideograph wider than 300.
        const QString measured = i == 0 ? lines[i] : lines[i].mid(1);
        EXPECT_LE(metrics.horizontalAdvance(measured), 300);
        // A doubled line feed or one at either end of the text would show up as an empty line.
        EXPECT_FALSE(lines[i].isEmpty());
    }
}

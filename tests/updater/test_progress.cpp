// The progress window: the bar arithmetic of its three steps and the creep
// as a table, the worker's calls through the link from another thread, the
// cancel flag, the placement and closing.
#include <updater/progressdlg.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include "updaterenv.h"

using namespace updatertest;

namespace {

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Ctx = MakeContext(m_Dir.path() + QLatin1Char('/'));
        m_Dlg = std::make_unique<CProgressDlg>(m_Ctx);
    }
    QTemporaryDir m_Dir;
    std::shared_ptr<FreshetContext> m_Ctx;
    std::unique_ptr<CProgressDlg> m_Dlg;
};

}  // namespace

TEST_F(ProgressTest, BarArithmetic) {
    enum Op { Begin, Next, Text, Tick };
    struct Row {
        Op op;
        int arg;  // steps (Begin) or units (Next)
        int overall;
        int overallMax;
        int step;
        int stepMax;
    };
    const Row rows[] = {
        // Before the first phase a step changes nothing.
        {Next, 3, 0, 1, 0, 1},
        {Text, 0, 0, 1, 0, 1},
        {Begin, 4, 0, 40000, 0, 1},
        {Tick, 0, 0, 40000, 1, 1},  // step index -1: held at 0
        {Next, 1, 0, 40000, 0, 100},
        {Tick, 0, 100, 40000, 1, 100},  // the creep: one unit per tick
        {Tick, 0, 200, 40000, 2, 100},
        {Text, 0, 10000, 40000, 100, 100},
        {Tick, 0, 10100, 40000, 100, 100},  // creeps past the step's end
        {Next, 2, 10000, 40000, 0, 200},
        {Text, 0, 15000, 40000, 100, 200},
        {Text, 0, 20000, 40000, 200, 200},
        {Text, 0, 25000, 40000, 200, 200},
        {Next, 0, 20000, 40000, 0, 100},  // no units count as one
        {Next, 9, 30000, 40000, 0, 900},
        {Text, 0, 31111, 40000, 100, 900},
        {Next, 1, 40000, 40000, 0, 100},
        {Text, 0, 40000, 40000, 100, 100},  // held at the overall range
        {Begin, 0, 0, 10000, 0, 1},         // no steps count as one
        {Next, 1, 0, 10000, 0, 100},
        {Text, 0, 10000, 10000, 100, 100},
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(i++);
        switch (r.op) {
        case Begin: m_Dlg->BeginProgress(QStringLiteral("Update"), false, r.arg); break;
        case Next: m_Dlg->NextStep(QStringLiteral("Step"), r.arg); break;
        case Text: m_Dlg->StepText(QStringLiteral("Status")); break;
        case Tick: m_Dlg->OnTimer(); break;
        }
        EXPECT_EQ(m_Dlg->OverallValue(), r.overall);
        EXPECT_EQ(m_Dlg->OverallMaximum(), r.overallMax);
        EXPECT_EQ(m_Dlg->StepValue(), r.step);
        EXPECT_EQ(m_Dlg->StepMaximum(), r.stepMax);
    }
}

TEST_F(ProgressTest, LabelsAndTitle) {
    m_Dlg->BeginProgress(QStringLiteral("Updating"), true, 5);
    EXPECT_TRUE(m_Dlg->isVisible());
    EXPECT_EQ(m_Dlg->windowTitle(), QStringLiteral("Updating"));
    EXPECT_TRUE(m_Dlg->IsTicking());
    m_Dlg->NextStep(QStringLiteral("Downloading the update"), 2);
    EXPECT_EQ(m_Dlg->UpperText(), QStringLiteral("Downloading the update"));
    EXPECT_EQ(m_Dlg->LowerText(), QString());
    m_Dlg->StepText(QStringLiteral("Checking for updates"));
    EXPECT_EQ(m_Dlg->LowerText(), QStringLiteral("Checking for updates"));
    EXPECT_EQ(m_Dlg->StatusText(), QStringLiteral("Checking for updates"));
    m_Dlg->NextStep(QStringLiteral("Next"), 1);
    EXPECT_EQ(m_Dlg->LowerText(), QString());
    EXPECT_EQ(m_Dlg->StatusText(), QString());
    m_Dlg->BeginProgress(QStringLiteral("Again"), false, 1);
    EXPECT_EQ(m_Dlg->UpperText(), QString());
    m_Dlg->EndProgress();
    EXPECT_FALSE(m_Dlg->isVisible());
    EXPECT_FALSE(m_Dlg->IsTicking());
}

TEST_F(ProgressTest, WorkerThroughTheLinkAndCancel) {
    ProgressLink& link = m_Ctx->m_Progress;
    int first = -1;
    std::thread([&]() {
        first = link.BeginProgress(QStringLiteral("Update"), true, 4);
        link.NextStep(QStringLiteral("Downloading"), 1);
        link.StepText(QStringLiteral("Checking"));
    }).join();
    EXPECT_EQ(first, 0);
    // The window work is queued to this thread.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return m_Dlg->LowerText() == QStringLiteral("Checking"); }, 2000));
    EXPECT_TRUE(m_Dlg->isVisible());
    EXPECT_EQ(m_Dlg->OverallValue(), 10000);

    // Cancel sets the flag; the next call returns it once and clears it;
    // the creep stops.
    m_Dlg->CancelButton()->click();
    EXPECT_EQ(link.m_CancelFlag.load(), 1);
    m_Dlg->OnTimer();
    EXPECT_FALSE(m_Dlg->IsTicking());
    int flags[2] = {-1, -1};
    std::thread([&]() {
        flags[0] = link.NextStep(QStringLiteral("Next"), 1);
        flags[1] = link.StepText(QStringLiteral("Status"));
    }).join();
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);

    std::thread([&]() { link.Hide(); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !m_Dlg->isVisible(); }, 2000));

    // A window that is gone leaves the link empty: calls still answer.
    m_Dlg.reset();
    std::thread([&]() { EXPECT_EQ(link.NextStep(QStringLiteral("x"), 1), 0); }).join();
    QCoreApplication::processEvents();
}

TEST_F(ProgressTest, BottomRightAndCloseOnlyHides) {
    m_Dlg->BeginProgress(QStringLiteral("Update"), true, 1);
    ASSERT_TRUE(m_Dlg->isVisible());
    QCoreApplication::processEvents();
    const QRect area = m_Dlg->screen()->availableGeometry();
    const QRect frame = m_Dlg->frameGeometry();
    EXPECT_EQ(frame.x() + frame.width(), area.x() + area.width() - 3);
    EXPECT_EQ(frame.y() + frame.height(), area.y() + area.height() - 3);
    EXPECT_GT(frame.width(), 100);

    // Moved away and shown again: back in the corner.
    m_Dlg->hide();
    m_Dlg->move(10, 10);
    m_Dlg->show();
    EXPECT_EQ(m_Dlg->frameGeometry().right() + 1, area.x() + area.width() - 3);

    m_Dlg->close();
    EXPECT_FALSE(m_Dlg->isVisible());
    EXPECT_TRUE(m_Dlg->IsTicking());  // the run's window goes on
    EXPECT_EQ(m_Dlg->CancelButton()->height(), 26);
}

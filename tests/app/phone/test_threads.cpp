// The connection threads against the real libraries: a pending connect is
// ended through the library (never by killing the thread), a cancel that
// comes before the library's Connect is still applied, a failed attempt
// reports 0 only when notified, and a thread without library answers -1.
#include <tavi/phone/iphoneconnectionthread.h>

#include <palmhub/palmlink.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "phonetest.h"
#include "sim_phone.h"

using phonetest::SpinUntil;

namespace {

CPalmlink& Link1() {
    static CPalmlink* link = new CPalmlink;  // never destroyed, as the program keeps it
    return *link;
}

}  // namespace

TEST(ConnectionThread, CancelEndsPendingConnectPromptly) {
    phonetest::StuckListener stuck;
    iPhoneConnectionThread thread(&Link1());
    QSignalSpy spy(&thread, &PhoneConnectionThread::ConnectStatus);
    ASSERT_EQ(0, thread.Connect("127.0.0.1", stuck.Port(), 1234, true));
    QThread::msleep(300);
    ASSERT_TRUE(thread.isRunning()) << "the connect did not wait";
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(thread.Cancel());
    EXPECT_LT(t.elapsed(), 5000);  // far from the cancel's 12 s bound
    EXPECT_FALSE(thread.isRunning());
    QCoreApplication::processEvents();
    // Only the start was reported: a cancelled attempt says nothing.
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(2, spy[0][0].toInt());
}

// Cancelling right after starting, over and over: whether the cancel lands
// before or during the library's Connect, the link ends up closed and no
// attempt is left running.
TEST(ConnectionThread, EarlyCancelIsAppliedWhenConnectReturns) {
    sim::SimPhone phone;
    iPhoneConnectionThread thread(&Link1());
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(0, thread.Connect("127.0.0.1", phone.Port(), 1234, false));
        if (i % 2) QThread::usleep(200 * i);
        ASSERT_TRUE(thread.Cancel()) << i;
        EXPECT_FALSE(thread.isRunning()) << i;
        EXPECT_FALSE(Link1().IsConnected()) << i;
    }
}

TEST(ConnectionThread, FailureReportedOnlyWithNotify) {
    int port;
    {
        sim::SimPhone gone;
        port = gone.Port();
    }
    for (bool notify : {true, false}) {
        iPhoneConnectionThread thread(&Link1());
        QSignalSpy spy(&thread, &PhoneConnectionThread::ConnectStatus);
        ASSERT_EQ(0, thread.Connect("127.0.0.1", port, 1, notify));
        ASSERT_TRUE(thread.wait(5000));
        QCoreApplication::processEvents();
        QList<int> got;
        for (const auto& args : spy) got << args[0].toInt();
        EXPECT_EQ(notify ? (QList<int>{2, 0}) : QList<int>{}, got) << notify;
    }
}

TEST(ConnectionThread, NoLibraryAnswersMinusOneAfterTwo) {
    iPhoneConnectionThread_2P thread(nullptr);
    QSignalSpy spy(&thread, &PhoneConnectionThread::ConnectStatus);
    EXPECT_EQ(-1, thread.Connect("127.0.0.1", 1, 1, true));
    EXPECT_FALSE(thread.isRunning());
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(2, spy[0][0].toInt());
    EXPECT_EQ("127.0.0.1", thread.Address());
    EXPECT_EQ("1", thread.PortText());
}

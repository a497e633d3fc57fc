// DownloadGame against the loopback server: job order and pacing, pause and
// resume, stop, the speed test against a throttled server, data requests.
#include "netenv.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/downloadgame.h>
#include <tavi/core/httpiothread.h>
#include <tavi/core/registry.h>
#include "httpserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace httpfixture;
using nettest::Q;
using nettest::S;

namespace {

// Each test has its own loopback server and download folder. A queue is a local of the test body
// and so is destroyed before both, which means no job outlives the server it talks to or the
// folder it writes to.
class DownloadGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.Start());
        host = Q(server.HostPort());
    }
    QString Local(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir dir;
    HttpServer server;
    QString host;
};

// Unpacks the finished jobs from a spy on FileDownload, whose first argument is the job itself.
// The list keeps the order of the signals, so index i is the i-th job reported.
QList<DownloadFormat> Jobs(const QSignalSpy& spy) {
    QList<DownloadFormat> jobs;
    for (const QList<QVariant>& args : spy) jobs.append(args.at(0).value<DownloadFormat>());
    return jobs;
}

}  // namespace

TEST_F(DownloadGameTest, EmptyQueueFinishesAtOnce) {
    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QSignalSpy finished(&queue, &DownloadGame::DownloadFinish);
    queue.Start();
    // Checked without running the event loop, so DownloadFinish must come from within Start. The
    // wait that follows makes sure no second one arrives later.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(queue.IsAllDone());
    nettest::Spin(100);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(DownloadGameTest, JobsRunInOrderPacedAndComeBackWhole) {
    // The body repeats the requested path, so a download saved under another job's file name would
    // be noticed.
    server.RoutePrefix("/pics/", [](const Request& r) { return Response::Text(200, "body of " + r.path); });
    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QSignalSpy files(&queue, &DownloadGame::FileDownload);
    QSignalSpy finished(&queue, &DownloadGame::DownloadFinish);
    for (int i = 0; i < 3; ++i)
        queue.AddFile(host, QStringLiteral("/pics/%1.zip").arg(i), Local(QStringLiteral("%1.zip").arg(i)),
                      QStringLiteral("GAME000%1").arg(i), 2, -1);
    // Gives the queue time to send something wrongly; adding files alone must not reach the
    // server.
    nettest::Spin(100);
    EXPECT_EQ(server.RequestCount(), 0u);  // nothing before Start
    queue.Start();
    ASSERT_TRUE(nettest::WaitUntil([&] { return finished.count() == 1; }));
    ASSERT_EQ(files.count(), 3);
    const QList<DownloadFormat> jobs = Jobs(files);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DownloadFormat& job = jobs[i];
        EXPECT_TRUE(job.IsOK);
        EXPECT_EQ(job.m_ServerPath, QStringLiteral("/pics/%1.zip").arg(i));
        EXPECT_EQ(job.m_Text, QStringLiteral("GAME000%1").arg(i));
        EXPECT_EQ(job.m_Kind, 2);
        EXPECT_EQ(job.m_Timeout, -1);
        // The speed stays at zero for this kind; the speed test below covers kind 3, which
        // measures it.
        EXPECT_EQ(job.m_Speed, 0.0);
        EXPECT_GE(DownloadGame::GetElapsedTime(job), 0);
        QFile f(job.m_LocalFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QStringLiteral("body of /pics/%1.zip").arg(i).toLatin1());
        // A job starts on the fourth 10 ms tick after the previous one ended;
        // the first of them may be a late tick that was due just before.
        if (i > 0) {
            // Four ticks have three gaps between them. A late first tick shortens the first gap,
            // but the other two still make 20 ms, so the bound holds on a busy machine.
            EXPECT_GE(job.m_StartTime - jobs[i - 1].m_EndTime, 20);
        }
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The server lists requests as they arrived, which proves the order on the wire and not just
    // that of the reports.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i].path, "/pics/" + std::to_string(i) + ".zip");
    EXPECT_TRUE(queue.IsAllDone());
}

TEST_F(DownloadGameTest, PauseHoldsTheQueueButNotTheRunningJob) {
    server.Route("/slow", [](const Request&) {
        Response r = Response::Text(200, "slow");
        // Keeps the first job running long enough for the pause to fall in the middle of it.
        r.delay = std::chrono::milliseconds(300);
        return r;
    });
    server.ServeText("/fast", "fast");
    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QSignalSpy files(&queue, &DownloadGame::FileDownload);
    QSignalSpy finished(&queue, &DownloadGame::DownloadFinish);
    queue.AddFile(host, QStringLiteral("/slow"), Local(QStringLiteral("a")), QString(), 1, -1);
    queue.AddFile(host, QStringLiteral("/fast"), Local(QStringLiteral("b")), QString(), 1, -1);
    queue.AddFile(host, QStringLiteral("/fast"), Local(QStringLiteral("c")), QString(), 1, -1);
    queue.Start();
    // Waiting for the request to arrive ensures that the job has really started; a pause set
    // earlier could hold back the first job as well.
    ASSERT_TRUE(nettest::WaitUntil([&] { return server.RequestCount() == 1; }));
    queue.SetPause(true);
    EXPECT_FALSE(queue.IsPaused());  // a job still runs
    ASSERT_TRUE(nettest::WaitUntil([&] { return files.count() == 1; }));
    EXPECT_TRUE(Jobs(files)[0].IsOK);
    // Far longer than the few 10 ms ticks between two jobs, so an ignored pause would show up as a
    // second request.
    nettest::Spin(300);
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(files.count(), 1);
    // The same call gave false while the job ran: the queue counts as paused once the pause is set
    // and the running job has ended.
    EXPECT_TRUE(queue.IsPaused());
    // Two jobs still wait, so a paused queue is not a finished one.
    EXPECT_FALSE(queue.IsAllDone());

    queue.SetPause(false);
    ASSERT_TRUE(nettest::WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(files.count(), 3);
    EXPECT_FALSE(queue.IsPaused());
}

TEST_F(DownloadGameTest, StopAllReportsOnlyTheRunningJob) {
    server.Route("/hang", [](const Request&) {
        Response r = Response::Text(200, std::string(100000, 'h'));
        // The server sends 1000 of 100000 bytes and then goes quiet, so the job cannot complete by
        // itself and its end must come from StopAll.
        r.stallAfter = 1000;
        return r;
    });
    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QSignalSpy files(&queue, &DownloadGame::FileDownload);
    QSignalSpy finished(&queue, &DownloadGame::DownloadFinish);
    queue.AddFile(host, QStringLiteral("/hang"), Local(QStringLiteral("a")), QStringLiteral("first"), 1, -1);
    queue.AddFile(host, QStringLiteral("/hang"), Local(QStringLiteral("b")), QStringLiteral("second"), 1, -1);
    queue.Start();
    ASSERT_TRUE(nettest::WaitUntil([&] { return server.RequestCount() == 1; }));
    queue.StopAll();
    // The report of the stopped job is waited for with the event loop running, as it need not be
    // there when StopAll returns.
    ASSERT_TRUE(nettest::WaitUntil([&] { return files.count() == 1; }));
    nettest::Spin(300);
    ASSERT_EQ(files.count(), 1);
    EXPECT_FALSE(Jobs(files)[0].IsOK);
    EXPECT_EQ(Jobs(files)[0].m_Text, QStringLiteral("first"));
    // A stopped queue does not announce DownloadFinish, although IsAllDone is true afterwards.
    // Code that waits for the signal alone would wait forever after a stop.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_TRUE(queue.IsAllDone());
}

TEST_F(DownloadGameTest, DestroyedQueueReportsNothing) {
    server.Route("/hang", [](const Request&) {
        Response r = Response::Text(200, std::string(100000, 'h'));
        r.stallAfter = 1000;
        return r;
    });
    // Held by pointer so that the queue can be destroyed in the middle of the test, while the
    // event loop goes on.
    auto queue = std::make_unique<DownloadGame>(*AppInfo::GetInstance(), 60000);
    int reports = 0;
    QObject::connect(queue.get(), &DownloadGame::FileDownload, [&](DownloadFormat) { ++reports; });
    queue->AddFile(host, QStringLiteral("/hang"), Local(QStringLiteral("a")), QString(), 1, -1);
    queue->AddFile(host, QStringLiteral("/hang"), Local(QStringLiteral("b")), QString(), 1, -1);
    queue->Start();
    ASSERT_TRUE(nettest::WaitUntil([&] { return server.RequestCount() == 1; }));
    queue->StopAll();  // its report is still on the way
    queue.reset();
    // Runs the event loop so that a report still queued for the destroyed object would have its
    // chance to be delivered.
    nettest::Spin(200);
    EXPECT_EQ(reports, 0);
}

// Kind 3 measures KB/s while it runs and is cut off at the first progress
// report at or after its own limit.
TEST_F(DownloadGameTest, SpeedTestAgainstAThrottledServer) {
    constexpr int64_t kRate = 100 * 1024;  // bytes per second
    server.Route("/throttled", [](const Request&) {
        // At 100 KB/s these 4 MiB would take about 41 seconds, so the two second limit is sure to
        // cut the job off.
        Response r = Response::Text(200, PatternBytes(0, 4 * 1024 * 1024));
        r.bytesPerSecond = kRate;
        // Small pieces, about one every 80 ms at this rate, keep progress reports coming; the
        // limit is tested only when one arrives.
        r.chunk = 8 * 1024;
        return r;
    });
    server.ServeText("/small", PatternBytes(0, 200000));
    server.ServeText("/gone", "missing", 404);

    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QSignalSpy files(&queue, &DownloadGame::FileDownload);
    QSignalSpy headerErrors(&queue, &DownloadGame::ReadResponseHeaderError);
    QSignalSpy finished(&queue, &DownloadGame::DownloadFinish);
    // Two seconds, so that a loaded machine still gets progress reports in.
    queue.AddFile(host, QStringLiteral("/throttled"), Local(QStringLiteral("t")), QString(), 3, 2);
    // Not throttled and given 30 seconds, so it completes within its limit and shows that a
    // successful job has a speed as well.
    queue.AddFile(host, QStringLiteral("/small"), Local(QStringLiteral("s")), QString(), 3, 30);
    queue.AddFile(host, QStringLiteral("/gone"), Local(QStringLiteral("g")), QString(), 3, 30);
    queue.Start();
    ASSERT_TRUE(nettest::WaitUntil([&] { return finished.count() == 1; }, 20000));
    ASSERT_EQ(files.count(), 3);
    const QList<DownloadFormat> jobs = Jobs(files);

    const DownloadFormat& slow = jobs[0];
    // Being cut off at the limit counts as a failure even though the speed was measured, so a
    // caller has to read m_Speed without relying on IsOK.
    EXPECT_FALSE(slow.IsOK);
    // There is a lower bound but no upper one: the cut waits for the next progress report, which a
    // loaded machine may delay.
    EXPECT_GE(DownloadGame::GetElapsedTime(slow), 2000);
    const double rateKBs = kRate / 1024.0;
    // The accepted range is wide, 30 to 200 KB/s around a true rate of 100, because timing on a
    // shared machine varies.
    EXPECT_GT(slow.m_Speed, rateKBs * 0.3);
    EXPECT_LT(slow.m_Speed, rateKBs * 2.0);
    EXPECT_LT(QFile(Local(QStringLiteral("t"))).size(), 4 * 1024 * 1024);

    EXPECT_TRUE(jobs[1].IsOK);
    EXPECT_GT(jobs[1].m_Speed, 0.0);

    // Ended before any progress report: no speed.
    EXPECT_FALSE(jobs[2].IsOK);
    EXPECT_EQ(jobs[2].m_Speed, 0.0);
    // One signal for three jobs: the error status of the last job raises it, while the job cut off
    // at its limit does not.
    ASSERT_EQ(headerErrors.count(), 1);
    EXPECT_EQ(headerErrors.at(0).at(0).toInt(), 404);
}

TEST_F(DownloadGameTest, JobTimeoutGoesToTheWorker) {
    server.Route("/stall", [](const Request&) {
        Response r = Response::Text(200, std::string(50000, 's'));
        // After 100 of 50000 bytes nothing more comes. The last argument of AddFile, 1 here where
        // other tests pass -1, is the job's own time-out and has to end it.
        r.stallAfter = 100;
        return r;
    });
    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QSignalSpy files(&queue, &DownloadGame::FileDownload);
    queue.AddFile(host, QStringLiteral("/stall"), Local(QStringLiteral("x")), QString(), 1, 1);
    queue.Start();
    ASSERT_TRUE(nettest::WaitUntil([&] { return files.count() == 1; }, 10000));
    EXPECT_FALSE(Jobs(files)[0].IsOK);
}

// A job kept alive by a trickle of bytes ends at the file worker's total-time
// limit, as a time-out, and the queue goes on with the next job.
TEST_F(DownloadGameTest, TricklingJobEndsAtTheTimeLimit) {
    server.Route("/drip", [](const Request&) {
        Response r = Response::Text(200, std::string(1000, 'd'));
        // At three bytes a second the 1000 bytes would need over five minutes, yet the line is
        // never silent for long, so a time-out on silence would not end this job.
        r.bytesPerSecond = 3;
        r.chunk = 1;
        return r;
    });
    server.ServeText("/next", "next");
    auto setLimit = [](const QString& seconds) {
        ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, HttpIOThread::kLimitsKey,
                                      HttpIOThread::kMaxFileSecondsName, seconds));
    };
    // The limit is set before the queue exists, so it is in place when the first job starts.
    setLimit(QStringLiteral("1"));
    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QSignalSpy files(&queue, &DownloadGame::FileDownload);
    QSignalSpy finished(&queue, &DownloadGame::DownloadFinish);
    queue.AddFile(host, QStringLiteral("/drip"), Local(QStringLiteral("d")), QStringLiteral("drip"), 1, -1);
    queue.AddFile(host, QStringLiteral("/next"), Local(QStringLiteral("n")), QStringLiteral("next"), 1, -1);
    queue.Start();
    // The result is kept and checked only after the limit is back at 0. An assertion here would
    // leave the test at once, and the one second limit would stay in force for later tests.
    const bool ended = nettest::WaitUntil([&] { return finished.count() == 1; }, 8000);
    setLimit(QStringLiteral("0"));
    ASSERT_TRUE(ended);
    ASSERT_EQ(files.count(), 2);
    const QList<DownloadFormat> jobs = Jobs(files);
    EXPECT_EQ(jobs[0].m_Text, QStringLiteral("drip"));
    EXPECT_FALSE(jobs[0].IsOK);
    // Leaves room above the one second limit but is far below the time the whole body would take.
    EXPECT_LT(DownloadGame::GetElapsedTime(jobs[0]), 4000);
    EXPECT_TRUE(jobs[1].IsOK);
}

// Needs no server, since the function works from the two times in the job alone. The result is end
// minus start, 1500 - 1000 = 500; an unset time or an end before the start gives -1, not a
// negative difference such as -1000.
TEST(DownloadGameElapsed, FromStartToEnd) {
    struct Case {
        qint64 start, end;
        int expected;
    } cases[] = {
        {1000, 1500, 500}, {1000, 1000, 0}, {5000, 4000, -1},  // ended before it started
        {-1, 4000, -1},                                        // never started
        {1000, -1, -1},
    };
    for (const Case& c : cases) {
        DownloadFormat job;
        job.m_StartTime = c.start;
        job.m_EndTime = c.end;
        EXPECT_EQ(DownloadGame::GetElapsedTime(job), c.expected) << c.start << " " << c.end;
    }
}

TEST_F(DownloadGameTest, DataRequestsBesideFileJobs) {
    // Echoes the data parameter, so the reply shows that the query string arrived intact.
    server.Route("/svc",
                 [](const Request& r) { return Response::Text(200, "answer:" + r.QueryValue("data")); });
    server.Route("/file", [](const Request&) {
        Response r = Response::Text(200, "file");
        // Keeps the file job open while the data request is sent and answered.
        r.delay = std::chrono::milliseconds(300);
        return r;
    });
    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QSignalSpy replies(&queue, &DownloadGame::PostResponse);
    QSignalSpy files(&queue, &DownloadGame::FileDownload);
    queue.AddFile(host, QStringLiteral("/file"), Local(QStringLiteral("f")), QString(), 1, -1);
    queue.Start();
    ASSERT_TRUE(nettest::WaitUntil([&] { return server.RequestCount() == 1; }));
    // Sent while a file job is running. If data requests had to wait their turn in the queue, the
    // file would be reported before the reply and the zero count below would fail.
    queue.PostData(host, QStringLiteral("/svc?data=42&lang=enu"), true);
    ASSERT_TRUE(nettest::WaitUntil([&] { return replies.count() == 1; }));
    EXPECT_EQ(files.count(), 0);  // both in flight at once
    EXPECT_EQ(replies.at(0).at(0).toString(), QStringLiteral("answer:42"));
    ASSERT_TRUE(nettest::WaitUntil([&] { return files.count() == 1; }));
}

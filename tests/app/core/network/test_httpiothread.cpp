// HttpIOThread against the loopback server: request format, every way a
// download can end (with the abort mode it gives), data requests and their
// queue, time-outs and the proxy setting.
#include "netenv.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/httpiothread.h>
#include <tavi/core/registry.h>
#include "httpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace httpfixture;
using nettest::Q;
using nettest::S;

namespace {

// Both proxy tests write ProxyEnable and ProxyServer under this key before a download starts. A
// value left here outlives the test that wrote it, so it has to be set back.
const QString kProxyKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// A file that is absent or cannot be opened reads the same as an empty one. Tests that must tell
// these apart also ask QFileInfo::exists.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One of the worker's limits, set in the registry while the object lives
// (an empty name sets nothing); 0 brings the default back.
class LimitSetting {
public:
    // Write works on m_Name, which is already set when the body runs; the parameter has been moved
    // from by then and must not be used.
    LimitSetting(QString name, qint64 value) : m_Name(std::move(name)) { Write(value); }
    // Runs at the end of the scope, also when a failed ASSERT returns from the test early, so a
    // small limit does not carry over into the next case.
    ~LimitSetting() { Write(0); }
    // A copy would set the limit back to 0 when it dies, while the other object still counts on
    // it.
    LimitSetting(const LimitSetting&) = delete;
    LimitSetting& operator=(const LimitSetting&) = delete;

private:
    void Write(qint64 value) {
        // Lets a table-driven test create the object in every round, with an empty name for the
        // cases that need no limit.
        if (m_Name.isEmpty()) return;
        EXPECT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, HttpIOThread::kLimitsKey, m_Name,
                                      QString::number(value)));
    }
    QString m_Name;
};

// googletest builds a new fixture for each test, so no test sees files, routes or recorded
// requests of another. AppInfo and the registry are shared by all of them and are not renewed this
// way.
class HttpIOThreadTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The AppInfo values are written again
    // for every test because it is one shared object and RequestCarriesExactlyTheCommonFields
    // changes the user id. With these values the tests expect the User-Agent
    // "TAVI_12_1###player7".
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.Start());
        host = Q(server.HostPort());
        AppInfo* info = AppInfo::GetInstance();
        info->m_OEMCode = QStringLiteral("12");
        info->m_LoginState = 1;
        info->m_CurUserID = QStringLiteral("player7");
    }
    // Builds the path only and creates nothing, so a name with a subfolder in it gives a path
    // whose folder does not exist.
    QString Local(const char* name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }

    // Removes the folder with its files when destroyed. Members go in reverse order, so the server
    // is gone before the folder its answers may be read from.
    QTemporaryDir dir;
    HttpServer server;
    QString host;
};

}  // namespace

TEST_F(HttpIOThreadTest, RequestCarriesUserAgentHostAndPathUnchanged) {
    // The route is set for the bare path while the request adds a query. The target compared below
    // is the raw one, so it shows that "%20" and "&" are neither decoded nor encoded a second
    // time.
    server.ServeText("/list/Home_enu.txt", "list");
    HttpIOThread worker(*AppInfo::GetInstance(), 60000);
    // The spy has to be connected before the download starts, or an early report would be lost.
    QSignalSpy done(&worker, &HttpIOThread::FileDownload);
    worker.DownloadFile(host, QStringLiteral("/list/Home_enu.txt?v=3&x=a%20b"), Local("home.txt"));
    ASSERT_TRUE(nettest::WaitUntil([&] { return done.count() == 1; }));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ(ReadAll(Local("home.txt")), QByteArray("list"));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Request& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.target, "/list/Home_enu.txt?v=3&x=a%20b");
    EXPECT_EQ(r.HeaderValue("User-Agent"), "TAVI_12_1###player7");
    EXPECT_EQ(r.HeaderValue("Host"), server.HostPort());
    // Compared in lower case, since the value of this field does not depend on case.
    EXPECT_EQ(QString::fromStdString(r.HeaderValue("Connection")).toLower(), QStringLiteral("keep-alive"));
    EXPECT_TRUE(worker.IsIdle());
}

// Every request carries exactly the three common fields, in order, and
// nothing else: no Accept-Encoding (a compressed answer would change byte
// counts), no Accept-Language, no cache fields. A line break in the user id
// cannot start a field of its own.
TEST_F(HttpIOThreadTest, RequestCarriesExactlyTheCommonFields) {
    // This server forwards nothing: it answers every path itself. Which of the two servers
    // recorded the request therefore tells which way it went.
    HttpServer proxy;
    ASSERT_TRUE(proxy.Start());
    proxy.RoutePrefix("/", [](const Request&) { return Response::Text(200, "via proxy"); });
    server.RoutePrefix("/", [](const Request&) { return Response::Text(200, "direct"); });
    const QString proxyServer = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());

    enum class Kind { File, FileViaProxy, Data, ExclusiveData };
    // userAgent is the full expected value. In the last case the user id "p7\r\nX-Injected: 1\n"
    // loses its line breaks and the rest closes up to "p7X-Injected: 1", so it stays inside the
    // one field.
    struct Case {
        const char* name;
        Kind kind;
        QString userId;
        std::string userAgent;
    } cases[] = {
        {"file", Kind::File, QStringLiteral("player7"), "TAVI_12_1###player7"},
        {"file via proxy", Kind::FileViaProxy, QStringLiteral("player7"), "TAVI_12_1###player7"},
        {"data", Kind::Data, QStringLiteral("player7"), "TAVI_12_1###player7"},
        {"exclusive data", Kind::ExclusiveData, QString(), "TAVI_12_1###"},
        {"line break in the user id", Kind::Data, QStringLiteral("p7\r\nX-Injected: 1\n"),
         "TAVI_12_1###p7X-Injected: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppInfo::GetInstance()->m_CurUserID = c.userId;
        const bool viaProxy = c.kind == Kind::FileViaProxy;
        // Written for the direct cases too: the second case switches the proxy on, and without the
        // "0" the cases after it would still go through it.
        ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kProxyKey, QStringLiteral("ProxyEnable"),
                                      viaProxy ? QStringLiteral("1") : QStringLiteral("0")));
        ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kProxyKey, QStringLiteral("ProxyServer"),
                                      proxyServer));
        // Both servers live through all the cases, so their records are emptied before each one;
        // otherwise the count of one below would hold for the first request only.
        server.ClearRequests();
        proxy.ClearRequests();
        HttpIOThread worker(*AppInfo::GetInstance(), 60000);
        QSignalSpy files(&worker, &HttpIOThread::FileDownload);
        QSignalSpy replies(&worker, &HttpIOThread::PostResponse);
        if (c.kind == Kind::File || viaProxy)
            worker.DownloadFile(host, QStringLiteral("/f.bin"), Local("f.bin"));
        else
            worker.AddPostData(host, QStringLiteral("/svc?data=1"), c.kind == Kind::ExclusiveData);
        // A file download reports by one signal and a data request by the other. The sum waits for
        // either without asking which kind is running.
        ASSERT_TRUE(nettest::WaitUntil([&] { return files.count() + replies.count() == 1; }));

        HttpServer& seen = viaProxy ? proxy : server;
        ASSERT_EQ(seen.RequestCount(), 1u);
        const Request r = seen.Requests()[0];
        EXPECT_EQ(r.version, "HTTP/1.1");
        // Pairs in a vector compare as a whole, so a field too many, one left out or a changed
        // order all fail, which looking up single names would not show.
        std::vector<std::pair<std::string, std::string>> fields;
        for (const Header& h : r.headers) fields.emplace_back(h.name, h.value);
        // Host names the target server in each case, also when the request was sent to the proxy.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"User-Agent", c.userAgent},
            {"Connection", "Keep-Alive"},
            {"Host", server.HostPort()},
        };
        EXPECT_EQ(fields, expected);
    }
    // Leaves the proxy off for the tests that follow, whichever case comes last in the table.
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kProxyKey, QStringLiteral("ProxyEnable"),
                                  QStringLiteral("0")));
}

// However the server frames its answer, the file holds exactly the bytes of
// the body as sent, never decoded; a malformed or unfinished answer fails.
TEST_F(HttpIOThreadTest, AnswerFraming) {
    // With contentLength off the fixture adds no length of its own, so the given fields are the
    // only framing. That is what allows contradictory or malformed ones.
    auto raw = [](std::string body, std::vector<Header> fields) {
        Response r = Response::Text(200, std::move(body));
        r.contentLength = false;
        r.headers = std::move(fields);
        return r;
    };
    // "hello hello hello" as gzip: a server may send it whatever was asked.
    const std::string gz(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x90\x00\x80\x88\xf9\xe5"
        "\x11\x00\x00\x00",
        28);
    // Each of these is 12 bytes on the wire with its line end, 1800 in all, far less than the
    // single 20000-byte value of the case before it. So the number of fields is what this case
    // tests.
    std::vector<Header> manyFields(150, Header{"X-Field", "1"});
    // file is also checked for answers that fail: the cut chunked body has delivered "Wiki" and
    // "pe", and these six bytes stay on disk. In the good chunked case the size lines, the
    // extension after "4" and the trailer field are left out of the file.
    struct Case {
        const char* name;
        Response response;
        bool ok;
        QByteArray file;
    } cases[] = {
        {"compressed body kept as sent",
         [&] {
             // gz is built with its length of 28 because it contains zero bytes; taken as a plain
             // C string it would end after the first three.
             Response r = Response::Text(200, gz, "application/octet-stream");
             r.headers = {{"Content-Encoding", "gzip"}};
             return r;
         }(),
         true, QByteArray(gz.data(), static_cast<qsizetype>(gz.size()))},
        {"until the connection ends", raw("no length given", {}), true, QByteArray("no length given")},
        {"chunked",
         raw("4;ext=1\r\nWiki\r\n5\r\npedia\r\n0\r\nTrailer: x\r\n\r\n", {{"Transfer-Encoding", "chunked"}}),
         true, QByteArray("Wikipedia")},
        {"chunked, cut", raw("4\r\nWiki\r\n5\r\npe", {{"Transfer-Encoding", "chunked"}}), false,
         QByteArray("Wikipe")},
        {"bad chunk size", raw("zz\r\nWiki\r\n0\r\n\r\n", {{"Transfer-Encoding", "chunked"}}), false,
         QByteArray()},
        {"bad length", raw("12345", {{"Content-Length", "5x"}}), false, QByteArray()},
        {"lengths disagree", raw("12345", {{"Content-Length", "5"}, {"Content-Length", "6"}}), false,
         QByteArray()},
        {"field too long", raw("12345", {{"X-Long", std::string(20000, 'a')}}), false, QByteArray()},
        {"too many fields", raw("12345", manyFields), false, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path gets a new handler in each round. The handler refers to this round's case,
        // so the request has to be finished before the loop moves on, which the wait below sees
        // to.
        server.Route("/framed", [&c](const Request&) { return c.response; });
        HttpIOThread worker(*AppInfo::GetInstance(), 60000);
        QSignalSpy done(&worker, &HttpIOThread::FileDownload);
        QSignalSpy progress(&worker, &HttpIOThread::ReadProgress);
        worker.DownloadFile(host, QStringLiteral("/framed"), Local("framed.bin"));
        ASSERT_TRUE(nettest::WaitUntil([&] { return done.count() == 1; }));
        EXPECT_EQ(done.at(0).at(0).toBool(), c.ok);
        // All cases share one target file, so an expected empty result also shows that the bytes
        // of the case before are gone.
        EXPECT_EQ(ReadAll(Local("framed.bin")), c.file);
        if (c.ok) {
            ASSERT_GE(progress.count(), 1);
            // Progress counts body bytes, not bytes received: the chunked case ends at 9, without
            // its size lines.
            EXPECT_EQ(progress.last().at(0).toInt(), c.file.size());
        }
    }
}

// Every outcome of a file download, the abort mode it ends with and what it
// leaves on disk. An old file at the target is always deleted first.
TEST_F(HttpIOThreadTest, DownloadOutcomes) {
    const std::string pattern = S(Local("pattern.bin"));
    constexpr int64_t kSize = 300000;
    // The file holds the same bytes that PatternBytes returns for an offset and length, so a
    // partial download can be compared with PatternBytes(0, n) for whatever n arrived.
    ASSERT_TRUE(WritePatternFile(pattern, kSize));

    // Empty and Missing differ on purpose: a 404 takes the target file away, while the 500 and 302
    // answers leave one of zero bytes.
    enum class Left { Complete, Partial, Empty, Missing };
    // The expected modes are 5 for a complete file, 6 for a 404, 2 for other statuses and a broken
    // connection, 4 when the watchdog ends the request and 3 when the owner does.
    struct Case {
        const char* path;
        Handler handler;
        bool ok;
        int headerError;  // 0: none
        Left left;
        int abortMode;     // the first mode the request ends with
        int timeout;       // watchdog seconds
        bool ownerAborts;  // Abort(3) at the first progress report
    };
    const Case cases[] = {
        {"/ok", [&](const Request&) { return Response::File(pattern); }, true, 0, Left::Complete, 5, 60,
         false},
        {"/missing", [](const Request&) { return Response::Text(404, "no such file"); }, false, 404,
         Left::Missing, 6, 60, false},
        {"/fail", [](const Request&) { return Response::Text(500, "boom"); }, false, 500, Left::Empty, 2, 60,
         false},
        {"/moved", [](const Request&) { return Response::Redirect("/ok"); }, false, 302, Left::Empty, 2, 60,
         false},
        {"/cut",
         [&](const Request&) {
             // 150000 of 300000 bytes are sent and then the connection closes. The declared length
             // still names the full size, which is how the end can be told from a complete body.
             Response r = Response::File(pattern);
             r.cutAfter = kSize / 2;
             return r;
         },
         false, 0, Left::Partial, 2, 60, false},
        {"/stall",
         [&](const Request&) {
             // After 20000 bytes the connection stays open but silent, so nothing except the
             // one-second watchdog of this case can end the request.
             Response r = Response::File(pattern);
             r.stallAfter = 20000;
             return r;
         },
         false, 0, Left::Partial, 4, 1, false},
        {"/slow",
         [&](const Request&) {
             // At this rate the whole file takes about three seconds, in steps of 10000 bytes. The
             // first progress report thus comes long before the end, and the abort leaves a
             // partial file.
             Response r = Response::File(pattern);
             r.bytesPerSecond = 100000;
             r.chunk = 10000;
             return r;
         },
         false, 0, Left::Partial, 3, 60, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.Route(c.path, c.handler);
        const QString local = Local("target.bin");
        {
            // The inner scope closes the file, and so flushes it, before the worker gets to delete
            // it. Without this old content, the Missing and Empty results would not show that
            // anything was removed.
            QFile old(local);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("stale content from an earlier run");
        }
        server.ClearRequests();
        // Created before the worker, so that no abort mode it logs can be missed.
        nettest::LogCapture log;
        HttpIOThread worker(*AppInfo::GetInstance(), 60000);
        worker.SetTimeout(c.timeout);
        QSignalSpy done(&worker, &HttpIOThread::FileDownload);
        QSignalSpy headerError(&worker, &HttpIOThread::ReadResponseHeaderError);
        QSignalSpy progress(&worker, &HttpIOThread::ReadProgress);
        if (c.ownerAborts) {
            // Calls Abort from inside the worker's own signal, which the worker has to bear in the
            // middle of handling received data. The check for read > 0 makes sure there is
            // something on disk, as Left::Partial expects.
            QObject::connect(&worker, &HttpIOThread::ReadProgress, &worker,
                             [&worker](int read, int, QString) {
                                 if (read > 0) worker.Abort(HttpIOThread::Abort_Cancelled);
                             });
        }
        worker.DownloadFile(host, Q(c.path), local);
        // Waits for at least one report, then lets events run for another 100 ms, so that a second
        // report sent by mistake would be counted as well.
        ASSERT_TRUE(nettest::WaitUntil([&] { return done.count() >= 1; }, 15000));
        nettest::Spin(100);
        ASSERT_EQ(done.count(), 1);  // exactly one report
        EXPECT_EQ(done.at(0).at(0).toBool(), c.ok);
        EXPECT_TRUE(worker.IsIdle());
        if (c.headerError) {
            ASSERT_EQ(headerError.count(), 1);
            EXPECT_EQ(headerError.at(0).at(0).toInt(), c.headerError);
        } else {
            EXPECT_EQ(headerError.count(), 0);
        }
        const QList<int> modes = log.AbortModes();
        ASSERT_FALSE(modes.isEmpty());
        EXPECT_EQ(modes.first(), c.abortMode);

        const QByteArray got = ReadAll(local);
        switch (c.left) {
        case Left::Complete:
            EXPECT_EQ(got.size(), kSize);
            EXPECT_EQ(got.toStdString(), PatternBytes(0, kSize));
            ASSERT_GE(progress.count(), 1);
            EXPECT_EQ(progress.last().at(2).toString(), local);
            break;
        // The size may lie anywhere between the bounds, as timing decides it, but what is there
        // must be an exact beginning of the file, with no gap and no foreign bytes.
        case Left::Partial:
            EXPECT_GT(got.size(), 0);
            EXPECT_LT(got.size(), kSize);
            EXPECT_EQ(got.toStdString(), PatternBytes(0, got.size()));
            break;
        case Left::Empty:
            EXPECT_TRUE(QFileInfo::exists(local));
            EXPECT_EQ(got.size(), 0);
            break;
        case Left::Missing: EXPECT_FALSE(QFileInfo::exists(local)); break;
        }
        // A redirect is never followed.
        EXPECT_EQ(server.RequestCount(), 1u);
    }
}

TEST_F(HttpIOThreadTest, UnopenableLocalFileFailsWithoutARequest) {
    server.ServeText("/f", "data");
    HttpIOThread worker(*AppInfo::GetInstance(), 60000);
    QSignalSpy done(&worker, &HttpIOThread::FileDownload);
    // None of these folders exists in the temporary directory, so the local file cannot be
    // created.
    worker.DownloadFile(host, QStringLiteral("/f"), Local("no/such/folder/f.bin"));
    // Holds right after the call: a download that cannot even open its file still makes the worker
    // busy, and the failure is then waited for like any other ending.
    EXPECT_FALSE(worker.IsIdle());
    ASSERT_TRUE(nettest::WaitUntil([&] { return done.count() == 1; }, 2000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    // Gives a request sent in spite of the failure, or a second report, time to show up before
    // both are counted.
    nettest::Spin(200);
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(done.count(), 1);
    EXPECT_TRUE(worker.IsIdle());
}

// However slowly an answer drips, a request ends the way a time-out does:
// an exclusive data request at its time-out counted from its start, any
// request at its total-time limit.
TEST_F(HttpIOThreadTest, DrippingAnswerEndsAtItsLimit) {
    // 1000 bytes at three per second would take over five minutes, so none of the cases can end by
    // completing.
    const std::string body = PatternBytes(0, 1000);
    server.Route("/drip", [&body](const Request&) {
        Response r = Response::Text(200, body);
        r.bytesPerSecond = 3;  // one byte every 333 ms
        r.chunk = 1;
        return r;
    });
    enum class Kind { File, Data, ExclusiveData };
    // The first case has a watchdog of two seconds though a byte arrives about every 333 ms, so
    // arriving data must not restart its count. The other two have a watchdog of 60 seconds, which
    // leaves the total-time limit of two seconds as the thing that ends them.
    struct Case {
        const char* name;
        Kind kind;
        int timeout;        // watchdog seconds
        QString limitName;  // the total-time limit set for the case; empty: none
        int limitSeconds;
    } cases[] = {
        {"exclusive data request", Kind::ExclusiveData, 2, QString(), 0},
        {"data request", Kind::Data, 60, HttpIOThread::kMaxDataSecondsName, 2},
        {"file download", Kind::File, 60, HttpIOThread::kMaxFileSecondsName, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the worker, so the limit is in place when the worker is made and is set
        // back only after the worker has been destroyed.
        LimitSetting limit(c.limitName, c.limitSeconds);
        nettest::LogCapture log;
        HttpIOThread worker(*AppInfo::GetInstance(), 60000);
        worker.SetTimeout(c.timeout);
        QSignalSpy files(&worker, &HttpIOThread::FileDownload);
        QSignalSpy replies(&worker, &HttpIOThread::PostResponse);
        QSignalSpy errors(&worker, &HttpIOThread::PostError);
        // Counts all three signals together, so a request that reports once by the right signal
        // and again by another one also fails the check for a single report.
        auto reports = [&] { return files.count() + replies.count() + errors.count(); };
        QElapsedTimer clock;
        clock.start();
        if (c.kind == Kind::File)
            worker.DownloadFile(host, QStringLiteral("/drip"), Local("drip.bin"));
        else
            worker.AddPostData(host, QStringLiteral("/drip?x=1"), c.kind == Kind::ExclusiveData);
        ASSERT_TRUE(nettest::WaitUntil([&] { return reports() >= 1; }, 15000));
        // At the second watchdog tick, bytes arriving all along: never
        // before two seconds (1 ms for rounding), and the limit ends the
        // request however late a loaded machine runs the ticks.
        EXPECT_GE(clock.elapsed(), 1999);
        EXPECT_LT(clock.elapsed(), 5 * 2000);
        nettest::Spin(100);
        EXPECT_EQ(reports(), 1);
        EXPECT_TRUE(worker.IsIdle());
        const QList<int> modes = log.AbortModes();
        ASSERT_FALSE(modes.isEmpty());
        // Reaching the total-time limit gives the same mode as the watchdog, so the mode alone
        // does not tell which of them ended a request.
        EXPECT_EQ(modes.first(), HttpIOThread::Abort_Timeout);
        QByteArray got;
        switch (c.kind) {
        // An exclusive request reports its time-out as PostError with -1, and the bytes that had
        // arrived are not handed over. An ordinary one hands them over through PostResponse.
        case Kind::ExclusiveData:
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.at(0).at(0).toInt(), -1);
            break;
        case Kind::Data:
            ASSERT_EQ(replies.count(), 1);
            got = replies.at(0).at(0).toString().toLatin1();
            break;
        case Kind::File:
            ASSERT_EQ(files.count(), 1);
            EXPECT_FALSE(files.at(0).at(0).toBool());
            got = ReadAll(Local("drip.bin"));  // the partial file stays
            break;
        }
        if (c.kind != Kind::ExclusiveData) {
            EXPECT_GT(got.size(), 0);
            // Two seconds at three bytes each give about 6 bytes, and even the ten seconds allowed
            // above give about 30, so 100 leaves room for a slow machine.
            EXPECT_LT(got.size(), 100);
            EXPECT_EQ(got.toStdString(), body.substr(0, got.size()));
        }
    }
}

// A file download never writes past the length its server declared, nor,
// without one, past its size limit (nor does it start on a declared length
// above that limit): it then fails as a transfer error does, and the file
// keeps what was written.
TEST_F(HttpIOThreadTest, FileDownloadIsBounded) {
    constexpr qint64 kLimit = 64 * 1024;
    const std::string block = PatternBytes(0, 4096);
    // Repeats the block until twice the limit is filled, 131072 bytes in 32 blocks. The limit is
    // 65536, or 16 blocks, so the part compared below lies well inside.
    std::string endless;  // what an endless answer of block sends first
    while (static_cast<qint64>(endless.size()) < 2 * kLimit) endless += block;
    auto stream = [](std::string body, bool chunked, bool repeat) {
        Response r = Response::Text(200, std::move(body), "application/octet-stream");
        r.chunked = chunked;
        r.endless = repeat;
        r.chunk = 4096;
        r.bytesPerSecond = 1024 * 1024;  // bounded, should a download never stop
        return r;
    };
    // Sends ten bytes but declares five. The fixture's own length is switched off, so the false
    // one is the only one sent. The download counts as complete after "01234" and the rest is
    // ignored.
    Response longerThanDeclared = Response::Text(200, "0123456789");
    longerThanDeclared.contentLength = false;
    longerThanDeclared.headers = {{"Content-Length", "5"}};
    const std::string exactlyTheLimit = PatternBytes(0, kLimit);

    // The limit itself is still allowed: a body of exactly 65536 bytes succeeds. A declared length
    // of 65537 fails before the first byte is written, while an endless body fails with 65536
    // bytes kept.
    struct Case {
        const char* name;
        Response response;
        qint64 limit;  // 0: the default
        bool ok;
        std::string sent;  // the file holds its first `left` bytes
        qint64 left;
    } cases[] = {
        {"endless chunked body", stream(block, true, true), kLimit, false, endless, kLimit},
        {"endless body without a length", stream(block, false, true), kLimit, false, endless, kLimit},
        {"declared length above the limit", Response::Text(200, PatternBytes(0, kLimit + 1)), kLimit, false,
         std::string(), 0},
        {"chunked body of exactly the limit", stream(exactlyTheLimit, true, false), kLimit, true,
         exactlyTheLimit, kLimit},
        {"body longer than its Content-Length", longerThanDeclared, 0, true, "01234", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Route("/big", [&c](const Request&) { return c.response; });
        // The last case passes 0, which selects the default limit, so there only the declared
        // length bounds the file.
        LimitSetting limit(HttpIOThread::kMaxFileBytesName, c.limit);
        nettest::LogCapture log;
        HttpIOThread worker(*AppInfo::GetInstance(), 60000);
        QSignalSpy done(&worker, &HttpIOThread::FileDownload);
        worker.DownloadFile(host, QStringLiteral("/big"), Local("big.bin"));
        ASSERT_TRUE(nettest::WaitUntil([&] { return done.count() >= 1; }, 10000));
        nettest::Spin(50);
        ASSERT_EQ(done.count(), 1);
        EXPECT_EQ(done.at(0).at(0).toBool(), c.ok);
        EXPECT_TRUE(worker.IsIdle());
        const QList<int> modes = log.AbortModes();
        ASSERT_FALSE(modes.isEmpty());
        EXPECT_EQ(modes.first(), c.ok ? HttpIOThread::Abort_Done : HttpIOThread::Abort_Error);
        // Needed beside the size check: when the declared length is too large, zero bytes are
        // expected, and ReadAll would return the same for a file that is not there.
        EXPECT_TRUE(QFileInfo::exists(Local("big.bin")));
        const std::string got = ReadAll(Local("big.bin")).toStdString();
        EXPECT_EQ(static_cast<qint64>(got.size()), c.left);
        EXPECT_TRUE(got == c.sent.substr(0, c.left));  // compared whole: no dump of megabytes
    }
}

// The constructor's time-out: 2000 ms gives 2 s, anything below 1 s gives 60 s.
TEST_F(HttpIOThreadTest, TimeoutFromTheConstructor) {
    server.Route("/hang", [](const Request&) {
        Response r = Response::Text(200, "late");
        r.delay = std::chrono::seconds(30);
        return r;
    });
    // Both workers run at the same time against one clock, so the wait for the first also counts
    // towards the second.
    HttpIOThread twoSeconds(*AppInfo::GetInstance(), 2000);
    HttpIOThread shortGiven(*AppInfo::GetInstance(), 500);
    QSignalSpy twoDone(&twoSeconds, &HttpIOThread::FileDownload);
    QSignalSpy shortDone(&shortGiven, &HttpIOThread::FileDownload);
    QElapsedTimer clock;
    clock.start();
    twoSeconds.DownloadFile(host, QStringLiteral("/hang"), Local("a.bin"));
    shortGiven.DownloadFile(host, QStringLiteral("/hang"), Local("b.bin"));
    ASSERT_TRUE(nettest::WaitUntil([&] { return twoDone.count() == 1; }, 10000));
    EXPECT_GE(clock.elapsed(), 1999);  // the second watchdog tick, not the first
    EXPECT_FALSE(twoDone.at(0).at(0).toBool());
    // At least 3.5 seconds have now passed since the start. Had 500 ms been taken as it is, or
    // rounded up to a second, the second worker would have reported by now.
    nettest::Spin(1500);
    EXPECT_EQ(shortDone.count(), 0);
    EXPECT_FALSE(shortGiven.IsIdle());
    // Ends the request by hand instead of waiting out its 60 seconds, and shows that the worker
    // was still running it.
    shortGiven.Abort(HttpIOThread::Abort_Cancelled);
    ASSERT_TRUE(nettest::WaitUntil([&] { return shortDone.count() == 1; }, 2000));
}

TEST_F(HttpIOThreadTest, ExclusiveRequestDropsOnlyTheWaitingOnes) {
    // The 300 ms delay keeps the first request under way while the others are added. The reply
    // repeats the query, so each answer can be matched to its request.
    server.Route("/svc", [](const Request& r) {
        Response resp = Response::Text(200, "reply:" + r.query);
        resp.delay = std::chrono::milliseconds(300);
        return resp;
    });
    nettest::LogCapture log;
    HttpIOThread worker(*AppInfo::GetInstance(), 60000);
    QSignalSpy replies(&worker, &HttpIOThread::PostResponse);
    worker.AddPostData(host, QStringLiteral("/svc?data=A1"), true);
    worker.AddPostData(host, QStringLiteral("/svc?data=B2"), true);  // waits; drops nothing sent
    worker.AddPostData(host, QStringLiteral("/svc?data=C3"), true);  // drops B2
    ASSERT_TRUE(nettest::WaitUntil([&] { return replies.count() == 2; }));
    // Longer than the server's delay, so that an answer to B2, had it been sent after all, would
    // arrive in time to be counted.
    nettest::Spin(500);
    ASSERT_EQ(replies.count(), 2);
    EXPECT_EQ(replies.at(0).at(0).toString(), QStringLiteral("reply:data=A1"));
    EXPECT_EQ(replies.at(1).at(0).toString(), QStringLiteral("reply:data=C3"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/svc?data=A1");
    EXPECT_EQ(requests[1].target, "/svc?data=C3");

    // Ordinary requests queue up and are all answered, in order.
    worker.AddPostData(host, QStringLiteral("/svc?data=D4"), false);
    worker.AddPostData(host, QStringLiteral("/svc?data=E5"), false);
    ASSERT_TRUE(nettest::WaitUntil([&] { return replies.count() == 4; }));
    // E5 at index 3 of four replies leaves index 2 to D4, so the order of adding is kept.
    EXPECT_EQ(replies.at(3).at(0).toString(), QStringLiteral("reply:data=E5"));

    // Neither a query nor a reply text reaches the diagnostic output.
    for (const QString& line : log.Lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("data="))) << S(line);
        EXPECT_FALSE(line.contains(QStringLiteral("reply:"))) << S(line);
    }
}

TEST_F(HttpIOThreadTest, ExclusiveTimeoutIsAPostErrorAfterTheNextRequestStarted) {
    server.Route("/hang", [](const Request&) {
        Response r = Response::Text(200, "never");
        r.delay = std::chrono::seconds(30);
        return r;
    });
    server.ServeText("/next", "next-reply");
    HttpIOThread worker(*AppInfo::GetInstance(), 60000);
    worker.SetTimeout(1);
    QSignalSpy replies(&worker, &HttpIOThread::PostResponse);
    QList<int> errors;
    // Recorded inside the slot, because the worker's state at the moment of the report is what
    // matters. At the first error the second request is already running; at the second nothing is
    // waiting, hence true, then false.
    QList<bool> nextRunningAtError;
    QObject::connect(&worker, &HttpIOThread::PostError, &worker, [&](int e) {
        errors.append(e);
        nextRunningAtError.append(!worker.IsIdle());
    });
    worker.AddPostData(host, QStringLiteral("/hang?data=1"), true);
    worker.AddPostData(host, QStringLiteral("/hang?data=2"), true);
    // The second request, started while the first was being reported, keeps
    // its own watchdog and exclusive flag: it times out the same way.
    ASSERT_TRUE(nettest::WaitUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors, (QList<int>{-1, -1}));
    EXPECT_EQ(nextRunningAtError, (QList<bool>{true, false}));
    EXPECT_EQ(replies.count(), 0);
    // After two time-outs in a row the same worker must still take a request and answer it.
    worker.AddPostData(host, QStringLiteral("/next?data=3"), true);
    ASSERT_TRUE(nettest::WaitUntil([&] { return replies.count() == 1; }));
    EXPECT_EQ(replies.at(0).at(0).toString(), QStringLiteral("next-reply"));
}

TEST_F(HttpIOThreadTest, DataRequestEndings) {
    server.Route("/trickle", [](const Request&) {
        Response r = Response::Text(200, "hello, and the rest never comes");
        r.stallAfter = 5;
        return r;
    });
    server.ServeText("/err", "server error page", 500);
    // 9 MiB is more than the worker keeps of a reply. The expected result is an empty text, not
    // the part that fitted.
    server.ServeText("/huge", std::string(9 * 1024 * 1024, 'z'));
    // Started and stopped again just to get an address at which a connection is refused.
    HttpServer closed;
    ASSERT_TRUE(closed.Start());
    const QString closedHost = Q(closed.HostPort());
    closed.Stop();  // nothing listens there any more

    struct Case {
        QString host;
        QString path;
        int headerError;
        QString reply;
    } cases[] = {
        // A non-exclusive time-out hands back what had arrived.
        {host, QStringLiteral("/trickle?x=1"), 0, QStringLiteral("hello")},
        {host, QStringLiteral("/err?x=1"), 500, QString()},
        {closedHost, QStringLiteral("/gone?x=1"), 0, QString()},
        // Far beyond any account reply: dropped, not held.
        {host, QStringLiteral("/huge?x=1"), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.path));
        HttpIOThread worker(*AppInfo::GetInstance(), 60000);
        // One second is enough for /trickle to deliver its five bytes and then be ended while the
        // server stays silent.
        worker.SetTimeout(1);
        QSignalSpy replies(&worker, &HttpIOThread::PostResponse);
        QSignalSpy errors(&worker, &HttpIOThread::PostError);
        QSignalSpy headerError(&worker, &HttpIOThread::ReadResponseHeaderError);
        worker.AddPostData(c.host, c.path, false);
        ASSERT_TRUE(nettest::WaitUntil([&] { return replies.count() == 1; }));
        nettest::Spin(50);
        EXPECT_EQ(replies.count(), 1);
        // Ordinary data requests report every ending in this table through PostResponse, failures
        // included; the caller sees an empty text and no PostError.
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(replies.at(0).at(0).toString(), c.reply);
        EXPECT_EQ(headerError.count(), c.headerError ? 1 : 0);
        EXPECT_TRUE(worker.IsIdle());
    }
}

// The per-user proxy setting: enabled with a port, the download goes to the
// proxy in absolute form; without a port the earlier setting stays; disabled,
// the download goes direct. The Host field always names the port.
TEST_F(HttpIOThreadTest, ProxySettingAndHostField) {
    HttpServer proxy;
    ASSERT_TRUE(proxy.Start());
    proxy.RoutePrefix("/", [](const Request&) { return Response::Text(200, "via proxy"); });
    server.RoutePrefix("/", [](const Request&) { return Response::Text(200, "direct"); });
    const QString proxyServer = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());

    // The order of the cases matters, since each starts from the setting the one before left. A
    // host without a port or with "-5" gives port 80, and an empty port gives 0. These go to the
    // proxy, so nothing has to listen on such ports. A proxy without a port leaves the earlier one
    // in use, whereas a proxy port of 0 means a direct connection.
    struct Case {
        QString enable;  // empty: leave the registry as it is
        QString proxyServer;
        QString host;
        bool viaProxy;
        std::string target;  // as the proxy sees it
        std::string hostField;
    } cases[] = {
        {QStringLiteral("1"), proxyServer, host, true, "http://" + server.HostPort() + "/f",
         server.HostPort()},
        {QString(), QString(), QStringLiteral("127.0.0.1"), true, "http://127.0.0.1:80/f", "127.0.0.1:80"},
        {QString(), QString(), QStringLiteral("127.0.0.1:-5"), true, "http://127.0.0.1:80/f", "127.0.0.1:80"},
        {QString(), QString(), QStringLiteral("127.0.0.1:"), true, "http://127.0.0.1:0/f", "127.0.0.1:0"},
        {QStringLiteral("1"), QStringLiteral("127.0.0.1"), host, true, "http://" + server.HostPort() + "/f",
         server.HostPort()},
        {QStringLiteral("0"), proxyServer, host, false, "/f", server.HostPort()},
        {QStringLiteral("1"), QStringLiteral("127.0.0.1:0"), host, false, "/f", server.HostPort()},
    };
    // One worker serves all the cases, because the case of a proxy without a port depends on the
    // setting it took up before.
    HttpIOThread worker(*AppInfo::GetInstance(), 60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.host) + " enable=" + S(c.enable) + " proxy=" + S(c.proxyServer));
        if (!c.enable.isEmpty()) {
            ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kProxyKey, QStringLiteral("ProxyEnable"),
                                          c.enable));
            ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kProxyKey, QStringLiteral("ProxyServer"),
                                          c.proxyServer));
        }
        proxy.ClearRequests();
        server.ClearRequests();
        // A new spy per case starts at zero although the worker lives on.
        QSignalSpy done(&worker, &HttpIOThread::FileDownload);
        worker.DownloadFile(c.host, QStringLiteral("/f"), Local("p.bin"));
        ASSERT_TRUE(nettest::WaitUntil([&] { return done.count() == 1; }));
        EXPECT_TRUE(done.at(0).at(0).toBool());
        HttpServer& seen = c.viaProxy ? proxy : server;
        ASSERT_EQ(seen.RequestCount(), 1u);
        // The other server must have seen nothing, which rules out a request sent both ways.
        EXPECT_EQ((c.viaProxy ? server : proxy).RequestCount(), 0u);
        const Request r = seen.Requests()[0];
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.HeaderValue("Host"), c.hostField);
        EXPECT_EQ(ReadAll(Local("p.bin")), QByteArray(c.viaProxy ? "via proxy" : "direct"));
    }
}

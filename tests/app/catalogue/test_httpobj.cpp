// The game package downloader against the fake's download server on
// loopback, with real package files in a temp games folder: the queue and
// its order, the request it sends, resume with a byte range, what each
// answer status does to the file, cuts, stalls, the size limit, and
// stopping one game while another runs.
#include "catenv.h"
#include "fakeweb/download_server.h"
#include "httpserver.h"
#include "netns_guard.h"

#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packagefile.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace cattest;
using httpfixture::Request;
using httpfixture::Response;

namespace {

// Every signal of the downloader as a line, in the order emitted; a run of
// progress reports of one game makes one "read" line, its values are kept
// apart.
class Recorder : public QObject {
public:
    // Each connection names the recorder as its context object, so Qt drops them all when the
    // recorder is destroyed. The lambdas capture this and would otherwise write into freed lists
    // if the downloader emitted something later.
    explicit Recorder(HttpObj* obj) {
        connect(obj, &HttpObj::ItemAdd, this, [this](const QString& id) { events << "add " + id; });
        connect(obj, &HttpObj::DownloadStart, this, [this](const QString& id, int total, int kind) {
            events << QStringLiteral("start %1 %2 %3").arg(id).arg(total).arg(kind);
        });
        // The value is kept on each report but the line only once per run. Reports of 5000 and
        // 9000 for one game give one "read" line and the list 5000, 9000. A line of another kind,
        // or of another game, ends the run, and the next report then writes a new "read" line.
        // Tests can so compare the whole event list without knowing how many chunks the network
        // made.
        connect(obj, &HttpObj::BytesRead, this, [this](const QString& id, int bytes) {
            reads[id].append(bytes);
            if (events.isEmpty() || events.constLast() != "read " + id) events << "read " + id;
        });
        connect(obj, &HttpObj::HttpExceptionEvent, this, [this](const QString& id, int code) {
            events << QStringLiteral("error %1 %2").arg(id).arg(code);
        });
        connect(obj, &HttpObj::DownloadError, this, [this](const QString& id, int code) {
            events << QStringLiteral("downloaderror %1 %2").arg(id).arg(code);
        });
        connect(obj, &HttpObj::WritingFile, this, [this](const QString& id) { events << "writing " + id; });
        connect(obj, &HttpObj::FileDownloadFinished, this, [this](const QString& id, const QString& file) {
            events << "finished " + id;
            files[id] = file;
        });
    }
    bool Has(const QString& line) const { return events.contains(line); }
    // The filter matches a part of a line, so it returns both the "error" and the "downloaderror"
    // lines. An empty result therefore rules out both signals at once.
    QStringList Errors() const { return events.filter(QStringLiteral("error")); }
    // Gives -1 before the first report, which keeps a wait for "at least 1 byte" from succeeding
    // on a game that has not started.
    qint64 LastRead(const QString& id) const {
        return reads.value(id).isEmpty() ? -1 : reads.value(id).last();
    }

    QStringList events;
    QMap<QString, QList<int>> reads;
    QMap<QString, QString> files;
};

// Used for the packages of a million bytes: a failed comparison then prints two short hex strings
// instead of two whole files.
QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Replaces what the file held. A failed open or a short write gives false, so callers wrap it in
// ASSERT_TRUE: a resume row would test nothing if its partial file were missing. The file is
// closed on return, before the downloader looks at its size.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The content a package file is expected to hold, for comparison with what Package serves. A
// transfer stalled after 100000 bytes must leave exactly Pattern(0, 100000); bytes appended at the
// wrong place would not match.
QByteArray Pattern(int64_t offset, int64_t size) {
    return QByteArray::fromStdString(httpfixture::PatternBytes(offset, size));
}

// Lets the event loop run for ms, for checks that something does not happen.
void Spin(int ms) { qttest::Spin(ms, {.eventMs = 10, .napMs = 1}); }

// One case of a table test. A failed ASSERT inside run returns from that function alone, so the
// rows after it still get their turn, and the loop's SCOPED_TRACE puts name into the failure
// message.
struct Row {
    const char* name;
    std::function<void()> run;
};

// The lines a run of httpobj_child printed.
struct ChildRun {
    // Stays -1 when the child did not start, ran out of time or crashed, so a check for 0 fails in
    // each of these cases. The tests take 3 as "this machine cannot provide the file system" and
    // skip.
    int exitCode = -1;
    QStringList lines;

    // The rest of each line that starts with key and a blank.
    QStringList Values(const QString& key) const {
        // The blank is part of the match, so the key "log" does not pick up a longer word that
        // begins with it. A line "try -21 4096 1" gives "-21 4096 1" for the key "try".
        QStringList out;
        for (const QString& line : lines)
            if (line.startsWith(key + QLatin1Char(' '))) out << line.mid(key.size() + 1);
        return out;
    }
    // Takes the first line of that key. A missing line gives -1 and text that is no number gives
    // 0, so a check for "greater than 0" fails on both.
    qint64 Number(const QString& key) const {
        const QStringList v = Values(key);
        return v.isEmpty() ? -1 : v.first().toLongLong();
    }
};

// Runs the helper program that lies beside the test program and collects its standard output. A
// failed start or a timeout returns an empty result instead of failing here, so each caller must
// check exitCode before it reads the lines.
ChildRun RunChild(const QStringList& args) {
    QProcess child;
    // The child's error output goes straight to the test's own, where it shows in the test log,
    // and stays out of the lines parsed below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/httpobj_child"), args);
    ChildRun run;
    // These waits block without running this thread's event loop. The download server lives in
    // this process, so it has to answer the child's requests while the thread stands still here.
    if (!child.waitForStarted(10000) || !child.waitForFinished(150000)) {
        // A child that hangs is ended and waited for, so it does not go on using the games folder
        // after the test has moved on. The result keeps its exit code of -1 and has no lines.
        child.kill();
        child.waitForFinished(5000);
        return run;
    }
    run.lines =
        QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // After a crash the exit code has no meaning, so it is copied only for a normal exit.
    if (child.exitStatus() == QProcess::NormalExit) run.exitCode = child.exitCode();
    return run;
}

}  // namespace

// Holds one loopback server and one temp folder for a whole test, while Fresh replaces the
// downloader, its recorder and the games folder as often as a test asks. HttpObj and AppInfo are
// shared by the whole program, so the settings changed here are saved in SetUp and put back in
// TearDown; without that, one test's folder and user would leak into the next.
class HttpObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        AppInfo* info = AppInfo::GetInstance();
        // The old values must be read before the lines below overwrite them, and before Fresh sets
        // the games folder.
        m_SavedGamesFolder = info->m_GamesFolder;
        m_SavedOem = info->m_OEMCode;
        m_SavedUser = info->m_CurUserID;
        m_SavedLogin = info->m_LoginState;
        // Fixed values make the identification in the request predictable: with these three, the
        // request row expects the User-Agent "TAVI_025_1###player7". A change here has to be made
        // there too.
        info->m_OEMCode = QStringLiteral("025");
        info->m_LoginState = 1;
        info->m_CurUserID = QStringLiteral("player7");
        Fresh();
    }
    void TearDown() override {
        // Destroying the recorder first cuts its connections, so nothing emitted during the rest
        // of the teardown reaches it. The saved settings are written last, after the program state
        // was reset, so that they are what remains.
        recorder.reset();
        qttest::ResetProgramState();
        server.Stop();
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesFolder = m_SavedGamesFolder;
        info->m_OEMCode = m_SavedOem;
        info->m_CurUserID = m_SavedUser;
        info->m_LoginState = m_SavedLogin;
    }

    // A new downloader on an empty games folder of its own (one per row).
    void Fresh() {
        // The order matters: the recorder goes before the downloader it listens to, and the new
        // folder is set before the new downloader is fetched. The counter gives each call its own
        // folder; SetUp uses games1, so the first row of a table works in games2. Requests are
        // counted from zero again, but served packages and faults are not touched here, which is
        // why rows mostly use paths of their own.
        recorder.reset();
        HttpObj::ReleaseInstance();
        games = folder.Root() + QStringLiteral("/games%1").arg(++m_Round);
        ASSERT_TRUE(QDir().mkpath(games));
        AppInfo::GetInstance()->m_GamesFolder = games;
        server.ClearRequests();
        obj = HttpObj::GetInstance();
        recorder = std::make_unique<Recorder>(obj);
    }

    // size bytes of the fixture's pattern served at path; its URL.
    QString Package(const std::string& path, int64_t size) {
        // The running number keeps source files apart, so serving a second package does not
        // overwrite the bytes behind the first.
        const std::string source = S(folder.Root()) + "/source" + std::to_string(++m_Sources) + ".bin";
        // EXPECT and not ASSERT, because a function that returns a value cannot contain a gtest
        // ASSERT.
        EXPECT_TRUE(httpfixture::WritePatternFile(source, size));
        downloads.AddFile(path, source);
        return Q(server.Url(path));
    }
    // A package of 300 000 bytes whose answer stops after its first 100 000.
    QString StalledPackage(const std::string& path) {
        // The full size is 300000 but the bytes stop at 100000 while the transfer stays open. That
        // gives a test a running download at a known point: once WaitForBytes has seen 100000,
        // nothing more arrives and the partial file has an exact expected size.
        const QString url = Package(path, 300000);
        fakeweb::RouteFault stall;
        stall.stallAfter = 100000;
        downloads.SetFault(path, stall);
        return url;
    }
    QString GameFile(const QString& name) const { return JoinPath(games, name); }
    // kind comes back as the last number of the "start" line, so a row that passes 3 can tell its
    // own entry from one queued with the default of 2.
    void Queue(const QString& id, const QString& url, int kind = 2) {
        DownloadUrlEntry entry;
        entry.sUrl = url;
        entry.DnType = kind;
        obj->AddDownload(id, entry);
    }
    // Looks at the whole record, so a line that is already there satisfies it at once. Waiting a
    // second time for the same "error 00000001 -20" would not wait for a second error; rows that
    // start a job again wait for a different line or count the errors.
    bool WaitFor(const QString& line, int ms = 15000) {
        return WaitUntil([&] { return recorder->Has(line); }, ms);
    }
    // bytes is a position in the package and not an amount received: the reports include what lay
    // on disk before the transfer began.
    bool WaitForBytes(const QString& id, qint64 bytes, int ms = 15000) {
        return WaitUntil([&] { return recorder->LastRead(id) >= bytes; }, ms);
    }
    // The requested paths in the order the server recorded them, which makes the download order of
    // several games visible in one comparison.
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const Request& r : server.Requests()) out.push_back(r.path);
        return out;
    }

    CatalogueFolder folder;
    httpfixture::HttpServer server;
    // Built from server and folder, so it must stay declared below both: members are initialised
    // in the order of their declaration.
    fakeweb::DownloadServer downloads{server, S(folder.Root()) + "/served"};
    QString games;
    // Not owned here. ReleaseInstance makes the old pointer useless, so a test must go through obj
    // again after each Fresh and keep no copy of it.
    HttpObj* obj = nullptr;
    std::unique_ptr<Recorder> recorder;

private:
    QString m_SavedGamesFolder, m_SavedOem, m_SavedUser;
    int m_SavedLogin = 0;
    int m_Round = 0;
    int m_Sources = 0;
};

// The edge cases of the downloader's queue and requests, one row each on a
// fresh downloader and games folder.
TEST_F(HttpObjTest, QueueAndRequestEdgeCases) {
    const Row rows[] = {
        {"1000 bytes on disk: asked from 1000, appended, the start and progress count from 1000",
         [&] {
             const QString url = Package("/pkg/resume_s.zip", 300000);
             ASSERT_TRUE(WriteBytes(GameFile("resume_s.zip"), Pattern(0, 1000)));
             Queue("00000001", url);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000001"));
             ASSERT_EQ(server.RequestCount(), 1u);
             EXPECT_EQ(server.Requests()[0].HeaderValue("Range"), "bytes=1000-");
             EXPECT_EQ(recorder->events,
                       QStringList({"add 00000001", "start 00000001 300000 2", "read 00000001",
                                    "writing 00000001", "finished 00000001"}));
             // The reports are positions, not chunk sizes. If the first chunk held 4096 bytes, the
             // first report would be 1000 + 4096 = 5096; a count that began at zero would end at
             // 299000 instead of 300000.
             const QList<int> reads = recorder->reads.value("00000001");
             EXPECT_GT(reads.first(), 1000);
             EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
             EXPECT_EQ(reads.last(), 300000);
             // The total is that of the whole package, although the answer to "bytes=1000-"
             // carries only 299000 bytes.
             EXPECT_EQ(obj->GetTotalBytes(), 300000);
             EXPECT_EQ(recorder->files.value("00000001"), GameFile("resume_s.zip"));
             EXPECT_EQ(ReadBytes(GameFile("resume_s.zip")), Pattern(0, 300000));
         }},
        {"no file on disk: asked from 0 with exactly the four fields, in order",
         [&] {
             const QString url = Package("/pkg/fresh_s.zip", 200000);
             Queue("00000002", url, 3);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000002"));
             ASSERT_EQ(server.RequestCount(), 1u);
             const Request r = server.Requests()[0];
             EXPECT_EQ(r.method, "GET");
             EXPECT_EQ(r.target, "/pkg/fresh_s.zip");
             EXPECT_EQ(r.version, "HTTP/1.1");
             // Names and values are compared as one ordered list, so an added, missing or moved
             // field fails the row, as does a changed spelling.
             std::vector<std::string> fields;
             for (const auto& h : r.headers) fields.push_back(h.name + ": " + h.value);
             EXPECT_EQ(fields,
                       (std::vector<std::string>{"User-Agent: TAVI_025_1###player7", "Connection: Keep-Alive",
                                                 "Range: bytes=0-", "Host: " + server.HostPort()}));
             EXPECT_TRUE(recorder->Has("start 00000002 200000 3"));
             EXPECT_EQ(ReadBytes(GameFile("fresh_s.zip")), Pattern(0, 200000));
         }},
        {"00000005 is downloaded before 00000120, whatever the order of queueing",
         [&] {
             const QString late = Package("/pkg/g120_s.zip", 50000);
             const QString early = Package("/pkg/g005_s.zip", 60000);
             // The higher id is queued first on purpose: a downloader that simply followed the
             // order of queueing would ask for g120_s.zip first and fail the path check.
             Queue("00000120", late);
             Queue("00000005", early);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000120"));
             EXPECT_EQ(Paths(), (std::vector<std::string>{"/pkg/g005_s.zip", "/pkg/g120_s.zip"}));
             EXPECT_LT(recorder->events.indexOf("finished 00000005"),
                       recorder->events.indexOf("start 00000120 50000 2"));
             EXPECT_EQ(ReadBytes(GameFile("g005_s.zip")), Pattern(0, 60000));
             EXPECT_EQ(ReadBytes(GameFile("g120_s.zip")), Pattern(0, 50000));
         }},
        {"AddDownload twice: the first job stays, both are announced",
         [&] {
             const QString first = Package("/pkg/first_s.zip", 1000);
             const QString second = Package("/pkg/second_s.zip", 2000);
             Queue("00000007", first);
             Queue("00000007", second, 3);
             EXPECT_EQ(recorder->events, QStringList({"add 00000007", "add 00000007"}));
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000007"));
             EXPECT_EQ(Paths(), std::vector<std::string>{"/pkg/first_s.zip"});
             // 1000 and 2 are the size and the kind of the first entry. Had the second call
             // replaced it, the line would end in "2000 3".
             EXPECT_TRUE(recorder->Has("start 00000007 1000 2"));
         }},
        {"StartDownload while a transfer runs changes nothing",
         [&] {
             const QString slow = Package("/pkg/slow_s.zip", 200000);
             fakeweb::RouteFault pace;
             // 200000 bytes at 400000 a second take about half a second, long enough for the three
             // extra starts and the 50 ms of waiting to fall inside the transfer.
             pace.bytesPerSecond = 400000;
             downloads.SetFault("/pkg/slow_s.zip", pace);
             const QString next = Package("/pkg/next_s.zip", 3000);
             Queue("00000001", slow);
             Queue("00000002", next);
             obj->StartDownload();
             // Makes sure that the transfer is really running before the extra starts; otherwise
             // they could come before the first request and prove nothing.
             ASSERT_TRUE(WaitForBytes("00000001", 1));
             for (int i = 0; i < 3; ++i) obj->StartDownload();
             Spin(50);
             EXPECT_EQ(server.RequestCount(), 1u);
             EXPECT_TRUE(obj->IsBusy());
             // Waiting for the second job shows that the extra calls neither restarted the first
             // one nor lost its successor.
             ASSERT_TRUE(WaitFor("finished 00000002"));
             EXPECT_EQ(Paths(), (std::vector<std::string>{"/pkg/slow_s.zip", "/pkg/next_s.zip"}));
             EXPECT_EQ(ReadBytes(GameFile("slow_s.zip")), Pattern(0, 200000));
             EXPECT_TRUE(recorder->Errors().isEmpty());
         }},
        {"AbortDownload(false) with three jobs: the running one leaves with its bytes, the lowest next "
         "starts",
         [&] {
             const QString a = StalledPackage("/pkg/a_s.zip");
             const QString b = Package("/pkg/b_s.zip", 4000);
             const QString c = Package("/pkg/c_s.zip", 5000);
             // Queued as 3, 1, 2 so that the expected order a, b, c can come only from the ids.
             Queue("00000003", c);
             Queue("00000001", a);
             Queue("00000002", b);
             EXPECT_EQ(obj->AbortDownload(false), 0) << "no job taken yet: nothing happens";
             obj->StartDownload();
             ASSERT_TRUE(WaitForBytes("00000001", 100000));
             EXPECT_EQ(obj->AbortDownload(false), 0);
             ASSERT_TRUE(WaitFor("finished 00000003"));
             EXPECT_EQ(Paths(), (std::vector<std::string>{"/pkg/a_s.zip", "/pkg/b_s.zip", "/pkg/c_s.zip"}));
             EXPECT_FALSE(recorder->Has("finished 00000001"));
             // An abort is no failure: the receiver must not see an error for a transfer it
             // stopped itself.
             EXPECT_TRUE(recorder->Errors().isEmpty()) << recorder->events.join('|').toStdString();
             EXPECT_EQ(ReadBytes(GameFile("a_s.zip")), Pattern(0, 100000));
             // It left the queue: a new start has nothing to take.
             obj->StartDownload();
             // Gives a request that should not exist the time to reach the server, since a count
             // taken at once would miss it.
             Spin(50);
             EXPECT_EQ(server.RequestCount(), 3u);
         }},
        {"AbortDownload(true): the queue is empty and nothing starts",
         [&] {
             const QString a = StalledPackage("/pkg/all_a_s.zip");
             Queue("00000001", a);
             Queue("00000002", Package("/pkg/all_b_s.zip", 4000));
             Queue("00000003", Package("/pkg/all_c_s.zip", 5000));
             obj->StartDownload();
             ASSERT_TRUE(WaitForBytes("00000001", 100000));
             EXPECT_EQ(obj->AbortDownload(true), 0);
             // Checked without running the event loop in between, so the abort has to take effect
             // before it returns.
             EXPECT_FALSE(obj->IsBusy());
             obj->StartDownload();
             Spin(200);
             EXPECT_EQ(server.RequestCount(), 1u);
             EXPECT_TRUE(recorder->Errors().isEmpty());
             // "writing" comes just before "finished" for a completed package. Its absence shows
             // that the closed transfer was not mistaken for the end of the body.
             EXPECT_FALSE(recorder->Has("writing 00000001"));
             EXPECT_EQ(ReadBytes(GameFile("all_a_s.zip")), Pattern(0, 100000));
         }},
        {"no Content-Length: no start report; progress and the finish still come",
         [&] {
             const QString url = Package("/pkg/nolength_s.zip", 150000);
             fakeweb::RouteFault noLength;
             noLength.noContentLength = true;
             downloads.SetFault("/pkg/nolength_s.zip", noLength);
             Queue("00000004", url);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000004"));
             // The comparison covers the whole list, so it also shows that no "start" line with a
             // made-up total was sent.
             EXPECT_EQ(recorder->events, QStringList({"add 00000004", "read 00000004", "writing 00000004",
                                                      "finished 00000004"}));
             EXPECT_EQ(recorder->LastRead("00000004"), 150000);
             EXPECT_EQ(ReadBytes(GameFile("nolength_s.zip")), Pattern(0, 150000));
         }},
        {"a scheme other than http, or a package name that is no plain name: -2, no request, still queued",
         [&] {
             const QString base = Q(server.Url("/pkg/"));
             // The first three fail on the scheme. The other four are http addresses whose last
             // part is empty, a dot, two dots, or holds a backslash, which some systems read as a
             // folder separator.
             const QStringList urls = {
                 Q("https://" + server.HostPort() + "/pkg/x_s.zip"),
                 Q("ftp://" + server.HostPort() + "/pkg/x_s.zip"),
                 QStringLiteral("no address at all"),
                 base,
                 base + QStringLiteral("."),
                 base + QStringLiteral(".."),
                 base + QStringLiteral("a\\b_s.zip"),
             };
             for (const QString& url : urls) {
                 SCOPED_TRACE(S(url));
                 Fresh();
                 Queue("00000009", url);
                 obj->StartDownload();
                 // No wait comes before this check: a refusal must be reported from within
                 // StartDownload itself. The second call below relies on the same and raises the
                 // error count to 2.
                 EXPECT_EQ(recorder->events, QStringList({"add 00000009", "error 00000009 -2"}));
                 EXPECT_FALSE(obj->IsBusy());
                 obj->StartDownload();
                 EXPECT_EQ(recorder->Errors().size(), 2) << "the job stays queued";
                 Spin(20);
                 EXPECT_EQ(server.RequestCount(), 0u);
                 EXPECT_TRUE(QDir(games).isEmpty());
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        row.run();
    }
}

// The request line carries only the path, and "Host" always names the
// port. Binds the fixed ports 80 and 8080, so it runs only in a private
// network namespace (ctest starts this program in one).
TEST_F(HttpObjTest, RequestLineAndHostFieldNameThePort) {
    if (!testnet::OnlyLoopback())
        GTEST_SKIP()
            << "binds ports 80 and 8080: run it in a private network namespace (tests/support/netns_run.sh)";
    struct Case {
        uint16_t port;
        std::string url;
        std::string host;
    } cases[] = {
        {8080, "http://127.0.0.1:8080/pkg/host_s.zip?user=7&lang=enu", "127.0.0.1:8080"},
        {80, "http://127.0.0.1/pkg/host_s.zip", "127.0.0.1:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Fresh();
        // A server of its own for each port, separate from the fixture's, so the count below sees
        // only this case's request. It is stopped when the loop body ends.
        httpfixture::HttpServer fixed("127.0.0.1", c.port);
        fixed.ServeText("/pkg/host_s.zip", "package bytes");
        ASSERT_TRUE(fixed.Start());
        Queue("00000001", Q(c.url));
        obj->StartDownload();
        ASSERT_TRUE(WaitFor("finished 00000001"));
        ASSERT_EQ(fixed.RequestCount(), 1u);
        const Request r = fixed.Requests()[0];
        EXPECT_EQ(r.target, "/pkg/host_s.zip");
        EXPECT_EQ(r.HeaderValue("Host"), c.host);
        EXPECT_EQ(ReadBytes(recorder->files.value("00000001")), QByteArray("package bytes"));
    }
}

// What each answer does to the package file: continued after a cut, written
// from byte 0 when the range is ignored, finished or started over on 416,
// untouched by an error status, a wrong range or a package of 2 GiB; a stall
// ends with -20.
TEST_F(HttpObjTest, AnswerStatusesCutsAndStalls) {
    const int64_t kSize = 1000000;
    // A new QFileInfo on each call, because one object may remember a size it read earlier while
    // the file has grown since.
    auto sizeOf = [&](const QString& name) { return QFileInfo(GameFile(name)).size(); };
    const Row rows[] = {
        {"cut at 40%, then continued from there: the package equals the source",
         [&] {
             const QString url = Package("/pkg/cut_s.zip", kSize);
             fakeweb::RouteFault cut;
             cut.cutAfter = kSize * 4 / 10;
             // The last argument limits the fault to one answer: the first breaks off after
             // 1000000 * 4 / 10 = 400000 bytes and the second start is served normally.
             downloads.SetFault("/pkg/cut_s.zip", cut, 1);
             Queue("00000001", url);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("error 00000001 -20"));
             EXPECT_FALSE(recorder->Has("writing 00000001"));
             EXPECT_EQ(sizeOf("cut_s.zip"), kSize * 4 / 10);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000001"));
             ASSERT_EQ(server.RequestCount(), 2u);
             EXPECT_EQ(server.Requests()[1].HeaderValue("Range"), "bytes=400000-");
             EXPECT_EQ(Sha256(ReadBytes(GameFile("cut_s.zip"))), Sha256(Pattern(0, kSize)));
         }},
        {"Range ignored: the whole package replaces the partial file",
         [&] {
             const QString url = Package("/pkg/norange_s.zip", kSize);
             fakeweb::RouteFault noRanges;
             noRanges.noRanges = true;
             downloads.SetFault("/pkg/norange_s.zip", noRanges);
             // The filler differs from the package, so leftovers show in the checksum. Had the
             // full answer been appended, the size would be 400000 + 1000000 = 1400000.
             ASSERT_TRUE(WriteBytes(GameFile("norange_s.zip"), QByteArray(400000, 'z')));
             Queue("00000001", url);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000001"));
             EXPECT_EQ(server.Requests()[0].HeaderValue("Range"), "bytes=400000-");
             EXPECT_TRUE(recorder->Has("start 00000001 1000000 2"));
             EXPECT_EQ(recorder->LastRead("00000001"), kSize);
             EXPECT_EQ(sizeOf("norange_s.zip"), kSize);
             EXPECT_EQ(Sha256(ReadBytes(GameFile("norange_s.zip"))), Sha256(Pattern(0, kSize)));
         }},
        {"404, 500 and a redirect: -20, the file as it was, nothing followed",
         [&] {
             const QString elsewhere = Package("/pkg/elsewhere_s.zip", 5000);
             for (int status : {404, 500, 302}) {
                 SCOPED_TRACE(status);
                 Fresh();
                 const QString url = Package("/pkg/status_s.zip", kSize);
                 fakeweb::RouteFault fault;
                 if (status == 302)
                     fault.redirectTo = S(elsewhere);
                 else
                     fault.status = status;
                 downloads.SetFault("/pkg/status_s.zip", fault);
                 // The bytes on disk would reveal both mistakes: an error page appended to the
                 // package, or a file emptied before the status was looked at.
                 ASSERT_TRUE(WriteBytes(GameFile("status_s.zip"), Pattern(0, 1000)));
                 Queue("00000001", url);
                 obj->StartDownload();
                 ASSERT_TRUE(WaitFor("error 00000001 -20"));
                 // No "start" and no "read" line may appear, so the body of an error answer must
                 // not be counted as package data.
                 EXPECT_EQ(recorder->events, QStringList({"add 00000001", "error 00000001 -20"}));
                 EXPECT_EQ(ReadBytes(GameFile("status_s.zip")), Pattern(0, 1000));
                 // Time for a followed redirect to show up as a second request, which the path
                 // check below would then list.
                 Spin(50);
                 EXPECT_EQ(Paths(), std::vector<std::string>{"/pkg/status_s.zip"});
                 EXPECT_FALSE(QFileInfo::exists(GameFile("elsewhere_s.zip")));
             }
         }},
        {"a stall: -20 after the stall time, the bytes that came stay",
         [&] {
             const QString url = Package("/pkg/stall_s.zip", kSize);
             fakeweb::RouteFault stall;
             // After 150000 of 1000000 bytes the server goes silent without closing. Nothing but
             // the downloader's own clock can end the transfer, unlike the cut above, where the
             // connection breaks.
             stall.stallAfter = 150000;
             downloads.SetFault("/pkg/stall_s.zip", stall);
             // Long enough that the bytes before the stall, late on a busy machine,
             // are not taken for it.
             obj->SetStallTimeout(3000);
             Queue("00000001", url);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("error 00000001 -20"));
             EXPECT_FALSE(obj->IsBusy());
             EXPECT_EQ(recorder->LastRead("00000001"), 150000);
             EXPECT_EQ(ReadBytes(GameFile("stall_s.zip")), Pattern(0, 150000));
         }},
        {"416 with the whole package on disk: finished without a body",
         [&] {
             const QString url = Package("/pkg/whole_s.zip", kSize);
             // The last byte of the package has the position 999999, so a request from 1000000
             // asks for nothing that exists and gets 416. Since the file has the package's full
             // size, that counts as done, and there is no "start" or "read" line because no body
             // came.
             ASSERT_TRUE(WriteBytes(GameFile("whole_s.zip"), Pattern(0, kSize)));
             Queue("00000001", url);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000001"));
             EXPECT_EQ(recorder->events,
                       QStringList({"add 00000001", "writing 00000001", "finished 00000001"}));
             EXPECT_EQ(server.Requests()[0].HeaderValue("Range"), "bytes=1000000-");
             EXPECT_EQ(Sha256(ReadBytes(GameFile("whole_s.zip"))), Sha256(Pattern(0, kSize)));
         }},
        {"416 with a file longer than the package: started over from byte 0",
         [&] {
             const QString url = Package("/pkg/longer_s.zip", kSize);
             // 500 bytes too long: the request from 1000500 also gets 416, but the sizes differ,
             // so the file cannot be right.
             ASSERT_TRUE(WriteBytes(GameFile("longer_s.zip"), QByteArray(kSize + 500, 'z')));
             Queue("00000001", url);
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("finished 00000001"));
             // StartDownload was called once, so the second request is the downloader's own
             // restart, made without an error in between. The checksum then proves that no filler
             // byte survived.
             ASSERT_EQ(server.RequestCount(), 2u);
             EXPECT_EQ(server.Requests()[0].HeaderValue("Range"), "bytes=1000500-");
             EXPECT_EQ(server.Requests()[1].HeaderValue("Range"), "bytes=0-");
             EXPECT_TRUE(recorder->Errors().isEmpty());
             EXPECT_EQ(Sha256(ReadBytes(GameFile("longer_s.zip"))), Sha256(Pattern(0, kSize)));
         }},
        {"206 from another place than the file's end: -20, the file as it was",
         [&] {
             // The file holds 1000 bytes and the request asks from there, but the answer claims
             // bytes 0 to 9. Appending them would give a file of 1010 bytes with the wrong end.
             server.Route("/pkg/elsewhere206_s.zip", [](const Request&) {
                 Response r = Response::Text(206, "0123456789");
                 r.headers.push_back({"Content-Range", "bytes 0-9/10"});
                 return r;
             });
             ASSERT_TRUE(WriteBytes(GameFile("elsewhere206_s.zip"), Pattern(0, 1000)));
             Queue("00000001", Q(server.Url("/pkg/elsewhere206_s.zip")));
             obj->StartDownload();
             ASSERT_TRUE(WaitFor("error 00000001 -20"));
             EXPECT_EQ(ReadBytes(GameFile("elsewhere206_s.zip")), Pattern(0, 1000));
         }},
        {"a package of 2 GiB or more: -20 and a log line, never an overflowing size",
         [&] {
             // Sizes travel in the signals as int, whose largest value is 2147483647. The first
             // case is one byte above that. In the second the announced length fits, but 1000 on
             // disk + 2147482648 to come = 2147483648 does not, so the sum has to be checked and
             // not the length alone. The third is exactly the largest value and is accepted.
             struct Case {
                 const char* file;
                 int status;
                 qint64 onDisk;
                 std::string length;
                 std::string range;
                 bool refused;
             } cases[] = {
                 {"big_s.zip", 200, 0, "2147483648", "", true},
                 {"big_s.zip", 206, 1000, "2147482648", "bytes 1000-2147483647/2147483648", true},
                 {"big_s.zip", 200, 0, "2147483647", "", false},
             };
             for (const Case& c : cases) {
                 SCOPED_TRACE(c.length);
                 Fresh();
                 // Opened anew for each case, so the message of a refused case cannot satisfy or
                 // spoil the check of the next one.
                 LogCapture log;
                 // c is captured by copy because the route stays registered on the server after
                 // this row and its table of cases are gone.
                 server.Route("/pkg/big_s.zip", [c](const Request&) {
                     Response r = Response::Text(c.status, "short body");
                     // Switches off the server's own length, so the claimed one in the next line
                     // is the only one sent. The real body, "short body", has 10 bytes.
                     r.contentLength = false;
                     r.headers.push_back({"Content-Length", c.length});
                     if (!c.range.empty()) r.headers.push_back({"Content-Range", c.range});
                     return r;
                 });
                 if (c.onDisk > 0) {
                     ASSERT_TRUE(WriteBytes(GameFile(c.file), Pattern(0, c.onDisk)));
                 }
                 Queue("00000001", Q(server.Url("/pkg/big_s.zip")));
                 obj->StartDownload();
                 ASSERT_TRUE(WaitFor("error 00000001 -20"));
                 EXPECT_EQ(log.Holds(QStringLiteral("2 GiB")), c.refused);
                 // Just below the limit the size is reported whole; the short
                 // body then fails.
                 EXPECT_EQ(recorder->Has(QStringLiteral("start 00000001 %1 2").arg(INT_MAX)), !c.refused);
                 // A refused package leaves the file at its old size; for a file that does not
                 // exist QFileInfo reports 0, which matches onDisk. The accepted case keeps the 10
                 // bytes that came before the transfer ended too early.
                 EXPECT_EQ(QFileInfo(GameFile(c.file)).size(), c.refused ? c.onDisk : 10);
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        row.run();
    }
}

// Pausing, removing or cancelling a game that waits in the queue leaves the
// running transfer alone; removing the running game stops it. The download
// folder is remembered but package files go to the games folder.
TEST_F(HttpObjTest, StoppingAWaitingGameLeavesTheRunningOneAlone) {
    const QString a = StalledPackage("/pkg/run_a_s.zip");
    Queue("00000001", a);
    Queue("00000002", Package("/pkg/wait_b_s.zip", 4000));
    Queue("00000003", Package("/pkg/wait_c_s.zip", 5000));
    // The waiting game gets a partial file from an earlier run, so that its removal with deletion
    // has something to delete. The running game's file must still be there afterwards.
    ASSERT_TRUE(WriteBytes(GameFile("wait_c_s.zip"), Pattern(0, 1000)));
    obj->StartDownload();
    ASSERT_TRUE(WaitForBytes("00000001", 100000));
    EXPECT_EQ(obj->GetTotalBytes(), 300000);

    LogCapture log;
    obj->Remove("00000002");
    obj->RemoveAndDeleteFile("00000003");
    // An id that was not queued changes nothing and leaves only the log line checked below.
    obj->Remove("00000099");
    EXPECT_TRUE(log.Holds(QStringLiteral("m_UrlMap.contains(sGameID) == false")));
    Spin(50);
    EXPECT_TRUE(obj->IsBusy());
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(QFileInfo::exists(GameFile("wait_c_s.zip")));
    EXPECT_TRUE(QFileInfo::exists(GameFile("run_a_s.zip")));

    // The running game itself: stopped and its partial file deleted; the
    // others left the queue before, so nothing starts.
    obj->RemoveAndDeleteFile("00000001");
    // The stop must be complete when the call returns, with the file closed and deleted and no
    // error reported for it.
    EXPECT_FALSE(obj->IsBusy());
    Spin(100);
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(QFileInfo::exists(GameFile("run_a_s.zip")));
    EXPECT_TRUE(recorder->Errors().isEmpty());

    // A folder that does not exist is refused. The accepted one differs from the games folder, so
    // the path of the next finished package shows which of the two was used. That download also
    // proves that the stopped downloader can still take new work.
    EXPECT_FALSE(obj->SetDownloadPath(folder.Root() + QStringLiteral("/missing")));
    EXPECT_TRUE(obj->SetDownloadPath(folder.Root()));
    Queue("00000004", Package("/pkg/later_s.zip", 6000));
    obj->StartDownload();
    ASSERT_TRUE(WaitFor("finished 00000004"));
    EXPECT_EQ(recorder->files.value("00000004"), GameFile("later_s.zip"));
    EXPECT_EQ(ReadBytes(GameFile("later_s.zip")), Pattern(0, 6000));
}

// A cancel deletes what the downloader is still writing: the partial file of
// a game it stopped (a pause) and has not moved on from. A package it
// reported finished belongs to its receiver, which may be unpacking it: the
// cancel stops nothing of it and leaves the file.
TEST_F(HttpObjTest, CancelDeletesAPartialPackageButNotAFinishedOne) {
    const QString partial = StalledPackage("/pkg/paused_s.zip");
    Queue("00000001", partial);
    obj->StartDownload();
    ASSERT_TRUE(WaitForBytes("00000001", 100000));
    // Works as a pause: the transfer ends and the job leaves the queue, but the 100000 bytes stay
    // for a later resume.
    obj->Remove("00000001");
    EXPECT_FALSE(obj->IsBusy());
    ASSERT_TRUE(QFileInfo::exists(GameFile("paused_s.zip")));
    // The job is no longer in the queue, so the queue cannot tell which file to delete. The
    // downloader has to remember the file of the transfer it last stopped.
    obj->RemoveAndDeleteFile("00000001");
    EXPECT_FALSE(QFileInfo::exists(GameFile("paused_s.zip")));

    Queue("00000002", Package("/pkg/whole_s.zip", 6000));
    obj->StartDownload();
    ASSERT_TRUE(WaitFor("finished 00000002"));
    // The same call as above, now after "finished": there is no unfinished file left to forget, so
    // all 6000 bytes must remain.
    obj->RemoveAndDeleteFile("00000002");
    EXPECT_EQ(QFileInfo(GameFile("whole_s.zip")).size(), 6000) << "the finished package stays";
    EXPECT_FALSE(obj->IsBusy());
    Spin(50);
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_TRUE(recorder->Errors().isEmpty());
}

// A games folder that runs out of room while a package arrives: -21, the
// system's reason in the log, the bytes that fitted kept, and the job still
// queued (a new start asks from the file's size and meets the same wall).
// Any other failed write stays -20 with its own reason. The room is read
// where packages go, not in the download folder. The small file system
// lives only in a child process: a tmpfs mounted as the games folder in
// namespaces of its own, or a lowered file-size limit.
TEST_F(HttpObjTest, AFullGamesFolderIsReportedApartWithItsReason) {
    const qint64 kSize = 1000000;
    // Each room is smaller than the package of 1000000 bytes, so the write must fail part of the
    // way. The reasons are the system's own texts for a full device (ENOSPC) and for a file over
    // the size limit (EFBIG); only the first may be reported as a full disk.
    struct Case {
        const char* mode;
        qint64 room;
        int code;
        const char* reason;
    } cases[] = {
        {"tmpfs", 256 * 1024, HttpObj::Error_DiskFull, "No space left on device"},
        {"fsize", 100000, HttpObj::Error_Transfer, "File too large"},
    };
    const QString downloadFolder = folder.Root() + QStringLiteral("/downloads");
    ASSERT_TRUE(QDir().mkpath(downloadFolder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Fresh();
        const QString name = QStringLiteral("full_%1_s.zip").arg(QLatin1String(c.mode));
        const QString url = Package("/pkg/" + S(name), kSize);
        // The child gets the mode, both folders, the address and the room, and downloads from the
        // server in this process. That is why the requests can be checked here although the
        // downloader ran elsewhere.
        const ChildRun run =
            RunChild({QLatin1String(c.mode), games, downloadFolder, url, QString::number(c.room)});
        // Skipping leaves the whole test, so the cases after this one are not run either.
        if (run.exitCode == 3) GTEST_SKIP() << "no small file system here: " << S(run.lines.join(' '));
        ASSERT_EQ(run.exitCode, 0) << S(run.lines.join('\n'));

        if (QLatin1String(c.mode) == QLatin1String("tmpfs")) {
            EXPECT_GT(run.Number("games-free"), 0);
            EXPECT_LE(run.Number("games-free"), c.room);
            // The download folder lies outside the small file system and has more room. A figure
            // read there by mistake would be above c.room and fail the check before this one.
            EXPECT_GT(run.Number("download-free"), c.room);
        }
        // Each try is reported as three numbers: the error code, the size of the file afterwards,
        // and 1 if its bytes equal the start of the package. A first try that kept 200000 bytes on
        // the tmpfs would read "-21 200000 1".
        const QStringList tries = run.Values("try");
        ASSERT_EQ(tries.size(), 2) << S(run.lines.join('\n'));
        const QStringList first = tries[0].split(' ');
        ASSERT_EQ(first.size(), 3);
        EXPECT_EQ(first[0].toInt(), c.code);
        const qint64 kept = first[1].toLongLong();
        EXPECT_GT(kept, 0);
        EXPECT_LE(kept, c.room);
        EXPECT_EQ(S(first[2]), "1") << "the bytes that fitted are the package's first bytes";
        // The second try asks from the end of the file and finds no more room, so code and size
        // must come out the same. A smaller size would mean that bytes were lost, a larger one
        // that the first try stopped too early.
        EXPECT_EQ(S(tries[1]), S(QStringLiteral("%1 %2 1").arg(c.code).arg(kept)))
            << "the same wall, nothing lost";

        const std::vector<Request> requests = downloads.Requests("/pkg/" + S(name));
        ASSERT_EQ(requests.size(), 2u) << "the job stayed queued";
        EXPECT_EQ(requests[0].HeaderValue("Range"), "bytes=0-");
        // The second request starts at the size the child reported: with 200000 bytes kept it must
        // be "bytes=200000-".
        EXPECT_EQ(requests[1].HeaderValue("Range"), "bytes=" + std::to_string(kept) + "-");

        const QStringList log = run.Values("log");
        // One line with the reason for each try. "Unknown error" is Qt's text for a device that
        // has no error message set, so its absence shows that the real reason was not lost on the
        // way to the log.
        EXPECT_EQ(log.filter(QLatin1String(c.reason)).size(), 2) << S(log.join('\n'));
        EXPECT_TRUE(log.filter(QStringLiteral("Unknown error")).isEmpty());
    }
}

// A games folder that takes no file (a read-only file system, which stops
// root too): no request is made, the failure is reported apart from the
// others (-22) with the system's reason, and the job stays queued.
TEST_F(HttpObjTest, AReadOnlyGamesFolderIsReportedApartWithItsReason) {
    const QString downloadFolder = folder.Root() + QStringLiteral("/downloads");
    ASSERT_TRUE(QDir().mkpath(downloadFolder));
    const QString url = Package("/pkg/readonly_s.zip", 5000);
    const ChildRun run = RunChild({QStringLiteral("rofs"), games, downloadFolder, url, QStringLiteral("65536")});
    if (run.exitCode == 3) GTEST_SKIP() << "no read-only file system here: " << S(run.lines.join(' '));
    ASSERT_EQ(run.exitCode, 0) << S(run.lines.join('\n'));
    // For example "-22 0 1": no byte was kept, and an empty file trivially equals the start of the
    // package.
    const QString refused = QString::number(HttpObj::Error_CannotWrite) + QStringLiteral(" 0 1");
    EXPECT_EQ(run.Values("try"), QStringList({refused, refused})) << "the job stayed queued";
    // The server would have seen a request from the child. None came, so the file has to be opened
    // for writing before the server is asked.
    EXPECT_EQ(server.RequestCount(), 0u);
    const QStringList log = run.Values("log");
    EXPECT_EQ(log.filter(QStringLiteral("for writing: Read-only file system")).size(), 2) << S(log.join('\n'));
}

// The room of a folder not made yet is that of its nearest existing parent;
// no folder, no answer.
TEST_F(HttpObjTest, FreeSpaceOfAFolderNotMadeYet) {
    // Three levels of this path are missing, so the answer has to come from folder.Root(), the
    // nearest one that exists.
    EXPECT_GT(tavi::catalogue::FolderFreeBytes(folder.Root() + QStringLiteral("/not/made/yet")), 0);
    EXPECT_GT(tavi::catalogue::PackageFolderFreeBytes(*AppInfo::GetInstance()), 0);
    // A name of blanks counts as no folder. The -1 keeps "unknown" apart from 0, which would mean
    // a full disk.
    EXPECT_EQ(tavi::catalogue::FolderFreeBytes(QStringLiteral("  ")), -1);
    AppInfo::GetInstance()->m_GamesFolder.clear();
    EXPECT_EQ(tavi::catalogue::PackageFolder(*AppInfo::GetInstance()), QString());
    EXPECT_EQ(tavi::catalogue::PackageFolderFreeBytes(*AppInfo::GetInstance()), -1);
}

// A package's local name is the last part of its address's path, used only
// when it is a plain name of a package kind ("s.zip", "su.zip", any case):
// the program's own files and anything that climbs or hides are refused.
TEST_F(HttpObjTest, PackageFileNamesAcceptedAndRefused) {
    using tavi::catalogue::PackageFileName;
    using tavi::catalogue::PackageFilePath;
    // The query and the fragment must be cut off before the last slash is looked for. In
    // "Golf_Su.Zip?user=7&next=/MyGame_enu.txt#top" the last slash lies inside the query, and
    // searching for it first would give "MyGame_enu.txt". The ending is tested on what remains:
    // "Bowls.zip" passes because it ends in "s.zip", while "game.zip" and "00000120.zip" do not.
    struct Case {
        // The later rows try names that a simple test of the ending would let through: a leading
        // dot or blank, backslashes, a control character, and U+202E, which reverses how the text
        // after it is displayed. The last one has 251 + 5 = 256 characters, one more than allowed.
        QString url;
        QString name;  // empty: refused
    } cases[] = {
        {"http://h/pkg/TAVI_00000120_s.zip", "TAVI_00000120_s.zip"},
        {"http://h/update/TAVI_00000120_1.0.2.15_su.zip", "TAVI_00000120_1.0.2.15_su.zip"},
        {"http://h:8080/a/b/Tennis_S.ZIP", "Tennis_S.ZIP"},
        {"http://h/pkg/Golf_Su.Zip?user=7&next=/MyGame_enu.txt#top", "Golf_Su.Zip"},
        {"http://h/pkg/Bowls.zip#part", "Bowls.zip"},
        {"Tennis_s.zip", "Tennis_s.zip"},
        // The program's own files.
        {"http://h/MyGame_enu.txt", ""},
        {"http://h/TAVI/Home_enu.txt", ""},
        {"http://h/Serverlist_enu.txt", ""},
        {"http://h/update/GameVersionLog.txt", ""},
        {"http://h/TAVI.dat", ""},
        {"http://h/pairbook.config", ""},
        {"http://h/setting.config", ""},
        {"http://h/protect.key", ""},
        {"http://h/registry.ini", ""},
        {"http://h/TAVI/00000120.zip", ""},
        // Names that only look like packages.
        {"http://h/pkg/MyGame_enu.txt?f=a_s.zip", ""},
        {"http://h/pkg/MyGame_enu.txt#a_s.zip", ""},
        {"http://h/pkg/x_s.zip.txt", ""},
        {"http://h/pkg/x_s.zip/", ""},
        {"http://h/pkg/game.zip", ""},
        // No plain file name.
        {"", ""},
        {"http://h/pkg/", ""},
        {"http://h/pkg/..", ""},
        {"http://h/pkg/.x_s.zip", ""},
        {"http://h/pkg/a\\..\\..\\b_s.zip", ""},
        {"http://h/pkg/ x_s.zip", ""},
        {QStringLiteral("http://h/pkg/x") + QChar(0x01) + QStringLiteral("_s.zip"), ""},
        {QStringLiteral("http://h/pkg/x") + QChar(0x202E) + QStringLiteral("_s.zip"), ""},
        {QStringLiteral("http://h/pkg/") + QString(251, QLatin1Char('a')) + QStringLiteral("s.zip"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.url));
        EXPECT_EQ(S(PackageFileName(c.url)), S(c.name));
        // A refused name must give an empty path and not the bare games folder, which a caller
        // could otherwise take for a file to write or delete.
        EXPECT_EQ(S(PackageFilePath(*AppInfo::GetInstance(), c.url)),
                  c.name.isEmpty() ? "" : S(JoinPath(games, c.name)));
    }
    // The counterpart of the last refused row: 250 + 5 = 255 is still accepted, so the limit lies
    // exactly between the two.
    EXPECT_EQ(S(PackageFileName(QStringLiteral("http://h/pkg/") + QString(250, QLatin1Char('a')) + "s.zip")),
              std::string(250, 'a') + "s.zip")
        << "255 bytes is the longest name";

    // A picture package's name is refused only where picture packages lie.
    const QString picture = QStringLiteral("http://h/TAVI/0000012s.zip");
    // The name ends in "s.zip" and passes the name rule. Whether it is usable depends on the
    // folder, so PackageFilePath has to make that decision and PackageFileName alone is not
    // enough.
    EXPECT_EQ(S(PackageFilePath(*AppInfo::GetInstance(), picture)), S(JoinPath(games, "0000012s.zip")));
    // From here on the games folder is the folder where picture packages lie, and the next three
    // checks depend on it. The ordinary package name among them shows that the folder itself is
    // not refused.
    AppInfo::GetInstance()->m_GamesFolder = folder.Downloads();
    EXPECT_EQ(S(PackageFileName(picture)), "0000012s.zip");
    EXPECT_EQ(S(PackageFilePath(*AppInfo::GetInstance(), picture)), "");
    EXPECT_EQ(S(PackageFilePath(*AppInfo::GetInstance(), "http://h/pkg/TAVI_00000120_s.zip")),
              S(JoinPath(folder.Downloads(), "TAVI_00000120_s.zip")));
    AppInfo::GetInstance()->m_GamesFolder = QStringLiteral(" ");
    EXPECT_EQ(S(PackageFilePath(*AppInfo::GetInstance(), "http://h/pkg/Tennis_s.zip")), "");
}

// A job whose address names one of the program's own files fails with -2
// before any request: the file is neither continued nor, on a cancel with
// deletion, deleted.
TEST_F(HttpObjTest, AHostileAddressNeverTouchesTheProgramsFiles) {
    // path and query are kept apart because the server registers the bare path, while the job gets
    // both joined. victim is the file that a downloader using the last part of the address
    // unchecked would write to.
    struct Case {
        const char* what;
        std::string path;  // served by the loopback server
        QString query;
        bool inDownloadFolder;  // the games folder is the download folder
        QString victim;
    } cases[] = {
        {"the catalogue with the stored login", "/MyGame_enu.txt", "", false, "MyGame_enu.txt"},
        {"the catalogue behind a query that looks like a package", "/pkg/MyGame_enu.txt", "?f=a_s.zip", false,
         "MyGame_enu.txt"},
        {"the settings store", "/TAVI.dat", "", false, "TAVI.dat"},
        {"the pairing file", "/pairbook.config", "", false, "pairbook.config"},
        {"a picture package", "/TAVI/0000012s.zip", "", true, "0000012s.zip"},
    };
    const QByteArray kept = "stored login and game table, not a package";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // Fresh has already created the downloader and set its own folder, so this change must
        // come after it. The member games still names the other folder, which is why the victim's
        // path is built from AppInfo.
        if (c.inDownloadFolder) AppInfo::GetInstance()->m_GamesFolder = folder.Downloads();
        const QString victim = JoinPath(AppInfo::GetInstance()->m_GamesFolder, c.victim);
        ASSERT_TRUE(WriteBytes(victim, kept));
        // The package is really served, so a downloader that let the name through would get an
        // answer. The request count of 0 therefore comes from the refusal and not from a missing
        // route.
        const QString url = Package(c.path, 5000) + c.query;

        LogCapture log;
        Queue("00000001", url);
        obj->StartDownload();
        // Checked straight after the start, as the refusal must be decided before anything goes
        // out to the network.
        EXPECT_EQ(recorder->events, QStringList({"add 00000001", "error 00000001 -2"}));
        EXPECT_TRUE(log.Holds(QStringLiteral("refused package file name")));
        EXPECT_FALSE(obj->IsBusy());
        Spin(50);
        EXPECT_EQ(server.RequestCount(), 0u);
        EXPECT_EQ(ReadBytes(victim), kept);

        // The refused job is still queued, so the cancel does find an entry. It must drop that
        // entry without deleting the file its address points at.
        obj->RemoveAndDeleteFile("00000001");
        EXPECT_EQ(ReadBytes(victim), kept);
        obj->StartDownload();
        // The count is still the 1 from the first start. Had the job stayed queued, this start
        // would have been refused as well and made it 2.
        EXPECT_EQ(recorder->Errors().size(), 1) << "the job left the queue";
    }
}

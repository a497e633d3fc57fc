// The patch download against the fake update server on loopback, on a
// thread of its own as the worker runs it: the request (path, agent, accept
// field only after a redirect), redirects, statuses, bodies short of their
// length, time-outs, the proxy of the Internet Settings, the three tries
// with growing time-outs, and the fixed ports of a server without a port and
// of the "mgb" cache server.
#include <updater/download.h>
#include <updater/worker.h>

#include <tavi/core/registry.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "fakeweb/proxy_server.h"
#include "fakeweb/update_server.h"
#include "httpserver.h"
#include "netns_guard.h"
#include "runenv.h"

using namespace updatertest;

namespace {

const std::string kList = "VersionLog.txt";
const QString kListName = QStringLiteral("VersionLog.txt");
const char kAccept[] = "text/plain, text/html,text/htm,application/zip,application/log";

// One fake update server on an ephemeral loopback port, and a context whose
// settings point at it.
struct ServerEnv {
    explicit ServerEnv(const QString& folder, const std::string& bind = "127.0.0.1", uint16_t port = 0)
        : http(bind, port) {
        started = http.Start();
        update = std::make_unique<fakeweb::UpdateServer>(http, QFile::encodeName(folder).toStdString());
        ctx.m_Settings.SetValue(kSetUpdateServer, QString::fromStdString(http.HostPort()));
        ctx.m_Settings.SetValue(kSetUpdateRootPath, QStringLiteral("/patch/"));
        ctx.m_Settings.SetValue(kSetLanguage, QStringLiteral("enu"));
        listPath = update->SetVersionList({"APP=1.0.0.6090,1.0.0.6092,2012/02/20", "MOD_x86=001,002"},
                                          fakeweb::TextEncoding::Utf16Le);
        listBytes = ReadBytes(QString::fromStdString(update->LocalFile(listPath)));
    }
    httpfixture::HttpServer http;
    bool started = false;
    std::unique_ptr<fakeweb::UpdateServer> update;
    FreshetContext ctx;
    std::string listPath;
    QByteArray listBytes;
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_Dir.path() + QStringLiteral("/local")));
        m_Local = m_Dir.path() + QStringLiteral("/local/VersionLog.txt");
    }
    QString Folder(const QString& name) const { return m_Dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_Dir;
    QString m_Local;
};

void SetProxy(const QString& enable, const QString& server) {
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kInternetSettingsKey,
                                  QStringLiteral("ProxyEnable"), enable));
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kInternetSettingsKey,
                                  QStringLiteral("ProxyServer"), server));
}

}  // namespace

TEST(DownloadUnitTest, ServerHostAndPort) {
    struct Case {
        const char* server;
        const char* host;
        quint16 port;
    };
    const Case cases[] = {
        {"192.168.1.20:8080", "192.168.1.20", 8080},
        {"update.example", "update.example", 80},
        {"h:99999", "h", 34463},  // kept to 16 bits
        {"h:12ab", "h", 12},      // the leading digits
        {"h:", "h", 0},
        {"", "", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        QString host;
        quint16 port = 1;
        SplitServer(QString::fromUtf8(c.server), host, port);
        EXPECT_EQ(host, QString::fromUtf8(c.host));
        EXPECT_EQ(port, c.port);
    }
}

TEST(DownloadUnitTest, ProxyServerText) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        quint16 port;
    };
    const Case cases[] = {
        {"192.168.1.1:3128", true, "192.168.1.1", 3128},
        {"proxy.example", true, "proxy.example", 80},
        {"ftp=f:21;http=h.example:8080;https=s:443", true, "h.example", 8080},
        {"https=s:443", false, "", 0},
        {"h:0", false, "", 0},
        {"h:70000", false, "", 0},
        {"h:x", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString host;
        quint16 port = 0;
        EXPECT_EQ(ParseProxyServer(QString::fromUtf8(c.text), host, port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, QString::fromUtf8(c.host));
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(DownloadUnitTest, LanguageIsTrimmedAndLoweredForTheCacheServer) {
    FreshetContext ctx;
    ctx.m_Settings.SetValue(kSetLanguage, QStringLiteral(" MGB "));
    EXPECT_TRUE(UsesCacheServer(ctx));
    EXPECT_EQ(ctx.m_Settings.Value(kSetLanguage), QStringLiteral("mgb"));
    ctx.m_Settings.SetValue(kSetLanguage, QStringLiteral("Enu"));
    EXPECT_FALSE(UsesCacheServer(ctx));
    EXPECT_EQ(ctx.m_Settings.Value(kSetLanguage), QStringLiteral("enu"));
}

TEST_F(DownloadTest, Answers) {
    struct Case {
        const char* name;
        // Faults of the answer at the root path, then at "/moved/...".
        fakeweb::UpdateFault first;
        int firstTimes;
        fakeweb::UpdateFault moved;
        int result;
        bool followed;  // the request after the redirect was made
        int timeoutMs = 5000;
        int bodyIdleMs = 5000;
    };
    const std::string moved = "/moved/" + kList;
    const std::string again = "/again/" + kList;
    auto redirect = [](int status, const std::string& to) {
        fakeweb::UpdateFault f;
        f.status = status;
        f.location = to;
        return f;
    };
    auto status = [](int s) {
        fakeweb::UpdateFault f;
        f.status = s;
        return f;
    };
    fakeweb::UpdateFault empty;
    empty.emptyBody = true;
    fakeweb::UpdateFault cut;
    cut.cutAfter = 10;
    fakeweb::UpdateFault late;
    late.delay = std::chrono::milliseconds(3000);
    fakeweb::UpdateFault stall;
    stall.stallAfter = 10;
    const Case cases[] = {
        {"the file", {}, 0, {}, kDownloadOk, false},
        {"301 followed once", redirect(301, "@moved"), 1, {}, kDownloadOk, true},
        {"302 followed once", redirect(302, "@moved"), 1, {}, kDownloadOk, true},
        {"303 followed once", redirect(303, "@moved"), 1, {}, kDownloadOk, true},
        {"a second redirect", redirect(302, "@moved"), 1, redirect(302, "@again"), kDownloadRequestFailed,
         true},
        {"a redirect to no http address",
         redirect(302, "ftp://127.0.0.1/x"),
         1,
         {},
         kDownloadRequestFailed,
         false},
        {"an empty 200", empty, 1, {}, kDownloadBodyFailed, false},
        {"404", status(404), 1, {}, kDownloadRequestFailed, false},
        {"401", status(401), 1, {}, kDownloadRequestFailed, false},
        {"500", status(500), 1, {}, kDownloadRequestFailed, false},
        {"a body short of its length", cut, 1, {}, kDownloadBodyFailed, false},
        {"no answer within the time-out", late, 1, {}, kDownloadRequestFailed, false, 300},
        {"a body that stalls", stall, 1, {}, kDownloadBodyFailed, false, 5000, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerEnv env(Folder(QString::fromUtf8(c.name)));
        ASSERT_TRUE(env.started);
        ASSERT_FALSE(env.update->Alias(env.listPath, moved).empty());
        ASSERT_FALSE(env.update->Alias(env.listPath, again).empty());
        auto place = [&](fakeweb::UpdateFault f) {
            if (f.location == "@moved") f.location = env.http.Url(moved);
            if (f.location == "@again") f.location = env.http.Url(again);
            return f;
        };
        if (c.firstTimes) env.update->SetFault(env.listPath, place(c.first), c.firstTimes);
        env.update->SetFault(moved, place(c.moved), c.moved.status ? -1 : 0);
        // An old copy never survives a failure and is replaced on success.
        ASSERT_TRUE(WriteBytes(m_Local, "old copy"));

        DownloadOptions options;
        options.bodyIdleMs = c.bodyIdleMs;
        EXPECT_EQ(DownloadInWorker(env.ctx, kListName, m_Local, c.timeoutMs, options), c.result);
        if (c.result == kDownloadOk) {
            EXPECT_EQ(ReadBytes(m_Local), env.listBytes);
        } else {
            EXPECT_FALSE(QFileInfo::exists(m_Local));
        }
        EXPECT_TRUE(QDir(m_Dir.path() + QStringLiteral("/local"))
                        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                        .size() <= 1);  // no temporary file left

        const auto first = env.update->Requests(env.listPath);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].method, "GET");
        EXPECT_EQ(first[0].target, "/patch/" + kList);
        EXPECT_EQ(first[0].HeaderValue("User-Agent"), "Freshet");
        EXPECT_FALSE(first[0].HasHeader("Accept"));
        const auto after = env.update->Requests(moved);
        ASSERT_EQ(after.size(), c.followed ? 1u : 0u);
        if (c.followed) {
            EXPECT_EQ(after[0].HeaderValue("Accept"), kAccept);
            EXPECT_EQ(after[0].HeaderValue("User-Agent"), "Freshet");
        }
        EXPECT_TRUE(env.update->Requests(again).empty());  // only one redirect is followed
    }
}

TEST_F(DownloadTest, UnreachableServer) {
    // A port that was just free: refused at once.
    uint16_t port = 0;
    {
        httpfixture::HttpServer probe;
        ASSERT_TRUE(probe.Start());
        port = probe.Port();
    }
    FreshetContext ctx;
    ctx.m_Settings.SetValue(kSetUpdateServer, QStringLiteral("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(WriteBytes(m_Local, "old copy"));
    EXPECT_EQ(DownloadInWorker(ctx, kListName, m_Local, 2000), kDownloadRequestFailed);
    EXPECT_FALSE(QFileInfo::exists(m_Local));
}

TEST_F(DownloadTest, ThroughTheProxyOfTheInternetSettings) {
    httpfixture::HttpServer proxyHttp;
    fakeweb::ProxyServer proxy(proxyHttp);
    ASSERT_TRUE(proxyHttp.Start());
    const QString proxyAddress = QString::fromStdString(proxyHttp.HostPort());
    struct Case {
        const char* name;
        QString enable;
        QString server;
        bool viaProxy;
    };
    const Case cases[] = {
        {"host and port", QStringLiteral("1"), proxyAddress, true},
        {"per protocol", QStringLiteral("1"),
         QStringLiteral("https=127.0.0.9:1;http=") + proxyAddress + QStringLiteral(";ftp=127.0.0.9:2"), true},
        {"not enabled", QStringLiteral("0"), proxyAddress, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerEnv env(Folder(QString::fromUtf8(c.name)));
        ASSERT_TRUE(env.started);
        proxyHttp.ClearRequests();
        SetProxy(c.enable, c.server);
        EXPECT_EQ(DownloadInWorker(env.ctx, kListName, m_Local, 5000), kDownloadOk);
        EXPECT_EQ(ReadBytes(m_Local), env.listBytes);
        const auto seen = proxyHttp.Requests();
        if (c.viaProxy) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].target, env.http.Url("/patch/" + kList));
            EXPECT_EQ(seen[0].HeaderValue("User-Agent"), "Freshet");
        } else {
            EXPECT_TRUE(seen.empty());
        }
        EXPECT_EQ(env.update->Requests(env.listPath).size(), 1u);
    }
    SetProxy(QStringLiteral("0"), QString());
}

TEST_F(DownloadTest, ThreeTriesWithGrowingTimeOuts) {
    UpdateTimings timings;
    timings.tryTimeoutMs = {500, 1000, 1500};
    UpdateWorker worker(timings);
    fakeweb::UpdateFault late;
    late.delay = std::chrono::milliseconds(8000);
    struct Case {
        const char* name;
        int lateAnswers;
        int result;
    };
    const Case cases[] = {{"never in time", -1, kDownloadRequestFailed},
                          {"in time at the third", 2, kDownloadOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerEnv env(Folder(QString::fromUtf8(c.name)));
        ASSERT_TRUE(env.started);
        // One download first, so that what the network layer sets up once
        // does not count against the first try.
        ASSERT_EQ(DownloadInWorker(env.ctx, kListName, m_Local, 5000), kDownloadOk);
        env.http.ClearRequests();
        env.update->SetFault(env.listPath, late, c.lateAnswers);
        LogCapture log;
        int result = -1;
        const auto start = std::chrono::steady_clock::now();
        std::thread([&]() { result = worker.DownloadWithRetries(env.ctx, kListName, m_Local); }).join();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(QFileInfo::exists(m_Local), c.result == kDownloadOk);
        const auto tries = env.update->Requests(env.listPath);
        ASSERT_EQ(tries.size(), 3u);
        const QStringList ends = log.LinesWith(QStringLiteral(" ms , result "));
        ASSERT_EQ(ends.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(ends[i].contains(QStringLiteral("time-out %1 ms").arg(timings.tryTimeoutMs[i])));
        // Each try that ran out ended on its own time-out, and the next try
        // started only after it. Timed here, where the timers run: the
        // server's receipt times also hold how late a loaded machine let each
        // request through. A try's time-out never runs early (1 ms each for
        // rounding).
        const int expired = c.result == kDownloadOk ? c.lateAnswers : 3;
        int waited = 0;
        for (int i = 0; i < expired; ++i) {
            const QString timedOut = QStringLiteral("no answer within %1 ms").arg(timings.tryTimeoutMs[i]);
            EXPECT_EQ(log.LinesWith(timedOut).size(), 1) << "try " << i + 1;
            waited += timings.tryTimeoutMs[i];
        }
        EXPECT_GE(took.count(), waited - expired);
    }
}

// The fixed ports: a server named without a port is asked on port 80, and
// the "mgb" language region asks the cache server on port 800. Both are
// bound here, so this runs only in a private network namespace (the test
// list runs it there through netns_run.sh); elsewhere it skips.
TEST(FixedPortDownloadTest, ServerWithoutPortAndCacheServer) {
    if (!testnet::OnlyLoopback())
        GTEST_SKIP() << "binds ports 80 and 800: runs only in a private network namespace holding only lo "
                        "(tests/support/netns_run.sh), never in the machine's own";
    for (uint16_t port : {uint16_t(80), fakeweb::kCacheServerPort}) {
        std::string reason;
        if (!fakeweb::CanBindPort("127.0.0.1", port, &reason)) GTEST_SKIP() << reason;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString local = dir.path() + QStringLiteral("/VersionLog.txt");

    // Without a port: port 80.
    {
        ServerEnv env(dir.path() + QStringLiteral("/p80"), "127.0.0.1", 80);
        ASSERT_TRUE(env.started);
        env.ctx.m_Settings.SetValue(kSetUpdateServer, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(DownloadInWorker(env.ctx, kListName, local, 5000), kDownloadOk);
        EXPECT_EQ(ReadBytes(local), env.listBytes);
        EXPECT_EQ(env.update->Requests(env.listPath).size(), 1u);
    }

    // " MGB ": the cache server on port 800, on the host of a setting or,
    // without one, the host of the update server; the setting is left "mgb".
    struct Case {
        const char* name;
        const char* cacheHost;  // bound address of the cache server; "" = setting left empty
        std::string bind;
    };
    const Case cases[] = {{"cache host of the update server", "", "127.0.0.1"},
                          {"cache host of its own", "127.0.0.3", "127.0.0.3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerEnv update(dir.path() + QStringLiteral("/update"));
        ServerEnv cache(dir.path() + QStringLiteral("/cache"), c.bind, fakeweb::kCacheServerPort);
        ASSERT_TRUE(update.started);
        ASSERT_TRUE(cache.started);
        FreshetContext& ctx = update.ctx;
        ctx.m_Settings.SetValue(kSetLanguage, QStringLiteral(" MGB "));
        ctx.m_Settings.SetValue(kSetCacheServer, QString::fromUtf8(c.cacheHost));
        EXPECT_EQ(DownloadInWorker(ctx, kListName, local, 5000), kDownloadOk);
        EXPECT_EQ(ReadBytes(local), cache.listBytes);
        EXPECT_EQ(cache.update->Requests(cache.listPath).size(), 1u);
        EXPECT_TRUE(update.update->Requests(update.listPath).empty());
        EXPECT_EQ(ctx.m_Settings.Value(kSetLanguage), QStringLiteral("mgb"));
    }
}

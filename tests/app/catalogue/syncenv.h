// Shared by the tests of the catalogue object's refresh: a recording
// receiver of its signals and of its queue's finished jobs, the fake's
// download servers on 127.0.0.2 and 127.0.0.3 (ephemeral ports), a language
// of the test's own whose server list sits in the program folder, and
// AppInfo's download hosts put back afterwards.
#pragma once

#include "catenv.h"
#include "fakeweb/catalogue_writer.h"
#include "fakeweb/download_server.h"
#include "httpserver.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/downloadgame.h>
#include <tavi/core/pathutil.h>

#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace synctest {

using cattest::Q;
using cattest::S;
using cattest::WaitUntil;

// One finished job of the catalogue's queue as FileDownload reported it.
struct Job {
    int kind = 0;
    QString host;
    QString path;
    QString text;
    bool ok = false;
    double speed = 0.0;
    int ms = -1;
};

// The catalogue's signals as lines, in the order emitted: "data N" or
// "data N ID", "speed" (ServerSpeedCheckDone), "change" (ChangeUpdateServer),
// "reloaded" (ItemsReloaded); and every job its queue finished.
class Recorder : public QObject {
public:
    explicit Recorder(GameItemSet* set) {
        connect(set, &GameItemSet::DataChanged, this, [this](int type, const QString& id) {
            events << (id.isEmpty() ? QStringLiteral("data %1").arg(type)
                                    : QStringLiteral("data %1 %2").arg(type).arg(id));
        });
        connect(set, &GameItemSet::ServerSpeedCheckDone, this, [this] { events << QStringLiteral("speed"); });
        connect(set, &GameItemSet::ChangeUpdateServer, this, [this] { events << QStringLiteral("change"); });
        connect(set, &GameItemSet::ItemsReloaded, this, [this] { events << QStringLiteral("reloaded"); });
        connect(set->m_pDownload, &DownloadGame::FileDownload, this, [this](const DownloadFormat& f) {
            Job j;
            j.kind = f.m_Kind;
            j.host = f.m_ServerHost;
            j.path = f.m_ServerPath;
            j.text = f.m_Text;
            j.ok = f.IsOK;
            j.speed = f.m_Speed;
            j.ms = DownloadGame::GetElapsedTime(f);
            jobs.append(j);
        });
    }
    int Count(const QString& line) const { return static_cast<int>(events.count(line)); }
    int Jobs(int kind) const {
        int n = 0;
        for (const Job& j : jobs) n += j.kind == kind ? 1 : 0;
        return n;
    }

    QStringList events;
    QList<Job> jobs;
};

// Runs the event loop for ms, whatever happens.
inline void Settle(int ms) {
    WaitUntil([] { return false; }, ms);
}

// A Home list of count games whose descriptions make it about
// count * descriptionBytes long.
inline fakeweb::CatalogueText HomeList(const std::vector<std::string>& ids, size_t descriptionBytes = 100) {
    fakeweb::CatalogueText home;
    home.config = {{"UpdateTime", "2012/03/04"}};
    for (const std::string& id : ids)
        home.games.push_back(
            fakeweb::MakeGame(id, "Game " + id).Set("GameDescription", std::string(descriptionBytes, 'd')));
    return home;
}

// Answers path with the file the download server holds for it, paced at
// bytesPerSecond in small steps (0: at full speed), so that a speed test
// measures the pace from its first bytes on.
inline void Pace(httpfixture::HttpServer& server, fakeweb::DownloadServer& downloads, const std::string& path,
                 int64_t bytesPerSecond) {
    const std::string file = downloads.LocalFile(path);
    server.Route(path, [file, bytesPerSecond](const httpfixture::Request&) {
        httpfixture::Response r = httpfixture::Response::File(file);
        r.bytesPerSecond = bytesPerSecond;
        r.chunk = 2048;
        return r;
    });
}

// Two download servers, a temp data folder, languages of the test's own
// and the server lists written for them into the program folder.
class SyncTest : public ::testing::Test {
protected:
    // A loopback address with nothing listening: a host that is never
    // chosen and never contacted.
    static inline const QString kNowhere = QStringLiteral("127.0.0.9:9");

    SyncTest()
        : serverA("127.0.0.2"),
          serverB("127.0.0.3"),
          downloadsA(serverA, S(folder.Root()) + "/servedA"),
          downloadsB(serverB, S(folder.Root()) + "/servedB") {}

    void SetUp() override {
        ASSERT_TRUE(serverA.Start());
        ASSERT_TRUE(serverB.Start());
        AppInfo* info = AppInfo::GetInstance();
        m_SavedServer = info->m_UpdateServer;
        m_SavedCheckServer = info->m_UpdateCheckServer;
        info->m_UpdateServer = kNowhere;
        info->m_UpdateCheckServer = kNowhere;
    }
    void TearDown() override {
        for (const QString& path : m_ServerLists) QFile::remove(path);
        AppInfo* info = AppInfo::GetInstance();
        info->m_UpdateServer = m_SavedServer;
        info->m_UpdateCheckServer = m_SavedCheckServer;
    }

    // A language no other test process uses: its files are this test's.
    QString NewLanguage() { return QStringLiteral("t%1x%2").arg(::getpid()).arg(++m_Languages); }
    // Writes the server list of language into the program folder.
    void WriteServerList(const QString& language, const QByteArray& text) {
        const QString path =
            JoinPath(GetProgramFolder(), QStringLiteral("Serverlist_") + language + QStringLiteral(".txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(text), text.size());
        m_ServerLists << path;
    }
    // The Home list of language on both servers, with the picture packages
    // of its games.
    void ServeHomeList(const QString& language, const fakeweb::CatalogueText& home) {
        for (fakeweb::DownloadServer* d : {&downloadsA, &downloadsB}) {
            ASSERT_FALSE(d->SetHomeList(S(language), home).empty());
            for (const fakeweb::Game& g : home.games)
                ASSERT_FALSE(d->AddPicturePackage(g.Get("GameID")).empty());
        }
    }
    QString HostA() const { return Q(serverA.HostPort()); }
    QString HostB() const { return Q(serverB.HostPort()); }
    static std::string HomePath(const QString& language) { return "/TAVI/Home_" + S(language) + ".txt"; }

    cattest::CatalogueFolder folder;
    httpfixture::HttpServer serverA;
    httpfixture::HttpServer serverB;
    fakeweb::DownloadServer downloadsA;
    fakeweb::DownloadServer downloadsB;

private:
    QString m_SavedServer, m_SavedCheckServer;
    QStringList m_ServerLists;
    int m_Languages = 0;
};

}  // namespace synctest

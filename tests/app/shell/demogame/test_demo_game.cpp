// The demo catalogue's tennis game as the program takes it: its row merged
// from the Home list by the catalogue object, its picture package unpacked
// by the catalogue into the game's folder, the module's fingerprint and
// configuration checked by module loading's own check and the phone link
// library's configuration reader, and its package unpacked where the home
// page installs it. Also the fakeweb program with and without the demo
// game: without it, what it serves is what it always served.
#include "syncenv.h"

#include "fakeweb/demo_game.h"

#include <palmhub/moduleconfig.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/ziphelper.h>
#include <tavi/phone/iphoneproxy.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace synctest;

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One GET on a fresh connection to "ADDRESS:PORT": status and body.
std::pair<int, std::string> Get(const std::string& hostPort, const std::string& target) {
    const size_t colon = hostPort.rfind(':');
    const std::string address = hostPort.substr(0, colon);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    const size_t end = out.find("\r\n\r\n");
    if (out.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return {0, std::string()};
    return {std::stoi(out.substr(9, 3)), out.substr(end + 4)};
}

QString FileNamePart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

class DemoGameTest : public SyncTest {};

TEST_F(DemoGameTest, TheProgramTakesTheRowAndInstallsBothPackages) {
    const QString lang = NewLanguage();
    std::string why;
    const std::optional<fakeweb::DemoGame> demo =
        fakeweb::AddDemoGame(downloadsA, S(HostA()), DEMO_MODULE, DEMO_PROGRAM, S(folder.Root()) + "/made", &why);
    ASSERT_TRUE(demo) << why;
    fakeweb::CatalogueText home;
    home.config = {{"UpdateTime", "2012/03/04"}};
    home.games = {demo->entry, fakeweb::MakeGame("TV000001", "Game 1")};
    ASSERT_FALSE(downloadsA.SetHomeList(S(lang), home).empty());
    ASSERT_FALSE(downloadsA.AddPicturePackage("TV000001").empty());
    WriteServerList(lang, (HostA() + QStringLiteral(" 30\n")).toUtf8());

    // The catalogue merges the row and fetches and unpacks the picture
    // package on its own.
    GameItemSet set{*AppInfo::GetInstance()};
    Recorder rec(&set);
    set.setLanguage(lang);
    const QString id = QString::fromLatin1(fakeweb::kDemoGameId);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 2 ") + id) == 1; }, 30000));
    GameItem* entry = set.GetGameItem(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GameName, QStringLiteral("Tennis"));
    EXPECT_TRUE(entry->IsSupportIPhone);
    EXPECT_TRUE(entry->IsSupportAndroid);
    EXPECT_FALSE(entry->IsSupport2P);
    EXPECT_TRUE(entry->ExeURL.isEmpty());
    // A program game, listed where the home page opens.
    EXPECT_EQ(entry->PlayGameType, QStringLiteral("1"));
    QList<GameItem> programGames;
    set.GetPlayType1Games(programGames);
    EXPECT_TRUE(std::any_of(programGames.cbegin(), programGames.cend(),
                            [&](const GameItem& g) { return g.GameID == id; }));
    EXPECT_TRUE(entry->HasPictures(AppInfo::GetInstance()->m_GamesPath));
    EXPECT_FALSE(
        entry->IsAppInstalled(AppInfo::GetInstance()->m_GamesFolder, AppInfo::GetInstance()->m_AppDataPath));
    EXPECT_EQ(entry->CheckSumOfGameModule.size(), 62);
    EXPECT_EQ(entry->CheckSumOfGameModule, Q(demo->fingerprint));
    EXPECT_EQ(S(entry->DownloadStdLink), "http://" + S(HostA()) + demo->packagePath);

    // Module loading's fingerprint check, as player 1's load makes it
    // (through "setting1.config") and as player 2's does.
    const QString gameFolder = entry->GetGameFolder(AppInfo::GetInstance()->m_GamesPath);
    for (const char* config : {"/setting1.config", "/setting.config"}) {
        EXPECT_EQ(DoDllCheckSum(gameFolder + QLatin1String(config), gameFolder, entry->CheckSumOfGameModule), 0)
            << config;
        EXPECT_EQ(DoDllCheckSum(gameFolder + QLatin1String(config), gameFolder, QStringLiteral("CSTVTENNIS")), -4)
            << config;
    }
    // The library's reader: the module by a plain name in the game folder,
    // one game view, motion at the demo's rate.
    palmhub::ModuleConfig config;
    ASSERT_TRUE(config.LoadModuleConfig((gameFolder + QStringLiteral("/setting.config")).toStdU16String().c_str()));
    const std::u16string moduleFile = config.GetModuleFile();
    EXPECT_EQ(QString::fromStdU16String(moduleFile), QStringLiteral("libCourtly.so"));
    EXPECT_EQ(FileBytes(S(gameFolder) + "/libCourtly.so"), FileBytes(DEMO_MODULE));
    EXPECT_EQ(config.GetAccleFreq(), fakeweb::kDemoGameSensorHz);
    ASSERT_TRUE(config.FindViewByIndex(0).has_value());
    EXPECT_EQ(config.FindViewByIndex(0)->id, 5);

    // The package as served, unpacked as the home page installs a finished
    // download: the program lands where the row's standard path points,
    // executable, and the row then counts as installed.
    const auto [status, package] = Get(S(HostA()), demo->packagePath);
    ASSERT_EQ(status, 200);
    const QString zip = folder.Downloads() + FileNamePart(Q(demo->packagePath));
    {
        std::ofstream out(S(zip), std::ios::binary);
        out << package;
    }
    // The games folder option at the games folder, as by default.
    struct KeptOption {
        QString value = AppInfo::GetInstance()->m_GamesFolder;
        ~KeptOption() { AppInfo::GetInstance()->m_GamesFolder = value; }
    } kept;
    AppInfo::GetInstance()->m_GamesFolder = folder.Games();
    const QString target = JoinPath(folder.Games(), id + QStringLiteral("/bin_S/"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(ZipHelper::UnzipAll(zip, target));
    const QString program = JoinPath(target, FileNamePart(entry->ExeName));
    const QFileInfo installed(program);
    EXPECT_TRUE(installed.isFile());
    EXPECT_TRUE(installed.isExecutable());
    EXPECT_EQ(FileBytes(S(program)), FileBytes(DEMO_PROGRAM));
    EXPECT_TRUE(entry->GetStdExePath(AppInfo::GetInstance()->m_AppDataPath)
                    .endsWith(QStringLiteral("/TAVI/game/games/TVTENNIS/bin_S/") + FileNamePart(program)))
        << S(entry->GetStdExePath(AppInfo::GetInstance()->m_AppDataPath));
    entry->ExeName = program;
    entry->ExePath = target;
    EXPECT_TRUE(
        entry->IsAppInstalled(AppInfo::GetInstance()->m_GamesFolder, AppInfo::GetInstance()->m_AppDataPath));

    // The next merge of the same Home list (the next start) keeps it
    // installed where it is.
    ASSERT_TRUE(set.Save(QString()));
    ASSERT_TRUE(set.MergeHomeList());
    entry = set.GetGameItem(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(
        entry->IsAppInstalled(AppInfo::GetInstance()->m_GamesFolder, AppInfo::GetInstance()->m_AppDataPath));
    EXPECT_EQ(entry->ExeName, program);
}

TEST(DemoGameFiles, UnreadableFilesAreRefusedWithAReason) {
    httpfixture::HttpServer server("127.0.0.1");
    ASSERT_TRUE(server.Start());
    QTemporaryDir dir;
    fakeweb::DownloadServer downloads(server, S(dir.path()) + "/served");
    const std::string empty = S(dir.path()) + "/empty.so";
    std::ofstream(empty).flush();
    struct Case {
        std::string module, program, reason;
    };
    const Case cases[] = {
        {S(dir.path()) + "/missing.so", DEMO_PROGRAM, "cannot read the module"},
        {empty, DEMO_PROGRAM, "cannot read the module"},
        {S(dir.path()), DEMO_PROGRAM, "cannot read the module"},
        {DEMO_MODULE, S(dir.path()) + "/missing", "cannot read the program"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(fakeweb::AddDemoGame(downloads, server.HostPort(), c.module, c.program,
                                          S(dir.path()) + "/made", &why));
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    }
    EXPECT_TRUE(downloads.LocalFile("/games/TAVI_TVTENNIS_s.zip").empty());
}

// The fakeweb program as the run command starts it.
class Fakeweb {
public:
    explicit Fakeweb(const QStringList& extra) {
        process.setProgram(QStringLiteral(FAKEWEB_PROGRAM));
        process.setArguments(QStringList{QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                         QStringLiteral("--port"), QStringLiteral("0")} +
                             extra);
        process.start();
    }
    ~Fakeweb() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) process.kill();
            process.waitForFinished(10000);
        }
    }
    // The lines printed up to "fakeweb: ready"; empty when it never came.
    QStringList Ready() {
        QByteArray out;
        while (!out.contains("fakeweb: ready\n") && process.waitForReadyRead(20000)) out += process.readAll();
        return out.contains("fakeweb: ready\n") ? QString::fromUtf8(out).split(QLatin1Char('\n')) : QStringList();
    }
    QString Host(const QStringList& lines) {
        for (const QString& l : lines)
            if (l.startsWith(QLatin1String("fakeweb on "))) return l.mid(11);
        return QString();
    }
    QProcess process;
};

std::string GameId(int n) {
    char id[16];
    std::snprintf(id, sizeof id, "TV%06X", n);
    return id;
}

// The Home list text a fakeweb of 12 games has always served on host.
std::string StandardHomeList(const std::string& host, const std::vector<fakeweb::Game>& first) {
    fakeweb::CatalogueText list;
    list.config = {{"UpdateTime", "2011/05/01 10:00:00"}};
    list.games = first;
    for (int n = 1; n <= 12; ++n) {
        const std::string id = GameId(n);
        list.games.push_back(
            fakeweb::MakeGame(id, "Game " + std::to_string(n)).Set("DownloadStdLink", "http://" + host + "/games/TAVI_" + id + "_s.zip"));
    }
    return list.Text();
}

std::string Unscrambled(const std::string& bytes) {
    QTemporaryDir dir;
    const std::string path = S(dir.path()) + "/home.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    return fakeweb::ReadScrambled(path);
}

TEST(DemoGameFakeweb, WithoutTheOptionsItServesWhatItAlwaysServed) {
    Fakeweb web({});
    const QStringList lines = web.Ready();
    ASSERT_FALSE(lines.isEmpty()) << S(QString::fromUtf8(web.process.readAllStandardError()));
    const std::string host = S(web.Host(lines));
    ASSERT_FALSE(host.empty());
    for (const QString& l : lines) EXPECT_FALSE(l.contains(QLatin1String("demo game"))) << S(l);
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "  home list: /TAVI/Home_enu.txt, 12 games with picture packages and packages")));
    const auto [status, body] = Get(host, "/TAVI/Home_enu.txt");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(Unscrambled(body), StandardHomeList(host, {}));
    EXPECT_EQ(Get(host, "/TAVI/TVTENNIS.zip").first, 404);
    EXPECT_EQ(Get(host, "/games/TAVI_TVTENNIS_s.zip").first, 404);
}

TEST(DemoGameFakeweb, WithTheOptionsTheTennisGameComesFirst) {
    Fakeweb web({QStringLiteral("--demo-game-module"), QStringLiteral(DEMO_MODULE),
                 QStringLiteral("--demo-game-program"), QStringLiteral(DEMO_PROGRAM)});
    const QStringList lines = web.Ready();
    ASSERT_FALSE(lines.isEmpty()) << S(QString::fromUtf8(web.process.readAllStandardError()));
    const std::string host = S(web.Host(lines));
    EXPECT_TRUE(lines.contains(QStringLiteral("  demo game: TVTENNIS Tennis")));

    // The same row as the library makes, then the usual twelve.
    httpfixture::HttpServer scratch("127.0.0.1");
    QTemporaryDir dir;
    fakeweb::DownloadServer scratchDownloads(scratch, S(dir.path()));
    const std::optional<fakeweb::DemoGame> demo =
        fakeweb::AddDemoGame(scratchDownloads, host, DEMO_MODULE, DEMO_PROGRAM, S(dir.path()) + "/made");
    ASSERT_TRUE(demo);
    const auto [status, body] = Get(host, "/TAVI/Home_enu.txt");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(Unscrambled(body), StandardHomeList(host, {demo->entry}));
    const auto [pictureStatus, pictures] = Get(host, "/TAVI/TVTENNIS.zip");
    EXPECT_EQ(pictureStatus, 200);
    const auto [packageStatus, package] = Get(host, "/games/TAVI_TVTENNIS_s.zip");
    EXPECT_EQ(packageStatus, 200);
    EXPECT_EQ(package, FileBytes(scratchDownloads.LocalFile(demo->packagePath)));
}

TEST(DemoGameFakeweb, BadDemoOptionsAreRefused) {
    struct Case {
        QStringList args;
        int exitCode;
        QString message;
    };
    const QString module = QStringLiteral(DEMO_MODULE);
    const QString program = QStringLiteral(DEMO_PROGRAM);
    const Case cases[] = {
        {{QStringLiteral("--demo-game-module"), module}, 2, QStringLiteral("usage: fakeweb")},
        {{QStringLiteral("--demo-game-program"), program}, 2, QStringLiteral("usage: fakeweb")},
        {{QStringLiteral("--demo-game-module"), QStringLiteral("/nonexistent/libCourtly.so"),
          QStringLiteral("--demo-game-program"), program},
         1, QStringLiteral("fakeweb: the demo game could not be made: cannot read the module")},
    };
    for (const Case& c : cases) {
        Fakeweb web(c.args);
        ASSERT_TRUE(web.process.waitForFinished(20000));
        EXPECT_EQ(web.process.exitCode(), c.exitCode) << S(c.args.join(' '));
        EXPECT_TRUE(QString::fromUtf8(web.process.readAllStandardError()).contains(c.message))
            << S(c.args.join(' '));
    }
}

}  // namespace

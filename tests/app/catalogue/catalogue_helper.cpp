// Helper program of the catalogue tests: saves a catalogue of generated
// games into a games folder, or installs or removes a game, as its own
// process (so that a test can kill it in the middle, run it as another user
// or give it a full file system of its own).
//   catalogue_helper save <games folder> <language> <games>
//       one save; exit 0 when the file was replaced, 1 when not
//   catalogue_helper loop <games folder> <language> <games>
//       saves again and again, each version whole and consistent (every
//       game's PlayCount equals the update time); prints "saved <n>" after
//       the n-th save
//   catalogue_helper install <catalogue folder> <games folder> <server> [room]
//       puts a 64 KiB tmpfs over the catalogue folder (private user and
//       mount namespaces, entered before any thread starts) holding a copy
//       of its catalogue "MyGame_enu.txt", fills it up, and installs the
//       package of the catalogue's first game that lies in the games folder
//       (<server>: the download server its link names). Prints "installed
//       <DownloadStatus>" and "package <1 while the package is there>", then
//       makes one more change (to My Games). With "room" the filler then
//       goes, one more change follows and it prints "package <n>" and
//       "stored <DownloadStatus in the catalogue file>". Exit 3 when the
//       small file system cannot be made (the reason on stdout).
//   catalogue_helper remove <catalogue folder> <games folder>
//       removes the catalogue "enu"'s first game with its files, as the
//       download page's remove does; prints "removed" at the end
#include "fullfs.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packagefile.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void Fill(GameItemSet& set, int games, int round) {
    set.GameItems.clear();
    set.m_UpdateTime = QString::number(round);
    for (int i = 0; i < games; ++i) {
        GameItem g;
        g.GameID = QStringLiteral("G%1").arg(i, 7, 10, QLatin1Char('0'));
        g.GameName = QStringLiteral("Game %1\nof the helper").arg(i);
        g.GameDescription = QString(200, QLatin1Char('d'));
        g.DownloadStdLink =
            QStringLiteral("http://download.example/games/TAVI_") + g.GameID + QStringLiteral("_s.zip");
        g.PlayCount = round;
        set.GameItems.push_back(g);
    }
}

void Print(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The configuration of the install and remove modes.
AppInfo& Configure(const char* catalogueFolder, const char* gamesFolder) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_GamesPath = QString::fromLocal8Bit(catalogueFolder) + QLatin1Char('/');
    info->m_GamesFolder = QString::fromLocal8Bit(gamesFolder);
    info->m_AutoLogin = false;
    HttpObj::ProvideAppInfo(*info);
    return *info;
}

// The catalogue folder as a full tmpfs holding only the catalogue file.
bool MakeFullCatalogueFolder(const std::string& folder, std::string& why) {
    const std::string file = folder + "/MyGame_enu.txt";
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        why = "no catalogue file to copy";
        return false;
    }
    if (!fullfs::EnterMountNamespace(why)) return false;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
        why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return false;
    }
    std::ofstream(file, std::ios::binary) << bytes;
    if (!fullfs::detail::FillUp(QByteArray::fromStdString(folder))) {
        why = "cannot fill the tmpfs";
        return false;
    }
    return true;
}

int Install(int argc, char** argv) {
    std::string why;
    // Before the application object: a user namespace takes one thread.
    if (!MakeFullCatalogueFolder(argv[2], why)) {
        Print(QString::fromStdString(why));
        return 3;
    }
    QCoreApplication app(argc, argv);
    AppInfo& info = Configure(argv[2], argv[3]);
    info.m_UpdateServer = QString::fromLocal8Bit(argv[4]);
    const bool room = argc > 5 && std::strcmp(argv[5], "room") == 0;

    GameItemSet set{info};
    set.m_sLanguage = QStringLiteral("enu");
    set.Open();
    if (set.GameItems.empty()) return 2;
    const GameItem& game = set.GameItems.front();
    const QString id = game.GameID;
    const QString package = tavi::catalogue::PackageFilePath(info, game.GetDownloadURL(info.m_UpdateServer));
    tavi::catalogue::PackageInstaller installer(set, *HttpObj::GetInstance(), info);
    QObject::connect(&installer, &tavi::catalogue::PackageInstaller::Installed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&installer, &tavi::catalogue::PackageInstaller::InstallFailed, &app,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    installer.OnPackageDownloaded(id, package);
    QCoreApplication::exec();

    Print(QStringLiteral("installed %1").arg(set.GetGameItem(id)->DownloadStatus));
    Print(QStringLiteral("package %1").arg(QFileInfo::exists(package) ? 1 : 0));
    set.AddMyGame(id);
    if (room) {
        QFile::remove(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/filler"));
        set.RemoveMyGame(id);
        Print(QStringLiteral("package %1").arg(QFileInfo::exists(package) ? 1 : 0));
        GameItemSet stored{info};
        stored.m_sLanguage = QStringLiteral("enu");
        stored.Open();
        const GameItem* again = stored.GetGameItem(id);
        Print(QStringLiteral("stored %1").arg(again ? again->DownloadStatus : -1));
    }
    HttpObj::ReleaseInstance();
    return 0;
}

int Remove(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AppInfo& info = Configure(argv[2], argv[3]);
    GameItemSet set{info};
    set.m_sLanguage = QStringLiteral("enu");
    set.Open();
    if (set.GameItems.empty()) return 2;
    tavi::catalogue::PackageInstaller installer(set, *HttpObj::GetInstance(), info);
    installer.Cancel(set.GameItems.front().GameID, true);
    Print(QStringLiteral("removed"));
    HttpObj::ReleaseInstance();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    if (argc >= 5 && std::strcmp(argv[1], "install") == 0) return Install(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "remove") == 0) return Remove(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: catalogue_helper save|loop|install|remove ...\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    AppInfo* info = AppInfo::GetInstance();
    info->m_GamesPath = QString::fromLocal8Bit(argv[2]);
    if (!info->m_GamesPath.endsWith(QLatin1Char('/'))) info->m_GamesPath += QLatin1Char('/');
    info->m_AutoLogin = false;
    const int games = std::atoi(argv[4]);

    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QString::fromLocal8Bit(argv[3]);
    if (std::strcmp(argv[1], "save") == 0) {
        Fill(set, games, 1);
        return set.Save() ? 0 : 1;
    }
    if (std::strcmp(argv[1], "loop") != 0) return 2;
    for (int round = 1;; ++round) {
        Fill(set, games, round);
        if (!set.Save()) return 1;
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}

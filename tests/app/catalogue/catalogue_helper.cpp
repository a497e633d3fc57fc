// Helper program of the catalogue tests: saves a catalogue of generated
// games into a games folder, as its own process (so that a test can kill it
// in the middle of a save, or run it as another user).
//   catalogue_helper save <games folder> <language> <games>
//       one save; exit 0 when the file was replaced, 1 when not
//   catalogue_helper loop <games folder> <language> <games>
//       saves again and again, each version whole and consistent (every
//       game's PlayCount equals the update time); prints "saved <n>" after
//       the n-th save
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: catalogue_helper save|loop <games folder> <language> <games>\n");
        return 2;
    }
    qputenv("QT_LOGGING_RULES", "*.debug=false");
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

// Picture packages on the home page against the download server stand-in
// on loopback: a game whose picture package the server does not have stops
// waiting for its picture, opens and downloads its game package.
#include "actionboxes.h"
#include "tabhometest.h"

#include "fakeweb/download_server.h"
#include "httpserver.h"

#include <tavi/catalogue/gamedetail.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

namespace {

using tabhometest::HomePage;
using tabhometest::S;
using tabhometest::WaitUntil;

const QString kFound = QStringLiteral("G0001");    // its package is on the server
const QString kMissing = QStringLiteral("G0002");  // its package answers 404

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        AppInfo::GetInstance()->m_UpdateServer = QString::fromStdString(server.HostPort());
        home()->SetFreeSpaceReader([](const QString&, qint64& bytes) {
            bytes = qint64(1) << 40;
            return true;
        });
        home()->SetConnectivityCheck([] { return true; });
        HttpObj::GetInstance()->SetStallTimeout(5000);
    }

    TabHome* home() const { return page.home.get(); }

    // Two Tavi games (the list shown first), the second with a package link,
    // stored as the catalogue of "enu" and served as its Home list.
    void ServeCatalogue() {
        GameItemSet set{*AppInfo::GetInstance()};
        set.m_sLanguage = QStringLiteral("enu");
        for (int i : {1, 2}) {
            GameItem g = tabhometest::MakeGame(i);
            g.PlayGameType = QStringLiteral("1");
            g.IsTestGame = false;
            set.GameItems.push_back(g);
        }
        set.GameItems[1].DownloadStdLink = QStringLiteral("http://packages.invalid/pkg/G0002_s.zip");
        set.GameItems[1].ExeName = QStringLiteral("game.exe");
        ASSERT_TRUE(set.Save());
        QFile stored(set.GetCatalogueFilePath());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        ASSERT_FALSE(downloads.SetHomeListBytes("enu", stored.readAll().toStdString()).empty());
        ASSERT_FALSE(downloads.AddPicturePackage(S(kFound)).empty());
        ASSERT_FALSE(downloads.AddPackage("/pkg/G0002_s.zip", {{"bin_S/game.exe", "MZ-program"}}).empty());
    }

    GameListItem* Tile(const QString& id) const { return home()->ListView()->FindListItem(id); }
    size_t PackageRequests(const QString& id) const {
        return downloads.Requests("/TAVI/" + S(id) + ".zip").size();
    }

    HomePage page{tabhometest::ShortTimings(), false};
    httpfixture::HttpServer server;
    fakeweb::DownloadServer downloads{server, S(page.folders.Path()) + "/served"};
    // The install's boxes are answered (its package holds its program in a
    // sub-folder, so it is not installed).
    tabhometest::BoxTexts boxes;
};

TEST_F(Pictures, GameWhosePackageIsMissingOpensAndDownloads) {
    ServeCatalogue();
    home()->setLanguage(QStringLiteral("enu"));
    home()->ShowPage(1);
    ASSERT_TRUE(WaitUntil(
        [&] { return Tile(kFound) && !Tile(kFound)->LoadingIcon()->isVisibleTo(Tile(kFound)); }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return PackageRequests(kMissing) >= 1; }, 20000));

    // The package that is not there ends its tile's loading: the genre icon
    // stays, and the game can be opened.
    GameListItem* tile = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            tile = Tile(kMissing);
            return tile && !tile->LoadingIcon()->isVisibleTo(tile) && tile->PlayButton()->isEnabled();
        },
        20000))
        << "loading icon " << (tile && tile->LoadingIcon()->isVisibleTo(tile)) << ", play "
        << (tile && tile->PlayButton()->isEnabled());
    EXPECT_TRUE(tile->PictureButton()->isEnabled());
    EXPECT_TRUE(tile->UninstalledBadge()->isEnabled());
    EXPECT_TRUE(tile->PictureButton()->styleSheet().contains(
        GameListItem::GenreIconName(tile->GetGameItem()->GameType)))
        << S(tile->PictureButton()->styleSheet());

    QTest::mouseClick(tile->PlayButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return home()->DetailPanel()->isVisibleTo(home()); }));
    EXPECT_EQ(S(home()->DetailPanel()->GetGameItem().GameID), S(kMissing));

    // Download: the first press arms it, the second fetches the package.
    QPushButton* action = home()->DetailPanel()->ActionButton();
    ASSERT_TRUE(action->isEnabled());
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil(
        [&] { return home()->DetailPanel()->GetGameItem().DownloadStatus == Code(PackageState::Started); }));
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !downloads.Requests("/pkg/G0002_s.zip").empty(); }, 20000));
}

}  // namespace

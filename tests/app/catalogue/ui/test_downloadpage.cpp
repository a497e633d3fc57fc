// The download page on real widgets, offscreen: its layout and rows, the
// totals line, the update-all button, Remove and Cancel through the rows'
// real buttons and the message box, the folder change with its checks on
// real folders (the folder dialog and the free space replaced), and rows
// following a catalogue that is read again.
#include "downloadtest.h"

#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/itemwidget.h>
#include <tavi/core/pathutil.h>

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using namespace downloadtest;
using widgettest::PictureSize;

namespace {

// Holds the page under test and the answers its replaced dialogs give. The lambdas set in NewPage
// capture this and read choice, freeBytes and freeKnown when they are called, so a test can change
// these after the page is made.
class PageTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        // The path ends in TAVIGame because the page appends that name to a chosen folder.
        // Choosing /base therefore leads back to this very folder.
        current = m_Work.path() + QStringLiteral("/base/TAVIGame");
        ASSERT_TRUE(QDir().mkpath(current));
        NewPage(current);
    }

    // A new page on savePath, its folder dialog and free space replaced.
    void NewPage(const QString& savePath) {
        // GetInstance() hands back an existing page and ignores the path it is given, so the old
        // page has to be released first. Row pointers and signal spies taken from the old page are
        // stale afterwards; make them after this call.
        DownloadManager::ReleaseInstance();
        page = DownloadManager::GetInstance(nullptr, savePath);
        // A child widget reports isVisible() only while its window is shown, so the checks on the
        // update-all button need the page on show.
        page->show();
        // Counting the calls tells a test whether the dialog was opened at all. An empty choice
        // stands for a cancelled dialog.
        page->SetFolderPicker([this](QWidget*, const QString& title, const QString&) {
            ++picked;
            EXPECT_EQ(title, QStringLiteral("Change Saved Path"));
            return choice;
        });
        // The size goes out through bytes, while the return value says whether it could be read.
        // The two are separate so that "unknown" differs from "zero bytes free".
        page->SetFreeSpaceReader([this](const QString& folder, qint64& bytes) {
            EXPECT_TRUE(folder.endsWith(QStringLiteral("/TAVIGame")));
            bytes = freeBytes;
            return freeKnown;
        });
    }

    // Bytes of a file in the current folder.
    void FillCurrent(qint64 bytes) {
        // The file is closed when f leaves scope, which writes out the buffered bytes, so its full
        // size is on disk once the helper returns.
        QFile f(current + QStringLiteral("/game.zip"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(bytes, 'g')), bytes);
    }

    QString current;
    DownloadManager* page = nullptr;
    QString choice;
    int picked = 0;
    // 2^40 bytes, far more than the tests write, so free space matters only where a test lowers
    // it. The cast comes before the shift because a shift by 40 does not fit a 32-bit int.
    qint64 freeBytes = qint64(1) << 40;
    bool freeKnown = true;
};

}  // namespace

TEST_F(PageTest, Layout) {
    EXPECT_EQ(page->size(), PictureSize(QStringLiteral("TabHome_BackGround.png")));
    EXPECT_EQ(page->CaptionLabel()->geometry(), QRect(30, 45, 600, 50));
    EXPECT_EQ(page->CaptionLabel()->text(), QStringLiteral("Download Path:"));
    EXPECT_EQ(page->PathField()->geometry(),
              QRect(QPoint(30, 95), PictureSize(QStringLiteral("btn_download_blank.png"))));
    EXPECT_EQ(page->PathField()->text(), current);
    EXPECT_TRUE(page->PathField()->isReadOnly());
    EXPECT_EQ(page->ChangeButton()->pos(), QPoint(710, 95));
    EXPECT_EQ(page->ChangeButton()->objectName(), QStringLiteral("ChangePath"));
    EXPECT_EQ(page->UpdateAllButton()->objectName(), QStringLiteral("Move_Game_Path"));
    // Only the right edges have to line up; the two buttons may differ in width.
    EXPECT_EQ(page->UpdateAllButton()->geometry().right(), page->ChangeButton()->geometry().right());
    EXPECT_EQ(page->UpdateAllButton()->y(), 162);
    EXPECT_FALSE(page->UpdateAllButton()->isVisible());
    EXPECT_EQ(page->TotalsLabel()->geometry(), QRect(30, 125, page->width() - 60, 20));
    const int listTop = 160 + PictureSize(QStringLiteral("btn_game downloading.png")).height();
    // The list keeps 5 pixels free on each side and 8 at the bottom, and starts right below a
    // strip as high as the picture. A picture 40 pixels high, for instance, would put its top at
    // 200.
    EXPECT_EQ(page->List()->geometry(), QRect(5, listTop, page->width() - 10, page->height() - 8 - listTop));
    // A second GetInstance() with another path gives the same page and leaves its save path as it
    // was.
    EXPECT_EQ(DownloadManager::GetInstance(nullptr, QStringLiteral("/elsewhere")), page);
    EXPECT_EQ(page->SavePath(), current);
}

TEST_F(PageTest, RowsAndTotals) {
    GameItem a = Installed(1), b = Game(2), c = Installed(3);
    page->Add(&a);
    // Adding the same game again must not make a second row.
    page->Add(&a);
    ASSERT_EQ(page->RowCount(), 1);
    // The second Add handed a copy of the entry to the existing row.
    EXPECT_NE(page->Row(0)->ShownGameItem(), &a);
    EXPECT_EQ(page->Row(0)->ShownGameItem()->GameID, a.GameID);
    page->Add(&b);
    page->Add(&c);
    GameItem blank;
    // A default-made game and a null pointer are both passed over: the count stays at 3.
    page->Add(&blank);
    page->Add(nullptr);
    ASSERT_EQ(page->RowCount(), 3);
    EXPECT_EQ(page->GameIDs(), (QStringList{Id(1), Id(2), Id(3)}));
    page->SetTotalSize(12.5f);
    // The size is shown with two decimals, so 12.5 becomes 12.50, and a tab parts it from the
    // count.
    EXPECT_EQ(page->TotalsLabel()->text(), QStringLiteral("There are 3 Games\tTotal Downloaded Size is 12.50 MB"));

    EXPECT_TRUE(page->IsDownloadListItemExist(&b));
    EXPECT_EQ(page->GetItem(&c), page->Row(2));
    EXPECT_FALSE(page->IsItemPaused(&b));
    page->SetItemRowState(&a, ItemWidget::State_UpdateCancelled);
    EXPECT_TRUE(ShownButtons(*page->Row(0)->Widget()).contains("Update"));
    // Three rows have the indexes 0 to 2, so 3 is the first one past the end. Bad indexes and an
    // empty ID return false and leave the rows alone.
    EXPECT_FALSE(page->RemoveRow(3));
    EXPECT_FALSE(page->RemoveRow(-1));
    EXPECT_FALSE(page->RemoveRowByGameID(QString()));
    // Taking out the middle row moves game 3 from index 2 to 1. The removal after it goes by game
    // and does not depend on the index.
    EXPECT_TRUE(page->RemoveRowByGameID(Id(2)));
    EXPECT_FALSE(page->IsDownloadListItemExist(&b));
    page->RemoveItem(&c);
    EXPECT_EQ(page->RowCount(), 1);
    page->Clear();
    EXPECT_EQ(page->RowCount(), 0);
}

// A finished download refreshes the rows of the games on their way (states
// 1, 4, 17, 20), and only those.
TEST_F(PageTest, RefreshItemsLooksAtTheGamesOnTheirWay) {
    GameItem a = Installed(1), b = Game(2), c = Game(3), d = Installed(4);
    b.DownloadStatus = Code(PackageState::Transferring);
    c.DownloadStatus = Code(PackageState::None);
    d.DownloadStatus = Code(PackageState::UpdateTransferring);
    for (GameItem* g : {&a, &b, &c, &d}) page->Add(g);
    // The capture starts after the rows are added, so that only lines logged from here on count.
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    page->RefreshItems();
    // A refresh is recognised by its log line alone, so changing the wording of that message
    // breaks this test.
    auto refreshed = [&](const GameItem& g) {
        return log.Holds(QStringLiteral("ItemWidget::RefreshInfo , ") + g.GameName + QStringLiteral("(") + g.GameID);
    };
    EXPECT_FALSE(refreshed(a));
    EXPECT_TRUE(refreshed(b));
    EXPECT_FALSE(refreshed(c));
    EXPECT_TRUE(refreshed(d));
}

TEST_F(PageTest, UpdateAllShowsAtTheFirstUpdateAndHidesWhenPressed) {
    GameItem a = Installed(1), b = Installed(2);
    page->Add(&a);
    page->Add(&b);
    EXPECT_FALSE(page->UpdateAllButton()->isVisible());
    QSignalSpy updates(page, &DownloadManager::UpdateGame);
    QSignalSpy all(page, &DownloadManager::UpdateAllGame);

    // The update check found a newer version of game 2.
    GameItem entry = b;
    // The new version is put into a separate entry and not into b, so it can reach the row only
    // through UpdateItem().
    entry.m_UpdateVersions = {QStringLiteral("1.0.0.3")};
    page->UpdateItem(&entry);
    EXPECT_TRUE(page->UpdateAllButton()->isVisible());
    EXPECT_TRUE(ShownButtons(*page->Row(1)->Widget()).contains("Update"));

    // One press sends UpdateAllGame once with an empty list, and UpdateGame for game 2 only, as
    // game 1 has no newer version.
    QTest::mouseClick(page->UpdateAllButton(), Qt::LeftButton);
    EXPECT_FALSE(page->UpdateAllButton()->isVisible());
    ASSERT_EQ(all.count(), 1);
    EXPECT_TRUE(all.at(0).at(0).toStringList().isEmpty());
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(updates.at(0).at(0).toString(), Id(2));
}

TEST_F(PageTest, RemoveAndCancelReachCancelDownload) {
    GameItem a = Installed(1), b = Installed(2);
    b.DownloadStatus = Code(PackageState::UpdateTransferring);
    page->Add(&a);
    page->Add(&b);
    QSignalSpy cancel(page, &DownloadManager::CancelDownload);

    // The watch lives to the end of the test and so covers both clicks below.
    BoxWatch yes(Answer(true));
    QTest::mouseClick(page->Row(0)->Widget()->RemoveButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return cancel.count() == 1; }));
    // The second argument tells the two buttons apart: true for Remove, false for Cancel.
    EXPECT_EQ(cancel.at(0), (QList<QVariant>{Id(1), true}));
    ASSERT_EQ(page->RowCount(), 1);  // Remove takes the row away
    EXPECT_EQ(page->GameIDs(), QStringList{Id(2)});

    // Row 0 is now game 2, which moved up when the first row was taken away.
    QTest::mouseClick(page->Row(0)->Widget()->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return cancel.count() == 2; }));
    EXPECT_EQ(cancel.at(1), (QList<QVariant>{Id(2), false}));
    EXPECT_EQ(page->RowCount(), 1);  // the cancelled update keeps its row
}

TEST_F(PageTest, FolderChangeChecks) {
    const QString base = m_Work.path() + QStringLiteral("/base");
    const QString inside = current + QStringLiteral("/sub");
    const QString holder = m_Work.path() + QStringLiteral("/holder");
    const QString linkInside = m_Work.path() + QStringLiteral("/link");
    ASSERT_TRUE(QDir().mkpath(inside));
    ASSERT_TRUE(QDir().mkpath(holder));
    // The link's own path lies outside the current folder. Only following it shows that it leads
    // inside, so comparing the paths as text would let it through.
    ASSERT_TRUE(QFile::link(inside, linkInside));
    FillCurrent(1000);

    struct Case {
        const char* name;
        QString chosen;
        QString savePath;  // the page's folder before the choice
    };
    // Each choice is judged with /TAVIGame appended: /base becomes /base/TAVIGame, the current
    // folder itself. In the holder case the target is holder/TAVIGame, which contains the games
    // folder in use.
    const QList<Case> refused = {
        {"its parent: the same folder", base, current},
        {"the folder itself", current, current},
        {"a folder below it", inside, current},
        {"a link to a folder below it", linkInside, current},
        {"a folder that holds it", m_Work.path() + QStringLiteral("/holder"),
         holder + QStringLiteral("/TAVIGame/games")},
        {"cancelled", QString(), current},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(c.savePath));
        // The page takes its save path when it is made, so each case needs a new one, and the spy
        // has to be set on that new page.
        NewPage(c.savePath);
        QSignalSpy changedHere(page, &DownloadManager::DownloadPathChanged);
        // Its answer is not expected to be used. The watch is here to count the boxes, and its
        // "No" would close one that did appear.
        BoxWatch no(Answer(false));
        choice = c.chosen;
        const int before = picked;
        QTest::mouseClick(page->ChangeButton(), Qt::LeftButton);
        EXPECT_EQ(no.Count(), 0);  // refused without a question
        EXPECT_EQ(changedHere.count(), 0);
        EXPECT_EQ(page->SavePath(), c.savePath);
        EXPECT_TRUE(QFileInfo::exists(c.savePath));
        EXPECT_EQ(picked, before + 1);
    }
    // The folder holding the games was left alone.
    EXPECT_TRUE(QFileInfo::exists(holder + QStringLiteral("/TAVIGame/games")));
}

TEST_F(PageTest, FolderChangeByWholeComponents) {
    // ".../games2" is not inside ".../games".
    const QString games = m_Work.path() + QStringLiteral("/games");
    const QString games2 = m_Work.path() + QStringLiteral("/games2");
    ASSERT_TRUE(QDir().mkpath(games));
    ASSERT_TRUE(QDir().mkpath(games2));
    // The save path ends in a slash on purpose. A plain prefix test would take "/games2" to be
    // inside "/games"; only comparing whole folder names keeps them apart.
    NewPage(games + QLatin1Char('/'));
    choice = games2;
    // No free space is enough here, because the old folder holds no bytes to make room for.
    freeBytes = 0;
    QSignalSpy changed(page, &DownloadManager::DownloadPathChanged);
    QTest::mouseClick(page->ChangeButton(), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    // games2 exists already but games2/TAVIGame does not, so no question about an existing folder
    // is expected and no BoxWatch is set up.
    EXPECT_EQ(changed.at(0).at(0).toString(), games2 + QStringLiteral("/TAVIGame"));
    EXPECT_EQ(page->PathField()->text(), games2 + QStringLiteral("/TAVIGame"));
    EXPECT_TRUE(QFileInfo(games2 + QStringLiteral("/TAVIGame")).isDir());
    // The old folder held no file: it went.
    EXPECT_FALSE(QFileInfo::exists(games));
}

TEST_F(PageTest, ADownloadingRowBlocksTheChange) {
    struct Case {
        int status;
        bool blocks;
    };
    // The four states of a download or update under way block the change; the others let the
    // dialog open.
    const Case cases[] = {
        {Code(PackageState::Started), true},      {Code(PackageState::Transferring), true}, {Code(PackageState::UpdateStarted), true},
        {Code(PackageState::UpdateTransferring), true}, {Code(PackageState::None), false},   {Code(PackageState::Installed), false},
        {Code(PackageState::Deleted), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A new page drops the row of the case before, which could otherwise still block the
        // change.
        NewPage(current);
        GameItem game = Installed(1);
        // Set before Add(), so that the row starts out with this status.
        game.DownloadStatus = c.status;
        page->Add(&game);
        choice = QString();  // the dialog is cancelled when it opens
        const int before = picked;
        EXPECT_EQ(page->IsItemDownloading(), c.blocks);
        QTest::mouseClick(page->ChangeButton(), Qt::LeftButton);
        // The save path stays the same in every case, because the dialog is cancelled. Only the
        // count of opened dialogs shows whether the row blocked the change: none when it did, one
        // when it did not.
        EXPECT_EQ(picked, before + (c.blocks ? 0 : 1));
        EXPECT_EQ(page->SavePath(), current);
    }
}

TEST_F(PageTest, ExistingFolderAndFreeSpace) {
    // This file sets the space needed to exactly 5000 bytes, the figure the free-space cases below
    // are built around.
    FillCurrent(5000);
    const QString other = m_Work.path() + QStringLiteral("/other");
    const QString target = other + QStringLiteral("/TAVIGame");
    ASSERT_TRUE(QDir().mkpath(target));
    // A marker in the target folder: whether it still exists shows whether the folder was emptied.
    QFile keep(target + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    choice = other;
    QSignalSpy changed(page, &DownloadManager::DownloadPathChanged);

    {
        // "No" leaves everything as it was.
        BoxWatch no(Answer(false));
        QTest::mouseClick(page->ChangeButton(), Qt::LeftButton);
        EXPECT_EQ(no.Count(), 1);
        EXPECT_TRUE(QFileInfo::exists(keep.fileName()));
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(page->SavePath(), current);
    }

    struct Case {
        const char* name;
        bool known;
        qint64 free;
        QString warning;  // empty: the change goes through
    };
    // The limit counts as enough: 4999 bytes free against 5000 needed is refused, 5000 passes. The
    // passing case has to stay last, because it moves the page to the target and the shared spy
    // must count no change before it.
    const QList<Case> cases = {
        {"free space unknown", false, 0, QStringLiteral("Cannot Get Free Disk Size")},
        {"one byte short", true, 4999, QStringLiteral("Free Space is too small!")},
        {"exactly enough", true, 5000, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeKnown = c.known;
        freeBytes = c.free;
        // The question about the existing folder, then the warning.
        QString warning;
        // One watch answers both kinds of box. A box with the yes/no style is the question and
        // gets "Yes"; any other box is taken as the warning, whose text is kept before OK is
        // pressed.
        BoxWatch answer([&](TAVIMsgBox* box) {
            if (box->CurrentStyle() & MBS_YESNO) {
                QTest::mouseClick(box->m_pYes, Qt::LeftButton);
                return;
            }
            warning = box->TextLabel()->text();
            QTest::mouseClick(box->m_pOK, Qt::LeftButton);
        });
        QTest::mouseClick(page->ChangeButton(), Qt::LeftButton);
        if (c.warning.isEmpty()) {
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).toString(), target);
            EXPECT_EQ(page->SavePath(), target);
        } else {
            EXPECT_EQ(warning, c.warning);
            EXPECT_EQ(changed.count(), 0);
            EXPECT_EQ(page->SavePath(), current);
        }
        // The agreed deletion emptied the existing folder.
        EXPECT_FALSE(QFileInfo::exists(keep.fileName()));
        // The game file is still in the old folder even after the change that went through: the
        // page announces the new path and does not move the files itself.
        EXPECT_TRUE(QFileInfo::exists(current + QStringLiteral("/game.zip")));
    }
}

// Rows keep copies of their games: the catalogue read again or gone
// leaves every row working, and a changed entry reaches its row only when
// handed to it.
TEST_F(PageTest, RowsKeepCopiesOfTheirGames) {
    const QString lang = QStringLiteral("dlt");
    auto set = std::make_unique<GameItemSet>(*AppInfo::GetInstance());
    set->m_sLanguage = lang;
    set->GameItems.push_back(Installed(1));
    set->GameItems.push_back(Installed(2));
    // Saved first, so that Open() further down has a catalogue to read back.
    ASSERT_TRUE(set->Save());
    // Taken by reference, so the page is handed the addresses of the catalogue's own entries. Only
    // then does the pointer comparison below prove that the rows hold copies.
    for (GameItem& g : set->GameItems) {
        page->Add(&g);
        page->UpdateItem(&g);
    }
    for (int i : {0, 1}) {
        EXPECT_NE(page->Row(i)->ShownGameItem(), &set->GameItems[static_cast<size_t>(i)]);
        EXPECT_EQ(page->Row(i)->ShownGameItem()->GameID, set->GameItems[static_cast<size_t>(i)].GameID);
    }
    set->GameItems[0].GameName = QStringLiteral("Renamed");
    EXPECT_NE(page->Row(0)->ShownGameItem()->GameName, QStringLiteral("Renamed"));
    // The rename stays unseen by the row until this call hands the entry over.
    page->UpdateGameCopy(&set->GameItems[0]);
    EXPECT_EQ(page->Row(0)->ShownGameItem()->GameName, QStringLiteral("Renamed"));

    // Reading again replaces the entries and the reset destroys them, so a row that had kept a
    // pointer into the catalogue would now point at freed memory.
    set->Open();
    set.reset();
    // Its downloads still reach the row.
    emit HttpObj::GetInstance()->DownloadStart(Id(1), 900, 3);
    ASSERT_TRUE(WaitUntil([&] { return page->Row(0)->IsTransferring(); }));
}

TEST_F(PageTest, Picture) {
    // Three rows that look different: an installed game, one not installed, and one whose update
    // is paused part way.
    GameItem a = Installed(1, QStringLiteral("Racing"), true);
    GameItem b = Game(2, QStringLiteral("Flight"), false);
    GameItem c = Installed(3, QStringLiteral("Sports"), false);
    c.UserPauseTAVIGameUpdate = true;
    c.DownloadStatus = Code(PackageState::UpdateTransferring);
    page->Add(&a);
    page->Add(&b);
    page->Add(&c);
    GameItem entry = c;
    entry.m_UpdateVersions = {QStringLiteral("1.0.0.2")};
    entry.CurrentTotalSize = 1000;
    // 350 of 1000 puts the paused update at 35 percent, so the picture shows a partly filled
    // progress.
    entry.CurrentDownloadSize = 350;
    page->UpdateItem(&entry);
    page->SetTotalSize(3.25f);
    const QImage shot = page->grab().toImage();
    ASSERT_EQ(shot.size(), page->size());
    // An unset variable gives an empty array, and then no file is written. The test itself checks
    // only the size of the picture; what it shows is left to the eye.
    const QByteArray dir = qgetenv("TAVI_TEST_GRAB_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/downloadpage.png")));
    }
}

/*
 * Shows a list of games as pages of reusable tiles, with a scroll bar that counts pages, a genre
 * drop-down and a header. SetShowStyle comes first, since it makes the tiles and sets how many fit
 * on a page. SetGameItems then copies the games into m_GameItems, and ShowPage binds the tiles to
 * pointers into these copies, so the container must not change while tiles are bound. Progress,
 * message and status calls look up a tile by game id and reach only games on the current page.
 * Clicks on tiles are passed on through onItemEvent.
 */
#include <tavi/catalogue/gamelistview.h>

#include "pictureurl.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/cmbobj.h>

#include <QLabel>
#include <QListWidgetItem>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QtDebug>

using tavi::catalogue::BorderImageStyle;
using tavi::catalogue::QuotedUrl;

namespace {

QString ScrollBarStyle() {
    const QString groove = QuotedUrl(GetGameImagePath(QStringLiteral("scrollBar_bg.png")));
    const QString handle = QuotedUrl(GetGameImagePath(QStringLiteral("scrollBar_btn.png")));
    return QStringLiteral("QScrollBar:vertical{border: 0px solid grey; border-image: ") + groove +
           QStringLiteral(
               "; width: 15px; margin: 22px 0 22px 0;}QScrollBar::handle:vertical{border-image: ") +
           handle +
           QStringLiteral(
               "; height: 9px; width: 39px}QScrollBar::add-line:vertical{border: 0px; background: none; "
               "width: "
               "0px; height: 0px;}QScrollBar::sub-line:vertical{border: 0px; background: none; width: 0px; "
               "height: 0px;}QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical{border:0px; "
               "width: "
               "0px; height: 0px;}QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{ "
               "background:none}");
}

// The catalogue's distinct genres in ascending order (code units), an
// empty genre first when there is one.
QStringList GenresOf(const GameItemSet& set) {
    QStringList genres;
    for (const GameItem& item : set.GameItems) {
        // lower_bound finds the place where the genre is or belongs, which keeps the list sorted
        // and free of duplicates. RPG, BALL, RPG gives first RPG, then BALL and RPG, and the third
        // game adds nothing.
        const auto at = std::lower_bound(genres.begin(), genres.end(), item.GameType);
        if (at == genres.end() || *at != item.GameType) genres.insert(at, item.GameType);
    }
    return genres;
}

}  // namespace

GameListView::GameListView(const AppInfo& info, QWidget* parent) : QWidget(parent), m_Info(info) {
    m_pBackground = new QLabel(this);
    m_pScrollBar = new QScrollBar(Qt::Vertical, this);
    m_pScrollBar->setGeometry(855, 40, 14, 235);
    m_pScrollBar->setStyleSheet(ScrollBarStyle());
    // Nothing to page through before a list arrives.
    m_pScrollBar->hide();
    m_pHeaderBar = new QLabel(this);
    // A sibling over the bar, not its child: the bar's style sheet would
    // draw its picture again behind the title.
    m_pTitleLabel = new QLabel(this);
    m_pTitleLabel->setTextFormat(Qt::PlainText);
    m_pCategory = new CMBObj(this);
    m_pCategory->move(150, 8);
    m_pCategory->SetSize(180, 280);

    connect(m_pCategory, &CMBObj::ItemPressed, this, &GameListView::On_CategoryChanged);
    connect(m_pScrollBar, &QScrollBar::valueChanged, this, &GameListView::DoScrollBarValueChanged);
    m_pCategory->SetDropDownOpen(false);
    // The drop-down remains out of sight until ShowCategory asks for it.
    m_pCategory->hide();
}

GameListView::~GameListView() {
    // The tiles go before the copies they point into.
    for (GameListItem* tile : std::as_const(m_ListItems)) {
        disconnect(tile, &GameListItem::onItemEvent, this, &GameListView::DoItemEvent);
        tile->BindGameItem(nullptr);
    }
    qDeleteAll(m_ListItems);
    m_ListItems.clear();
}

// Sets the page size, arranges the tiles for the look and leaves them all unbound, so a list has
// to be set or the page refreshed afterwards. Tiles from an earlier look are reused and only
// missing ones are made.
void GameListView::SetShowStyle(int style) {
    qDebug().noquote() << "GameListView::SetShowStyle , 0";
    m_ShowStyle = style;
    const QString background = GetGameImagePath(QStringLiteral("GameListBackGround.png"));
    if (style == Style_Home) {
        SetLabelPixmap(m_pBackground, 0, 0, background);
        m_ItemsPerPage = 8;
        m_Columns = 4;
    } else if (style == Style_MyGames) {
        SetLabelPixmap(m_pBackground, 0, 0, background);
        m_ItemsPerPage = 4;
        m_Columns = 2;
    } else {
        m_ItemsPerPage = 4;
        m_Columns = 2;
    }
    m_pHeaderBar->move(0, 0);
    m_pHeaderBar->setStyleSheet(
        BorderImageStyle(QStringLiteral("QLabel"), GetGameImagePath(QStringLiteral("home_m_bar.png"))));
    m_pHeaderBar->resize(kHeaderWidth, kHeaderHeight);

    const int existing = static_cast<int>(m_ListItems.size());
    for (int i = 0; i < m_ItemsPerPage; ++i) {
        if (i >= existing) {
            auto* tile = new GameListItem(m_Info, this);
            connect(tile, &GameListItem::onItemEvent, this, &GameListView::DoItemEvent);
            m_ListItems.append(tile);
        }
        GameListItem* tile = m_ListItems[i];
        // The open drop-down list covers the tiles.
        tile->stackUnder(m_pCategory);
        // The tile's style must be set before its width is read below, because the two looks
        // differ in width.
        tile->SetShowStyle(style);
        tile->SetGameItem(nullptr);
        const int w = tile->width();
        const int h = tile->height() + kTileGap;
        // The space left over is divided by the number of columns and used once, as the left
        // offset. If the view were 880 wide with four tiles of 200, the margin would be 20, and
        // tile 5 would stand in the second row at x 220.
        const int margin = width() > w * m_Columns ? (width() - w * m_Columns) / m_Columns : 0;
        tile->move((i % m_Columns) * w + margin, (i / m_Columns) * h + kTilesTop);
    }
    // Tiles a look with more of them left behind stay, unbound.
    for (int i = m_ItemsPerPage; i < m_ListItems.size(); ++i) m_ListItems[i]->SetGameItem(nullptr);
}

void GameListView::SetGameItems(const QList<GameItem>& items) {
    // The tiles point into m_GameItems, so they have to let go before the copies are destroyed.
    for (GameListItem* tile : std::as_const(m_ListItems)) tile->SetGameItem(nullptr);
    m_GameItems.clear();
    // The page size is zero until SetShowStyle has run, and the division below would fail. The
    // list then stays empty.
    if (m_ItemsPerPage == 0) return;

    m_GameItems.assign(items.cbegin(), items.cend());
    const int n = static_cast<int>(m_GameItems.size());
    // Pages count from 0. With 8 per page, 17 games give 17 / 8 - 1 = 1, and since 2 * 8 is below
    // 17 the last page becomes 2; 16 games stop at 1. An empty list gives -1, which is raised to
    // 0.
    m_LastPage = n / m_ItemsPerPage - 1;
    if ((m_LastPage + 1) * m_ItemsPerPage < n) ++m_LastPage;
    if (m_LastPage < 0) m_LastPage = 0;
    {
        // ShowPage(0) below binds the tiles once.
        const QSignalBlocker quiet(m_pScrollBar);
        m_pScrollBar->setPageStep(1);
        m_pScrollBar->setValue(0);
        m_pScrollBar->setMaximum(m_LastPage);
    }
    m_pScrollBar->setVisible(m_LastPage > 0);
    ShowPage(0);
}

// Binds the tiles to the games of one page and unbinds those left over. A page outside the range
// only resets the page number; the tiles keep what they show.
void GameListView::ShowPage(int page) {
    if (page > m_LastPage || page < 0) {
        m_CurrentPage = 0;
        return;
    }
    {
        // The value's own change would bind the same page a second time.
        const QSignalBlocker quiet(m_pScrollBar);
        m_pScrollBar->setValue(page);
    }
    m_CurrentPage = page;
    const qsizetype n = static_cast<qsizetype>(m_GameItems.size());
    for (int i = 0; i < m_ItemsPerPage && i < m_ListItems.size(); ++i) {
        GameListItem* tile = m_ListItems[i];
        // Tile 3 on page 2 with 8 per page is game 19; in a list of 17 it is unbound. The cast
        // comes before the multiplication so that the product is computed in the wider type.
        const qsizetype index = static_cast<qsizetype>(page) * m_ItemsPerPage + i;
        if (index < n) {
            GameItem& item = m_GameItems[static_cast<size_t>(index)];
            // A maximum that arrived while the game was on another page is put into the item
            // before binding, so that SetProgress can raise the bar to it.
            const auto saved = m_SavedMax.constFind(item.GameID);
            if (saved != m_SavedMax.constEnd()) item.ProgressMax = saved.value();
            tile->SetGameItem(&item);
        } else {
            tile->SetGameItem(nullptr);
        }
    }
}

void GameListView::RefreshPage() { ShowPage(m_CurrentPage); }

void GameListView::SetCategories(const GameItemSet& set) {
    QStringList categories = GenresOf(set);
    // On_CategoryChanged recognises this entry by comparing with the same translated text, so the
    // two must stay identical.
    categories.prepend(tr("All"));
    qDebug().noquote().nospace() << "There are " << categories.size() << " categories(CMBObj).";
    m_pCategory->clear();
    m_pCategory->SetItems(categories);
}

// Returns the text as the drop-down gives it; the entry for all genres is not turned into an empty
// string as it is in On_CategoryChanged.
QString GameListView::GetCategory() const { return m_pCategory->text(); }

void GameListView::ResetCategory() { m_pCategory->SelectFirst(); }

void GameListView::ShowCategory(bool shown) { m_pCategory->setVisible(shown); }

void GameListView::SetBackground(const QString& picturePath) {
    m_pHeaderBar->setStyleSheet(BorderImageStyle(QStringLiteral("QLabel"), picturePath));
}

// The title is a sibling of the header bar and copies its place and size, so SetShowStyle must
// have sized the bar first.
void GameListView::SetTitle(const QString& text) {
    SetLabelText(m_pTitleLabel, m_pHeaderBar->x() + 30, m_pHeaderBar->y(), m_pHeaderBar->width(),
                 m_pHeaderBar->height(), text);
    m_pTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Searches the bound tiles only, so null is the normal answer for a game on another page, and
// callers have to expect it.
GameListItem* GameListView::FindListItem(const QString& sGameID) const {
    for (GameListItem* tile : m_ListItems) {
        const GameItem* item = tile->GetGameItem();
        if (item && item->GameID == sGameID) return tile;
    }
    return nullptr;
}

void GameListView::SetLIPBounds(const QString& sGameID, int iMax, int iMin) {
    if (GameListItem* tile = FindListItem(sGameID)) {
        // The maximum comes first in this method's parameters, but SetBounds takes the minimum
        // first.
        tile->SetBounds(iMin, iMax);
        return;
    }
    qDebug().noquote() << "GameListView::SetLIPBounds , can't find GameListItem, save iMax to GameItem.";
    // Without a tile only the maximum is kept, for ShowPage to apply; the minimum is dropped.
    m_SavedMax.insert(sGameID, iMax);
}

void GameListView::SetItemProgress(const QString& sGameID, int value) {
    if (GameListItem* tile = FindListItem(sGameID)) {
        // The flag has to be on first, because SetProgress moves the bar only while progress is
        // shown.
        tile->ShowProgress(true);
        tile->SetProgress(value);
    }
}

void GameListView::SetItemMessage(const QString& sGameID, const QString& text) {
    if (GameListItem* tile = FindListItem(sGameID)) tile->SetMessage(text);
}

void GameListView::ResetItem(const QString& sGameID) {
    if (GameListItem* tile = FindListItem(sGameID)) tile->ShowFailure();
}

// Overwrites the copy behind a visible tile and returns false for null or for a game not on the
// page. The tile keeps its pointer but is not redrawn here.
bool GameListView::SetItemGameItem(GameItem* item) {
    if (!item) return false;
    GameListItem* tile = FindListItem(item->GameID);
    if (!tile) return false;
    GameItem* own = tile->GetGameItem();
    // The maximum belongs to the download shown here, so it is carried over the assignment; the
    // incoming item may hold another value.
    const int progressMax = own->ProgressMax;
    *own = *item;
    own->ProgressMax = progressMax;
    return true;
}

void GameListView::SetItemDownloadStatus(const QString& sGameID, int status) {
    if (GameListItem* tile = FindListItem(sGameID)) {
        tile->GetGameItem()->DownloadStatus = status;
        // Refresh asks IsDownloading again, so the status must be stored before the call.
        tile->Refresh();
    }
}

void GameListView::SetItemPicturesFailed(const QString& sGameID) {
    // Copies on other pages are marked as well, so the failure is known when their page is opened.
    for (GameItem& item : m_GameItems)
        if (item.GameID == sGameID) item.m_PicPackageFailed = true;
    // Each tile showing the game is laid out again on its copy.
    for (GameListItem* tile : m_ListItems) {
        GameItem* item = tile->GetGameItem();
        // SetGameItem and not Refresh, because only a layout enables the buttons that were waiting
        // for the pictures.
        if (item && item->GameID == sGameID) tile->SetGameItem(item);
    }
}

void GameListView::DoItemEvent(int eType, GameItem& giItem) { emit onItemEvent(eType, giItem); }

void GameListView::DoScrollBarValueChanged(int value) { ShowPage(value); }

// The entry for all genres and a null item both go out as an empty string, so receivers need not
// know the translated word.
void GameListView::On_CategoryChanged(QListWidgetItem* item) {
    QString text = item ? item->text() : QString();
    if (text == tr("All")) text.clear();
    emit CategoryChanged(text);
}

// GameListView: the paged grid of game tiles on the home page: a header
// bar with a title and a genre drop-down, one page of GameListItem tiles
// (home look: 8 a page in 4 columns; My Games look: 4 wider ones in 2
// columns) and a vertical scroll bar that pages. It keeps its own copies of
// the games, forwards every tile event unchanged, and lets the home page
// update one game's tile by GameID while its package downloads.
//
// Ownership: tiles point into m_GameItems, the view's own copies, which are
// only replaced after every tile was unbound; nothing of the caller's is
// ever pointed at (SetItemGameItem copies). GUI thread only.
#pragma once

#include <tavi/catalogue/gameitem.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class AppInfo;
class CMBObj;
class GameItemSet;
class GameListItem;
class QLabel;
class QListWidgetItem;
class QScrollBar;

class GameListView : public QWidget {
    Q_OBJECT

public:
    // Looks (SetShowStyle).
    enum ShowStyle : int { Style_Home = 0, Style_MyGames = 1 };
    static constexpr int kHeaderWidth = 883;
    static constexpr int kHeaderHeight = 42;
    static constexpr int kTilesTop = 50;
    static constexpr int kTileGap = 10;

    // No tiles until the first SetShowStyle; current and last page -1.
    // info: the configuration the tiles read the games' folders from.
    explicit GameListView(const AppInfo& info, QWidget* parent = nullptr);
    ~GameListView() override;

    // Chooses the look and lays the tiles out (all of them unbound).
    void SetShowStyle(int style);
    int GetShowStyle() const { return m_ShowStyle; }
    // Replaces the games with copies of items and shows page 0; without a
    // look it only empties the list.
    void SetGameItems(const QList<GameItem>& items);
    // Binds the tiles to a page; a page outside 0 to the last one only sets
    // the current page to 0.
    void ShowPage(int page);
    void RefreshPage();
    int GetCurrentPage() const { return m_CurrentPage; }
    int GetLastPage() const { return m_LastPage; }
    int GetItemsPerPage() const { return m_ItemsPerPage; }
    int GetColumns() const { return m_Columns; }

    // The genres of the catalogue in ascending order, after "All".
    void SetCategories(const GameItemSet& set);
    // The drop-down's text: the translated "All" when every genre is chosen.
    QString GetCategory() const;
    void ResetCategory();
    void ShowCategory(bool shown);
    // The header bar's picture: a full path.
    void SetBackground(const QString& picturePath);
    void SetTitle(const QString& text);

    // Per-game tile updates of a package download. The tile of a game is the
    // first one, in tile order, bound to an item with that GameID.

    // The progress range of the game's tile; without a tile, iMax is kept
    // for when the game's page shows.
    void SetLIPBounds(const QString& sGameID, int iMax, int iMin);
    void SetItemProgress(const QString& sGameID, int value);
    void SetItemMessage(const QString& sGameID, const QString& text);
    // The red failure bar.
    void ResetItem(const QString& sGameID);
    // The view's copy shown by the tile of item's GameID takes item's data
    // (no redraw; the tile's progress maximum stays); false when no tile
    // shows that game.
    bool SetItemGameItem(GameItem* item);
    // The tile's bound item takes status, then the tile is refreshed.
    void SetItemDownloadStatus(const QString& sGameID, int status);
    // The game's picture package could not be had (the catalogue's
    // DataChanged 3): every copy of the game is marked, and the tiles that
    // show it are laid out again.
    void SetItemPicturesFailed(const QString& sGameID);

    // The tile bound to sGameID, or null.
    GameListItem* FindListItem(const QString& sGameID) const;
    // The tiles, the copies and the kept maxima, for tests and pictures.
    const QList<GameListItem*>& ListItems() const { return m_ListItems; }
    const std::vector<GameItem>& GameItems() const { return m_GameItems; }
    const QMap<QString, int>& SavedMax() const { return m_SavedMax; }
    CMBObj* CategoryBox() const { return m_pCategory; }
    QScrollBar* ScrollBar() const { return m_pScrollBar; }
    QLabel* BackgroundLabel() const { return m_pBackground; }
    QLabel* HeaderBar() const { return m_pHeaderBar; }
    QLabel* TitleLabel() const { return m_pTitleLabel; }

signals:
    void onItemEvent(int eType, GameItem& giItem);
    // The genre chosen; empty for all genres.
    void CategoryChanged(QString text);

public slots:
    void DoItemEvent(int eType, GameItem& giItem);
    void DoScrollBarValueChanged(int value);
    void On_CategoryChanged(QListWidgetItem* item);

private:
    const AppInfo& m_Info;
    // Declared first: the tiles point into it and go before it.
    std::vector<GameItem> m_GameItems;
    QMap<QString, int> m_SavedMax;
    QList<GameListItem*> m_ListItems;
    int m_ShowStyle = Style_Home;
    int m_CurrentPage = -1;
    int m_LastPage = -1;
    int m_ItemsPerPage = 0;
    int m_Columns = 2;

    QLabel* m_pBackground = nullptr;
    QScrollBar* m_pScrollBar = nullptr;
    QLabel* m_pHeaderBar = nullptr;
    QLabel* m_pTitleLabel = nullptr;
    CMBObj* m_pCategory = nullptr;
};

/*
 * Decides what the home page's game list shows and when the detail panel takes its place. A menu
 * code goes through MenuEvent, which picks a catalogue query by code and page, fills the list view
 * and asks for the pictures; page switches, catalogue changes and the way back from a game replay
 * the remembered code through it. Home and My Games keep separate last codes. Playing, buying and
 * downloading leave as signals. The page must be set before a menu is replayed, since both the
 * query and the remembered code depend on it.
 */
#include <tavi/shell/homenavigator.h>

#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/windowcodes.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QtDebug>

namespace tavi::shell {

namespace {

// The texts are the home page's: they keep its translations.
QString HomeText(const char* text) { return QCoreApplication::translate("TabHome", text); }

// One row of the menu table: the list kind, the selection on the Home page
// and on the My Games page, and the list title key (null: unchanged).
struct MenuRow {
    int code;
    // Becomes m_iListKind. Kind 6 is tested by ShowList, and 0 is taken by the genre list in
    // MenuEvent, so a new row needs a number of its own.
    int listKind;
    void (GameItemSet::*home)(QList<GameItem>&);
    void (GameItemSet::*myGames)(QList<GameItem>&);
    const char* title;
};

// The genre code (Menu_Category) is handled apart: its selections take the genre.
const MenuRow kMenuRows[] = {
    {TabHomeMenu::Menu_MyFavory, 5, &GameItemSet::GetMostPlayedMyGames, &GameItemSet::GetMostPlayedMyGames,
     nullptr},
    {TabHomeMenu::Menu_NewGames, 2, &GameItemSet::GetTestGames, &GameItemSet::GetRecentlyUpdatedMyGames,
     QT_TRANSLATE_NOOP("TabHome", "NewGames Title Bar")},
    {TabHomeMenu::Menu_TopGames, 4, &GameItemSet::GetTopRatedGames, &GameItemSet::GetMyGamesByStar,
     QT_TRANSLATE_NOOP("TabHome", "TopGames Title Bar")},
    {TabHomeMenu::Menu_A2Z, 1, &GameItemSet::GetAllGames, &GameItemSet::GetMyGames,
     QT_TRANSLATE_NOOP("TabHome", "A2Z Title Bar")},
    {TabHomeMenu::Menu_NewAdd, 3, &GameItemSet::GetRecentlyAddedMyGames,
     &GameItemSet::GetRecentlyAddedMyGames, QT_TRANSLATE_NOOP("TabHome", "NewAdd Title Bar")},
    {TabHomeMenu::Menu_Tools, 6, &GameItemSet::GetToolGames, &GameItemSet::GetToolGames,
     QT_TRANSLATE_NOOP("TabHome", "Tool Title Bar")},
    {TabHomeMenu::Menu_TaviGames, 7, &GameItemSet::GetPlayType1Games, &GameItemSet::GetMyPlayType1Games,
     QT_TRANSLATE_NOOP("TabHome", "TaviGames Title Bar")},
    {TabHomeMenu::Menu_WebGames, 8, &GameItemSet::GetPlayType2Games, &GameItemSet::GetMyPlayType2Games,
     QT_TRANSLATE_NOOP("TabHome", "WebGames Title Bar")},
    {TabHomeMenu::Menu_SupportGames, 9, &GameItemSet::GetPlayType3Games, &GameItemSet::GetMyPlayType3Games,
     QT_TRANSLATE_NOOP("TabHome", "SupportGames Title Bar")},
};

}  // namespace

// The language function, the download page and the message box may be missing: the methods test
// them before use. The other parts are used without a test and must outlive the navigator.
HomeNavigator::HomeNavigator(Context context, QObject* parent)
    : QObject(parent),
      m_ItemSet(context.catalogue),
      m_Info(context.info),
      m_Proxy(context.proxy),
      m_Menu(context.menu),
      m_List(context.list),
      m_Detail(context.detail),
      m_Back(context.back),
      m_Home(context.home),
      m_Busy(context.busy),
      m_Language(std::move(context.language)),
      m_Covers(std::move(context.covers)),
      m_pDownloads(context.downloads),
      m_pBox(context.box) {}

// Two slots: My Games has 1, and whatever other page is current shares 0 with Home.
int HomeNavigator::LastMenuIndex(int iPage) { return iPage == HP_MY_GAMES ? 1 : 0; }

// False means the list was already filled here by a menu event. True means that just the frame
// (style, title, picture, menu bar) was set: the items and m_iPage are untouched, and RestoreList
// or a menu event has to follow for them.
bool HomeNavigator::ShowList(int iPage) {
    const bool home = iPage == HP_HOME;
    m_List.SetShowStyle(home ? GameListView::Style_Home : GameListView::Style_MyGames);
    // Kind 6 comes from the Tools row alone. The replayed favourites set it to 5, so the next call
    // for My Games takes the normal way below.
    if (!home && m_iListKind == 6) {
        // The Tools list is shown: My Games opens on the most played games
        // and keeps the previous page's title text (the title bar names My
        // Games all the same). The list comes back whichever page was up
        // (the account and download pages hid it as well).
        m_iPage = HP_MY_GAMES;
        m_Menu.SetMenuMode(TabHomeMenu::Mode_MyGames);
        // Needs m_iPage set above: the code then lands in the My Games slot and not in Home's.
        MenuEvent(TabHomeMenu::Menu_MyFavory);
        m_Menu.HideArrows();
        ShowListWidgets();
        return false;
    }
    ShowListWidgets();
    m_sTabTitle = home ? HomeText(QT_TRANSLATE_NOOP("TabHome", "Home"))
                       : HomeText(QT_TRANSLATE_NOOP("TabHome", "My Game"));
    m_sBarPicture = home ? QStringLiteral("home_m_bar.png") : QStringLiteral("mygame_m_bar.png");
    m_List.SetBackground(GetGameImagePath(m_sBarPicture));
    m_Menu.SetMenuMode(home ? TabHomeMenu::Mode_Home : TabHomeMenu::Mode_MyGames);
    if (home)
        m_Menu.SetArrows(true);
    else
        m_Menu.HideArrows();
    return true;
}

// Runs the query again instead of keeping the old items, so a replay also picks up what changed in
// the catalogue meanwhile.
void HomeNavigator::ShowLastMenu() { MenuEvent(m_iLastMenu[LastMenuIndex(m_iPage)]); }

// The list with its menu bar and the detail panel exclude each other; OpenDetail does the reverse.
void HomeNavigator::ShowListWidgets() {
    m_Menu.show();
    m_List.show();
    m_Detail.hide();
}

void HomeNavigator::RestoreList(int iPage) {
    m_iPage = iPage;
    // Used up by the next MenuEvent, which then turns to the list page that OpenDetail noted in
    // m_iListPage.
    m_bRestorePage = true;
    ShowLastMenu();
}

void HomeNavigator::MenuEvent(int iCode) {
    // New add on Home is shown but not remembered. With 4 (top games) in Home's slot, code 6 fills
    // the list with the recently added games, and the next replay still brings 4 back.
    if (!(iCode == TabHomeMenu::Menu_NewAdd && m_iPage == HP_HOME))
        m_iLastMenu[LastMenuIndex(m_iPage)] = iCode;
    QList<GameItem> items;
    const bool myGames = m_iPage == HP_MY_GAMES;
    // Undoes what an earlier genre list left behind: its selector and its own title picture. The
    // genre branch below sets both again.
    m_List.ShowCategory(false);
    m_List.SetBackground(GetGameImagePath(m_sBarPicture));
    if (iCode == TabHomeMenu::Menu_Category) {
        m_iListKind = 0;
        QString type = m_List.GetCategory();
        // The view shows its own translation of "All" for every genre.
        if (type == GameListView::tr("All") || type == HomeText(QT_TRANSLATE_NOOP("TabHome", "All")))
            type.clear();
        if (myGames)
            m_ItemSet.GetMyGamesByType(items, type);
        else
            m_ItemSet.GetGamesByType(items, type);
        m_List.SetTitle(HomeText(QT_TRANSLATE_NOOP("TabHome", "Category Title Bar")));
        m_List.SetBackground(GetGameImagePath(QStringLiteral("titleBar_home_m.png")));
        m_List.ShowCategory(true);
    } else {
        // Stays null for a code without a row. The list kind and title then keep their values,
        // while the view is still given the empty item list.
        const MenuRow* row = nullptr;
        for (const MenuRow& r : kMenuRows)
            if (r.code == iCode) row = &r;
        if (row) {
            m_iListKind = row->listKind;
            (m_ItemSet.*(myGames ? row->myGames : row->home))(items);
            if (row->title) m_List.SetTitle(HomeText(row->title));
        } else {
            qDebug("TabHome::On_MenuEvent , unknown menu code %d: an empty list", iCode);
        }
    }
    m_List.SetGameItems(items);
    // Has to follow SetGameItems, as the page number refers to the new items. The request is
    // cleared afterwards, so an ordinary menu click does not jump to an old page.
    if (m_bRestorePage) m_List.ShowPage(m_iListPage);
    m_bRestorePage = false;
    m_ItemSet.DownloadPictures(items);
    m_Back.setFocus();
}

void HomeNavigator::LastPage() {
    // While one of the covering pages is up, Back must not change the list beneath it. isVisibleTo
    // leaves the home page's own visibility out, so the answer also holds while the home page is
    // hidden; a deleted page reads as null and is skipped.
    for (const QPointer<QWidget>& page : m_Covers)
        if (page && page->isVisibleTo(&m_Home)) return;
    m_bRestorePage = true;
    ShowLastMenu();
    ShowListWidgets();
    m_Back.setEnabled(false);
}

// Failures return early. The other notices go on to the list: an empty game ID stands for the
// whole catalogue and refills it, a given ID just refreshes the shown page and informs the
// download page.
void HomeNavigator::DataChanged(int nType, const QString& sGameID) {
    if (nType == GameItemSet::Data_Updating) {
        emit ShowStatus(HomeText(QT_TRANSLATE_NOOP("TabHome", "Updating Game List....")));
    } else if (nType == GameItemSet::Data_HomeListMerged) {
        m_iServerFailures = 0;
        emit ShowStatus(HomeText(QT_TRANSLATE_NOOP("TabHome", "Game List has updated from server.")));
    } else if (nType == GameItemSet::Data_PicturesUnpacked) {
        m_iServerFailures = 0;
        QString text = HomeText(QT_TRANSLATE_NOOP("TabHome", "\"[%GameName%]\" updated."));
        // The placeholder includes its square brackets: a game named Chess gives "Chess" updated,
        // with the quotes.
        if (const GameItem* item = m_ItemSet.GetGameItem(sGameID))
            text.replace(QStringLiteral("[%GameName%]"), item->GameName);
        emit ShowStatus(text);
    } else if (nType == GameItemSet::Data_PicturesFailed) {
        // A game whose picture package could not be had: its tile stops
        // waiting for the picture and opens the game. Nothing else changed.
        m_List.SetItemPicturesFailed(sGameID);
        return;
    } else if (nType == GameItemSet::Data_DownloadFailed) {
        ++m_iServerFailures;
        const QString text = HomeText(QT_TRANSLATE_NOOP("TabHome", "Can not connect to server."));
        if (m_bFirstServerFailure) {
            // Cleared before the box opens, so a failure that arrives while the box is up cannot
            // open a second one. It is cleared even when no box is due, which limits the box to
            // the first failure.
            m_bFirstServerFailure = false;
            if (m_ItemSet.GameItems.empty() && m_pBox) {
                const tavi::ui::BusyState::Scope busy(m_Busy);
                m_pBox->ShowMsg(tavi::ui::MsgBoxRequest(
                    HomeText(QT_TRANSLATE_NOOP("TabHome", "Internet is required to run this program.")),
                    MBS_WARNING | MBS_OK));
            }
        }
        // The text appears from the sixth failure on; a merged list or an unpacked picture package
        // sets the count back to 0.
        if (m_iServerFailures > 5) emit ShowStatus(text);
        return;
    } else {
        emit RepeatStatus();
    }
    if (sGameID.isEmpty()) {
        m_List.SetCategories(m_ItemSet);
        if (m_iPage == HP_HOME || m_iPage == HP_MY_GAMES) ShowLastMenu();
    } else {
        if (m_iPage == HP_HOME || m_iPage == HP_MY_GAMES) m_List.RefreshPage();
        if (m_pDownloads) m_pDownloads->On_ItemDownloaded(sGameID);
    }
}

// Adding leaves the selection alone and a refresh is enough. Removing can take the game out of the
// list on show, so the query runs again.
void HomeNavigator::ListViewEvent(int eType, GameItem& item) {
    switch (eType) {
    case GameListItem::Event_AddMyGame:
        m_ItemSet.AddMyGame(item.GameID);
        m_List.RefreshPage();
        break;
    case GameListItem::Event_RemoveMyGame:
        m_ItemSet.RemoveMyGame(item.GameID);
        ShowLastMenu();
        break;
    case GameListItem::Event_OpenDetail:
    case GameListItem::Event_Detail: OpenDetail(item); break;
    default: break;
    }
}

void HomeNavigator::OpenDetail(const GameItem& item) {
    // Noted before the list is hidden; LastPage returns to this list page.
    m_iListPage = m_List.GetCurrentPage();
    // The game is looked up again by its ID, and one that has left the catalogue opens nothing.
    GameItem* entry = m_ItemSet.GetGameItem(item.GameID);
    if (!entry) return;
    m_Proxy.StartChange2PTo1P(false);
    // The panel works on a copy: the game's state has one writer.
    GameItem shown = *entry;
    m_Detail.SetGameItem(shown, m_Language ? m_Language() : QString());
    m_Menu.hide();
    m_List.hide();
    m_Info.SetCurUserStatus(entry->GameID + QStringLiteral("a"));
    m_Detail.show();
    m_Back.setEnabled(true);
}

void HomeNavigator::DetailAction(Detail action, GameItem& item) {
    switch (action) {
    case DT_Add: AddToMyGames(item); break;
    case DT_Play: emit PlayAsked(item); break;
    case DT_Buy: emit BuyAsked(item); break;
    case DT_Save_DN_Status: emit DownloadAsked(item); break;
    default: break;
    }
}

void HomeNavigator::AddToMyGames(GameItem& item) {
    // Set first, so that menu events raised by the tab change or by the New add selection count
    // for My Games. On Home the code would not be remembered.
    m_iPage = HP_MY_GAMES;
    m_ItemSet.AddMyGame(item.GameID);
    m_List.RefreshPage();
    emit TabEvent(EEUI_MY_GAMES);
    m_Menu.SelectNewAdd();
}

}  // namespace tavi::shell

// HomeNavigator: where the user is on the home page's game lists. It keeps
// which list page shows (Home or My Games), the menu code last chosen on
// each, the list kind and list page to come back to, and the title and bar
// picture of the list; it fills the game list for a menu code from the
// catalogue, switches between the list and a game's detail panel, adds and
// removes My Games, follows the catalogue's change notices, and hands a
// detail panel's play, buy and download actions on by signal.
//
// The home page owns it and hands it the widgets it drives; the rest of the
// page (its status line, its tabs, the launcher, the account actions, the
// download side) it asks for by signal. Texts keep the home page's
// translation context, log lines the home page's names. GUI thread only.
#pragma once

#include <tavi/catalogue/gamedetail.h>
#include <tavi/ui/busystate.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class AppInfo;
class DownloadManager;
class GameItemSet;
class GameListView;
class QPushButton;
class TAVIMsgBox;
class TabHomeMenu;
class iPhoneProxy;

namespace tavi::shell {

class HomeNavigator : public QObject {
    Q_OBJECT

public:
    // What it works on, all outliving it: the catalogue the lists come
    // from; the menu bar, the game list, the detail panel and the back
    // button it shows and hides; covers: the pages over the list (while one
    // shows, the back button does nothing; null entries are skipped) seen
    // from home, the page they sit on; downloads: the download page told of
    // a game's new package (may be null); box and busy: the message box of
    // the no-internet warning and the page's busy state while it is up;
    // language: the page's language code, for the detail panel.
    struct Context {
        GameItemSet& catalogue;
        AppInfo& info;
        iPhoneProxy& proxy;
        TabHomeMenu& menu;
        GameListView& list;
        GameDetail& detail;
        QPushButton& back;
        QWidget& home;
        tavi::ui::BusyState& busy;
        std::function<QString()> language;
        QList<QPointer<QWidget>> covers;
        DownloadManager* downloads = nullptr;
        TAVIMsgBox* box = nullptr;
    };

    explicit HomeNavigator(Context context, QObject* parent = nullptr);
    HomeNavigator(const HomeNavigator&) = delete;
    HomeNavigator& operator=(const HomeNavigator&) = delete;

    // The list page (HP_HOME or HP_MY_GAMES) comes up: the list's style,
    // title and bar picture, the menu mode and arrows. False when My Games
    // keeps the Tools list's look instead (the page shows nothing more).
    bool ShowList(int iPage);
    // After the list page shows: its last menu code fills the list again at
    // the list page it was left on.
    void RestoreList(int iPage);
    // A menu code (TabHomeMenu::MenuCode): the list shows its selection.
    void MenuEvent(int iCode);
    // The back button: from the detail panel to the list page it came from.
    void LastPage();
    // The catalogue's change notices (GameItemSet::DataChanged).
    void DataChanged(int nType, const QString& sGameID);
    // The game list's tile events (GameListItem's event codes).
    void ListViewEvent(int eType, GameItem& item);
    // The detail panel's actions: adding to My Games here, the others
    // handed on by signal.
    void DetailAction(Detail action, GameItem& item);

    // The list page last shown (HP_HOME or HP_MY_GAMES) and the state the
    // page reports from it.
    int Page() const { return m_iPage; }
    int LastMenu(int iPage) const { return m_iLastMenu[LastMenuIndex(iPage)]; }
    int ListKind() const { return m_iListKind; }
    QString TabTitle() const { return m_sTabTitle; }
    QString BarPicture() const { return m_sBarPicture; }
    int ServerFailures() const { return m_iServerFailures; }

signals:
    // The page's status line shows text; RepeatStatus shows its current
    // text again.
    void ShowStatus(const QString& text);
    void RepeatStatus();
    // A tab change of the main window (a TabEventCode).
    void TabEvent(int iCode);
    // The detail panel's play, buy and download actions.
    void PlayAsked(GameItem& item);
    void BuyAsked(GameItem& item);
    void DownloadAsked(GameItem& item);

private:
    // Index of m_iLastMenu for list page iPage (My Games: 1, else 0).
    static int LastMenuIndex(int iPage);
    // The list of the menu last chosen on the page shown.
    void ShowLastMenu();
    // The menu and the list in view, the detail panel hidden.
    void ShowListWidgets();
    void AddToMyGames(GameItem& item);
    void OpenDetail(const GameItem& item);

    GameItemSet& m_ItemSet;
    AppInfo& m_Info;
    iPhoneProxy& m_Proxy;
    TabHomeMenu& m_Menu;
    GameListView& m_List;
    GameDetail& m_Detail;
    QPushButton& m_Back;
    QWidget& m_Home;
    tavi::ui::BusyState& m_Busy;
    std::function<QString()> m_Language;
    QList<QPointer<QWidget>> m_Covers;
    QPointer<DownloadManager> m_pDownloads;
    QPointer<TAVIMsgBox> m_pBox;

    int m_iPage = 1;
    std::array<int, 2> m_iLastMenu{8, 8};
    int m_iListKind = 0;
    int m_iListPage = 0;
    bool m_bRestorePage = false;
    QString m_sBarPicture = QStringLiteral("home_m_bar.png");
    QString m_sTabTitle;
    bool m_bFirstServerFailure = true;
    int m_iServerFailures = 0;
};

}  // namespace tavi::shell

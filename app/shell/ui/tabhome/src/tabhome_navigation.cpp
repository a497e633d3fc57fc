// The home page's navigation: which page shows, which selection of games
// the list shows for a menu code, the back button, and the catalogue's
// change notices.
#include <tavi/shell/tabhome.h>

#include <tavi/account/accountsetting.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/phone/iphonehelp.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>

#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QtDebug>

namespace {

// One row of the menu table: the list kind, the selection on the Home page
// and on the My Games page, and the list title key (null: unchanged).
struct MenuRow {
    int code;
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

void SetTitlePicture(QLabel* title, const QString& name) {
    const QString path = GetGameImagePath(name);
    title->setStyleSheet(QStringLiteral("QLabel{ border-image: url(") + path + QStringLiteral(")}"));
    const QSize size = QImageReader(path).size();
    if (size.isValid()) title->resize(size);
}

// The title bar names the page shown, whichever tab asked for it.
QString TitlePictureOf(int page) {
    switch (page) {
    case HP_HOME: return QStringLiteral("titleBarTxt_upper_home.png");
    case HP_MY_GAMES: return QStringLiteral("titleBarTxt_upper_myGames.png");
    case HP_PHONE: return QStringLiteral("titleBarTxt_upper_setting.png");
    case HP_ACCOUNT: return QStringLiteral("titleBarTxt_upper_account.png");
    case HP_DOWNLOADS: return QStringLiteral("titleBarTxt_upper_download.png");
    case HP_HELP: return QStringLiteral("titleBarTxt_upper_help.png");
    default: return QString();
    }
}

}  // namespace

void TabHome::ShowPage(int iPage) {
    AppInfo* info = &m_Info;
    m_iShownPage = iPage;
    m_pMenu->SetArrows(false);
    if (const QString title = TitlePictureOf(iPage); !title.isEmpty()) SetTitlePicture(m_pTitle, title);
    switch (iPage) {
    case HP_HOME:
    case HP_MY_GAMES: {
        const bool home = iPage == HP_HOME;
        m_pReload->hide();
        m_pBack->show();
        m_pBack->setEnabled(false);
        info->SetCurUserStatus(home ? QStringLiteral("1") : QStringLiteral("2"));
        m_pAccount->hide();
        if (m_pDownloadPage) m_pDownloadPage->hide();
        m_pHelp->hide();
        m_pListView->SetShowStyle(home ? GameListView::Style_Home : GameListView::Style_MyGames);
        if (!home && m_iListKind == 6) {
            // The Tools list is shown: My Games opens on the most played
            // games and keeps the previous page's title text (the title bar
            // names My Games all the same). The list comes back whichever
            // page was up (the account and download pages hid it as well).
            m_iPage = HP_MY_GAMES;
            m_pMenu->SetMenuMode(TabHomeMenu::Mode_MyGames);
            On_MenuEvent(2);
            m_pMenu->HideArrows();
            m_pMenu->show();
            m_pListView->show();
            m_pDetail->hide();
            m_pSetting->hide();
            return;
        }
        m_pMenu->show();
        m_pListView->show();
        m_pDetail->hide();
        m_pSetting->hide();
        m_sTabTitle = home ? tr("Home") : tr("My Game");
        m_sBarPicture = home ? QStringLiteral("home_m_bar.png") : QStringLiteral("mygame_m_bar.png");
        m_pListView->SetBackground(GetGameImagePath(m_sBarPicture));
        m_pMenu->SetMenuMode(home ? TabHomeMenu::Mode_Home : TabHomeMenu::Mode_MyGames);
        if (home)
            m_pMenu->SetArrows(true);
        else
            m_pMenu->HideArrows();
        break;
    }
    case HP_PHONE:
        m_pReload->hide();
        m_pBack->hide();
        info->SetCurUserStatus(QStringLiteral("3"));
        for (QWidget* w : {static_cast<QWidget*>(m_pAccount), static_cast<QWidget*>(m_pDownloadPage),
                           static_cast<QWidget*>(m_pHelp), static_cast<QWidget*>(m_pMenu),
                           static_cast<QWidget*>(m_pListView), static_cast<QWidget*>(m_pDetail)})
            if (w) w->hide();
        m_pSetting->show();
        m_pSetting->repaint();
        m_pSetting->refreshItems(1);  // the argument is unused
        m_pSetting->update();
        break;
    case HP_ACCOUNT:
        m_pReload->show();
        m_pBack->hide();
        info->SetCurUserStatus(QStringLiteral("4"));
        for (QWidget* w : {static_cast<QWidget*>(m_pMenu), static_cast<QWidget*>(m_pListView),
                           static_cast<QWidget*>(m_pDetail), static_cast<QWidget*>(m_pSetting),
                           static_cast<QWidget*>(m_pDownloadPage), static_cast<QWidget*>(m_pHelp)})
            if (w) w->hide();
        if (info->m_CurUserID.isEmpty()) {
            m_pAccount->SetLoginInfo(QString(), QString());
            OnPurchaseDlgEvent(1, QString(), QString());  // the store window's "log in again"
        }
        m_pAccount->show();
        m_pStatusLine->setEnabled(true);
        break;
    case HP_DOWNLOADS:
        m_pReload->hide();
        m_pBack->hide();
        info->SetCurUserStatus(QStringLiteral("5"));
        for (QWidget* w : {static_cast<QWidget*>(m_pMenu), static_cast<QWidget*>(m_pListView),
                           static_cast<QWidget*>(m_pDetail), static_cast<QWidget*>(m_pSetting)})
            if (w) w->hide();
        if (m_pDownloadPage) m_pDownloadPage->show();
        m_pAccount->hide();
        m_pHelp->hide();
        break;
    case HP_HELP:
        for (QWidget* w : {static_cast<QWidget*>(m_pReload), static_cast<QWidget*>(m_pBack),
                           static_cast<QWidget*>(m_pMenu), static_cast<QWidget*>(m_pListView),
                           static_cast<QWidget*>(m_pDetail), static_cast<QWidget*>(m_pAccount),
                           static_cast<QWidget*>(m_pDownloadPage), static_cast<QWidget*>(m_pSetting)})
            if (w) w->hide();
        m_pHelp->show();
        m_pHelp->repaint();
        m_pHelp->update();
        break;
    default: qDebug("TabHome::ShowPage , unknown page %d", iPage); break;
    }
    show();
    if (iPage == HP_HOME || iPage == HP_MY_GAMES) {
        m_iPage = iPage;
        m_bRestorePage = true;
        On_MenuEvent(m_iLastMenu[LastMenuIndex(iPage)]);
    }
}

void TabHome::ShowToolsList() {
    m_pMenu->ShowSecondPage();
    On_MenuEvent(TabHomeMenu::Menu_Tools);
}

void TabHome::On_MenuEvent(int iCode) {
    if (!(iCode == TabHomeMenu::Menu_NewAdd && m_iPage == HP_HOME))
        m_iLastMenu[LastMenuIndex(m_iPage)] = iCode;
    QList<GameItem> items;
    const bool myGames = m_iPage == HP_MY_GAMES;
    m_pListView->ShowCategory(false);
    m_pListView->SetBackground(GetGameImagePath(m_sBarPicture));
    if (iCode == TabHomeMenu::Menu_Category) {
        m_iListKind = 0;
        QString type = m_pListView->GetCategory();
        // The view shows its own translation of "All" for every genre.
        if (type == GameListView::tr("All") || type == tr("All")) type.clear();
        if (myGames)
            m_ItemSet.GetMyGamesByType(items, type);
        else
            m_ItemSet.GetGamesByType(items, type);
        m_pListView->SetTitle(tr("Category Title Bar"));
        m_pListView->SetBackground(GetGameImagePath(QStringLiteral("titleBar_home_m.png")));
        m_pListView->ShowCategory(true);
    } else {
        const MenuRow* row = nullptr;
        for (const MenuRow& r : kMenuRows)
            if (r.code == iCode) row = &r;
        if (row) {
            m_iListKind = row->listKind;
            (m_ItemSet.*(myGames ? row->myGames : row->home))(items);
            if (row->title) m_pListView->SetTitle(tr(row->title));
        } else {
            qDebug("TabHome::On_MenuEvent , unknown menu code %d: an empty list", iCode);
        }
    }
    m_pListView->SetGameItems(items);
    if (m_bRestorePage) m_pListView->ShowPage(m_iListPage);
    m_bRestorePage = false;
    m_ItemSet.DownloadPictures(items);
    m_pBack->setFocus();
}

void TabHome::On_CategoryChanged(QString /*sText*/) { On_MenuEvent(TabHomeMenu::Menu_Category); }

void TabHome::On_LastPage() {
    for (QWidget* page : {static_cast<QWidget*>(m_pSetting), static_cast<QWidget*>(m_pAccount),
                          static_cast<QWidget*>(m_pDownloadPage), static_cast<QWidget*>(m_pHelp)})
        if (page && page->isVisibleTo(this)) return;
    m_bRestorePage = true;
    On_MenuEvent(m_iLastMenu[LastMenuIndex(m_iPage)]);
    m_pMenu->show();
    m_pListView->show();
    m_pDetail->hide();
    m_pBack->setEnabled(false);
}

void TabHome::On_DataChanged(int nType, QString sGameID) {
    if (nType == GameItemSet::Data_Updating) {
        SetStatusText(tr("Updating Game List...."));
    } else if (nType == GameItemSet::Data_HomeListMerged) {
        m_iServerFailures = 0;
        SetStatusText(tr("Game List has updated from server."));
    } else if (nType == GameItemSet::Data_PicturesUnpacked) {
        m_iServerFailures = 0;
        QString text = tr("\"[%GameName%]\" updated.");
        if (const GameItem* item = m_ItemSet.GetGameItem(sGameID))
            text.replace(QStringLiteral("[%GameName%]"), item->GameName);
        SetStatusText(text);
    } else if (nType == GameItemSet::Data_PicturesFailed) {
        // A game whose picture package could not be had: its tile stops
        // waiting for the picture and opens the game. Nothing else changed.
        m_pListView->SetItemPicturesFailed(sGameID);
        return;
    } else if (nType == GameItemSet::Data_DownloadFailed) {
        ++m_iServerFailures;
        const QString text = tr("Can not connect to server.");
        if (m_bFirstServerFailure) {
            m_bFirstServerFailure = false;
            if (m_ItemSet.GameItems.empty() && m_pMsgBox) {
                const tavi::ui::BusyState::Scope busy(m_bBusy);
                m_pMsgBox->ShowMsg(tavi::ui::MsgBoxRequest(tr("Internet is required to run this program."),
                                                           MBS_WARNING | MBS_OK));
            }
        }
        if (m_iServerFailures > 5) SetStatusText(text);
        return;
    } else {
        SetStatusText(m_sStatusText);
    }
    if (sGameID.isEmpty()) {
        m_pListView->SetCategories(m_ItemSet);
        if (m_iPage == HP_HOME || m_iPage == HP_MY_GAMES) On_MenuEvent(m_iLastMenu[LastMenuIndex(m_iPage)]);
    } else {
        if (m_iPage == HP_HOME || m_iPage == HP_MY_GAMES) m_pListView->RefreshPage();
        if (m_pDownloadPage) m_pDownloadPage->On_ItemDownloaded(sGameID);
    }
}

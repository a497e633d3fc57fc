// The home page's navigation: which page shows, and the navigator that
// keeps where the user is on the game lists (the selection a menu code
// shows, the back button, the catalogue's change notices), which the
// navigation slots forward to.
#include <tavi/shell/tabhome.h>

#include <tavi/account/accountactions.h>
#include <tavi/account/accountsetting.h>
#include <tavi/catalogue/downloadcoordinator.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/phone/iphonehelp.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/shell/homenavigator.h>
#include <tavi/shell/tabhomemenu.h>

#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QtDebug>

namespace {

// A border-image is stretched to the label's size, so the label is resized to the picture's own
// size to keep it undistorted. QImageReader gets that size without decoding the whole picture. If
// the file cannot be read the size is invalid and the label keeps its former size.
void SetTitlePicture(QLabel* title, const QString& name) {
    const QString path = GetGameImagePath(name);
    title->setStyleSheet(QStringLiteral("QLabel{ border-image: url(") + path + QStringLiteral(")}"));
    const QSize size = QImageReader(path).size();
    if (size.isValid()) title->resize(size);
}

// The title bar names the page shown, whichever tab asked for it.
QString TitlePictureOf(int page) {
    // An empty name for an unknown page tells ShowPage to leave the title picture alone.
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

// The menu, list view, detail panel, back button and proxy are dereferenced here, so they must
// have been made before. The getters and slots below use m_pNavigator unchecked and need this call
// first.
void TabHome::MakeNavigator() {
    using tavi::shell::HomeNavigator;
    // The language goes in as a function, so each call reads m_sLanguage as it is then; a copy of
    // the string would miss a later change.
    m_pNavigator = std::make_unique<HomeNavigator>(HomeNavigator::Context{
        m_ItemSet,
        m_Info,
        *m_pProxy,
        *m_pMenu,
        *m_pListView,
        *m_pDetail,
        *m_pBack,
        *this,
        m_bBusy,
        [this] { return m_sLanguage; },
        {m_pSetting, m_pAccount, m_pDownloadPage.data(), m_pHelp},
        m_pDownloadPage,
        m_pMsgBox,
    });
    HomeNavigator* navigator = m_pNavigator.get();
    connect(navigator, &HomeNavigator::ShowStatus, this, &TabHome::SetStatusText);
    // Shows the stored status text again. PhoneStatusNotices::NoticeText can replace that text
    // without displaying it, so this may bring up a line the user has not seen yet.
    connect(navigator, &HomeNavigator::RepeatStatus, this, [this] { SetStatusText(m_sStatusText); });
    connect(navigator, &HomeNavigator::TabEvent, this, &TabHome::TabEvent);
    connect(navigator, &HomeNavigator::PlayAsked, this, &TabHome::PlayEntry);
    connect(navigator, &HomeNavigator::BuyAsked, this,
            [this](GameItem& item) { m_pAccountActions->BuyGame(item.GameID); });
    connect(navigator, &HomeNavigator::DownloadAsked, m_pDownloads,
            &tavi::catalogue::DownloadCoordinator::RequestFromPanel);
}

int TabHome::ListPage() const { return m_pNavigator->Page(); }

int TabHome::LastMenu(int listPage) const { return m_pNavigator->LastMenu(listPage); }

int TabHome::ListKind() const { return m_pNavigator->ListKind(); }

QString TabHome::TabTitle() const { return m_pNavigator->TabTitle(); }

QString TabHome::BarPicture() const { return m_pNavigator->BarPicture(); }

int TabHome::ServerFailures() const { return m_pNavigator->ServerFailures(); }

// Each known page hides the widgets of the others and shows its own. The two list pages leave the
// menu, list and detail panel to the navigator, in two steps: ShowList before this widget is shown
// and RestoreList after.
void TabHome::ShowPage(int iPage) {
    AppInfo* info = &m_Info;
    // Stored before the page is checked, so it also holds an unknown number, or a list page that
    // ShowList then refuses.
    m_iShownPage = iPage;
    // Disables both arrows, yet does not hide them both: SetArrows ends by showing the one that
    // fits the menu page in view.
    m_pMenu->SetArrows(false);
    if (const QString title = TitlePictureOf(iPage); !title.isEmpty()) SetTitlePicture(m_pTitle, title);
    switch (iPage) {
    case HP_HOME:
    case HP_MY_GAMES:
        m_pReload->hide();
        m_pBack->show();
        // Disabled before ShowList and RestoreList run, so whatever the navigator then does with
        // the button stands.
        m_pBack->setEnabled(false);
        // These status codes are not the page numbers: HP_ACCOUNT is 5 but reports "4", and
        // HP_DOWNLOADS is 6 but reports "5". The help page sets none, so the code of the page
        // before it remains.
        info->SetCurUserStatus(iPage == HP_HOME ? QStringLiteral("1") : QStringLiteral("2"));
        m_pAccount->hide();
        // The download page may be null and is checked wherever it is used here; the other pages
        // are used without a check.
        if (m_pDownloadPage) m_pDownloadPage->hide();
        m_pHelp->hide();
        m_pSetting->hide();
        // False ends the call here: neither show() nor RestoreList runs.
        if (!m_pNavigator->ShowList(iPage)) return;
        break;
    case HP_PHONE:
        m_pReload->hide();
        m_pBack->hide();
        info->SetCurUserStatus(QStringLiteral("3"));
        // The casts give the braced list one element type. The null check is needed for the
        // download page.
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
        // With nobody logged in, the login fields are emptied and the login request is raised
        // before the page is shown, so no earlier user's details appear on it.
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
    // For 4, say, the title and the pages keep their state, but m_iShownPage is already 4 and
    // show() below still runs.
    default: qDebug("TabHome::ShowPage , unknown page %d", iPage); break;
    }
    show();
    if (iPage == HP_HOME || iPage == HP_MY_GAMES) m_pNavigator->RestoreList(iPage);
}

// Flips the menu first, because the Tools button is on its second page; if that page is already in
// view the flip does nothing. The menu code then goes straight to the navigator, without a
// ClickEvent.
void TabHome::ShowToolsList() {
    m_pMenu->ShowSecondPage();
    On_MenuEvent(TabHomeMenu::Menu_Tools);
}

void TabHome::On_MenuEvent(int iCode) { m_pNavigator->MenuEvent(iCode); }

// The new text is ignored: a changed category counts as a press of the Category button.
void TabHome::On_CategoryChanged(QString /*sText*/) { On_MenuEvent(TabHomeMenu::Menu_Category); }

void TabHome::On_LastPage() { m_pNavigator->LastPage(); }

void TabHome::On_DataChanged(int nType, QString sGameID) { m_pNavigator->DataChanged(nType, sGameID); }

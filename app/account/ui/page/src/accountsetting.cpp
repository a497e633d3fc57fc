/*
 * Switches the page between the login panel and the web view and carries a login through both.
 * On_Login locks the panel and raises AccountLogin; the answer arrives in OnCallback, which opens
 * the account site or brings the panel back with an error text. The view is made late, so
 * LoadInView keeps an address until showEvent can load it. The view's load signals drive the
 * retries and the failure overlay, and its address changes drive the commands. After a log-out
 * m_bSiteForgotten blocks reloads until another address is loaded.
 */
#include <tavi/account/accountsetting.h>

#include <tavi/account/tavipurchasedlg.h>
#include <tavi/account/webaddress.h>
#include <tavi/account/weblogin.h>
#include <tavi/account/webresults.h>
#include <tavi/account/windowaccount.h>
#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/servicepage.h>
#include <tavi/ui/taviwebview.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QWebEngineHistory>
#include <QWebEngineSettings>
#include <QtDebug>

#include <memory>

#include <cstdio>
#include <utility>

namespace {

using namespace tavi::account;

// The account page's panel: the row of buttons at height 390.
LoginPanelLook PageLook() {
    LoginPanelLook look;
    look.panel = QPoint(245, 200);
    look.message = QPoint(265, 330);
    // The box ends at 365 + 25 = 390, just where the row of buttons starts, so BuildLoginPanel
    // adds no padding under its text.
    look.autoLogin = QRect(265, 365, 400, 25);
    look.login = QPoint(449, 390);
    look.newUser = QPoint(317, 390);
    look.partner = QPoint(519, 390);
    look.loginWithPartner = QPoint(387, 390);
    look.newUserWithPartner = QPoint(255, 390);
    return look;
}

QLabel* MovieLabel(QWidget* parent, const QString& picture) {
    auto* label = new QLabel(parent);
    // QLabel::setMovie takes no ownership; the movie is freed because the label is its parent.
    auto* movie = new QMovie(GetGameImagePath(picture), QByteArray(), label);
    label->setMovie(movie);
    movie->start();
    return label;
}

// The markers are looked for anywhere in the lower-cased address, so a new one has to be written
// in lower case here. On_UrlChanged has a branch for each marker and relies on this test to tell
// which addresses need vouching for.
bool IsCommandAddress(const QUrl& url) {
    const QString L = url.toString().toLower();
    for (const char* marker : {"returnlogin=true", "relogin=true", "data=", "reg="})
        if (L.contains(QLatin1String(marker))) return true;
    return false;
}

// Half of the background's size minus half of the widget's, each cut.
QPoint Centred(const QSize& background, const QSize& widget) {
    // Each half is cut before the subtraction: 780 and 701 give 390 - 350 = 40, where halving the
    // difference would give 39. A widget larger than the background gets a negative place.
    return QPoint(background.width() / 2 - widget.width() / 2, background.height() / 2 - widget.height() / 2);
}

}  // namespace

AccountSetting::AccountSetting(AppInfo& info, ShellOpen& shell, QWidget* parent, AccountPageTimings timings)
    : QWidget(parent), m_Info(info), m_Shell(shell), m_Timings(timings) {
    // Made first, so it lies at the bottom: later children are stacked above it.
    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 5, 40, GetGameImagePath(QStringLiteral("Account_BK.png")));
    m_pBackground->setStyleSheet(QStringLiteral("QLabel{ background: transparent}"));

    m_Panel = BuildLoginPanel(m_Info, this, PageLook());
    // The help buttons are children of the panel picture and hide with it. Their x of 340 leaves
    // 20 pixels after the fields, which end at 145 + 175 = 320.
    m_pHelp1 = new QPushButton(m_Panel.panel);
    m_pHelp2 = new QPushButton(m_Panel.panel);
    SetButtonStyle(m_pHelp1, 340, 28, QStringLiteral("Help-normal.png"), QStringLiteral("Help-over.png"),
                   QStringLiteral("Help-click.png"), QString(), QString());
    SetButtonStyle(m_pHelp2, 340, 64, QStringLiteral("Help-normal.png"), QStringLiteral("Help-over.png"),
                   QStringLiteral("Help-click.png"), QString(), QString());
    m_pHelp1->setFocusPolicy(Qt::NoFocus);
    m_pHelp2->setFocusPolicy(Qt::NoFocus);

    m_ReloadTimer.setSingleShot(true);

    // Queued, so a slot that disables its sender or runs a dialog's own event loop starts only
    // after the sender has finished handling the click or key.
    connect(m_Panel.login, &QPushButton::clicked, this, &AccountSetting::On_Login, Qt::QueuedConnection);
    connect(m_Panel.password, &QLineEdit::returnPressed, this, &AccountSetting::On_Login,
            Qt::QueuedConnection);
    connect(m_Panel.newUser, &QPushButton::clicked, this, &AccountSetting::On_NewUser, Qt::QueuedConnection);
    connect(m_Panel.tolm, &QPushButton::clicked, this, &AccountSetting::On_TolmUser, Qt::QueuedConnection);
    connect(m_Panel.lumo, &QPushButton::clicked, this, &AccountSetting::On_LumoUser, Qt::QueuedConnection);
    connect(m_Panel.forgot, &QPushButton::clicked, this, &AccountSetting::On_PasswordForgot,
            Qt::QueuedConnection);
    connect(m_pHelp1, &QPushButton::clicked, this, &AccountSetting::On_Q1Clicked, Qt::QueuedConnection);
    connect(m_pHelp2, &QPushButton::clicked, this, &AccountSetting::On_Q2Clicked, Qt::QueuedConnection);
    connect(&m_ReloadTimer, &QTimer::timeout, this, &AccountSetting::On_Timer, Qt::QueuedConnection);

    // A size of its own, that of its background: a widget without one is
    // sized to the children it shows at its first showing, which comes
    // before the web view, so a page shown logged in kept Qt's default
    // 100 x 30 and cut its view away.
    resize(QSize(m_pBackground->geometry().right() + 1, m_pBackground->geometry().bottom() + 1));
    // An explicit hide keeps the page from appearing along with its parent. It waits for a show()
    // of its own, and that first showing makes the web view.
    hide();
}

// Later calls return the view already made, so a caller may ask for it at any time. Inside, the
// order counts: the page is set before its settings and link handling, and the bridge exists
// before its hosts are filled in.
TaviWebView* AccountSetting::EnsureWebView() {
    if (m_pWebView) return m_pWebView;
    // The web engine takes its time to start: the view comes when the page
    // is first shown, not with the home page.
    m_pWebView = new TaviWebView(this);
    m_pWebView->setObjectName(QStringLiteral("AccountWebView"));
    // The site's commands and results count only when its own pages led
    // there; they stay in the view, where the address watch reads them (a
    // registration result carries the new password: it must not reach the
    // default browser).
    const auto isOwn = [this](const QUrl& url) { return IsOwnPage(url); };
    ServicePage::Guard commands;
    // IsOwnPage asks m_Info at each call, so the guard follows a changed service host by itself.
    // The bridge keeps a list of its own and needs RefreshHosts for that.
    commands.isGuarded = [isOwn](const QUrl& url) { return isOwn(url) && IsCommandAddress(url); };
    commands.isTrusted = isOwn;
    m_pPage = new ServicePage(isOwn, {commands}, nullptr, m_pWebView);
    m_pPage->SetTimings(m_Timings.web);
    // The browser opens for the link the user's click or Enter was on,
    // never for a script's move that happens to follow a click.
    m_pPage->SetOnlyTargetedLinks(true);
    m_pWebView->SetPage(m_pPage);
    m_pWebView->setGeometry(QRect(QPoint(5, 40), m_pBackground->size()));
    m_pWebView->setStyleSheet(LoginWebViewStyle());
    m_pWebView->setContextMenuPolicy(Qt::NoContextMenu);
    m_pWebView->Page()->SetDelegateLinks(true);
    ApplyWebSettings();
    // Over the background, under the login panel.
    m_pWebView->stackUnder(m_Panel.panel);
    // Applies the choice SetViewVisible kept while there was no view.
    m_pWebView->setVisible(m_bViewShown);

    // The failure overlay lies on the web view; the pictures on it show
    // only while it does.
    const QSize background = m_pBackground->size();
    // The pictures are children of the overlay, so ShowLoading may switch them at any time; they
    // come into sight only once On_PageLoadFinished shows the overlay after the last failed try.
    m_pFailOverlay = new QLabel(m_pWebView);
    SetLabelPixmap(m_pFailOverlay, -5, -5, GetGameImagePath(QStringLiteral("Internet_fail_bg.jpg")));
    m_pFailPicture = new QLabel(m_pFailOverlay);
    SetLabelPixmap(m_pFailPicture, 0, 0, GetGameImagePath(QStringLiteral("Internet_fail_pic.png")));
    m_pFailPicture->move(Centred(background, m_pFailPicture->size()));
    m_pFailAnimation = MovieLabel(m_pFailOverlay, QStringLiteral("point.gif"));
    m_pFailAnimation->setGeometry(100, 10, 55, 70);
    m_pLoadingAnimation = MovieLabel(m_pFailOverlay, QStringLiteral("Internet_loading.gif"));
    m_pLoadingAnimation->setGeometry(QRect(Centred(background, QSize(700, 540)), QSize(700, 540)));
    m_pFailOverlay->hide();

    m_pBridge = new WindowAccountBridge(m_pWebView, this, this, {QStringLiteral("UpdateAuthorize")});
    // Has to follow the bridge's creation: RefreshHosts does nothing while m_pBridge is null.
    RefreshHosts();

    connect(m_pWebView->Page(), &TaviWebPage::LinkClicked, this, &AccountSetting::On_LinkClicked,
            Qt::QueuedConnection);
    connect(m_pWebView, &QWebEngineView::loadStarted, this, &AccountSetting::On_PageLoadStarted,
            Qt::DirectConnection);
    // The engine has no "window object cleared": each document starts with
    // a load, and the bridge's script is added to every document.
    connect(m_pWebView, &QWebEngineView::loadStarted, this, &AccountSetting::On_JavaScriptCleared,
            Qt::DirectConnection);
    connect(m_pWebView, &QWebEngineView::loadFinished, this, &AccountSetting::On_PageLoadFinished,
            Qt::DirectConnection);
    // Queued, because the commands read there can open windows and move the view again, which then
    // happens outside the engine's own signal. The view may have moved on by then, so the slot
    // works with the address it was handed.
    connect(m_pWebView, &QWebEngineView::urlChanged, this, &AccountSetting::On_UrlChanged,
            Qt::QueuedConnection);
    return m_pWebView;
}

void AccountSetting::SetViewVisible(bool shown) {
    // Only EnsureWebView reads this flag back, so code that shows or hides an existing view
    // directly need not keep it in step.
    m_bViewShown = shown;
    if (m_pWebView) m_pWebView->setVisible(shown);
}

void AccountSetting::LoadInView(const QString& address) {
    // A new address ends the ban on reloads set by ForgetAccountSite. That is why the blank page
    // after a log-out is not loaded through this method.
    m_bSiteForgotten = false;
    // A page never shown yet keeps the address for its first showing.
    if (!m_pWebView && !isVisible()) {
        m_PendingAddress = address;
        return;
    }
    // Dropped before loading, so a later first showing cannot bring back an older address.
    m_PendingAddress.clear();
    EnsureWebView()->LoadUrl(address);
}

void AccountSetting::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later showings leave the view on the page it has.
    if (m_pWebView) return;
    EnsureWebView();
    // The exchange empties the member as it loads, so the address, which can hold a login, is used
    // once and not kept.
    if (!m_PendingAddress.isEmpty()) m_pWebView->LoadUrl(std::exchange(m_PendingAddress, QString()));
}

AccountSetting::~AccountSetting() {
    m_ReloadTimer.stop();
    // Deleted here, while the members still exist, instead of with the other children in ~QWidget;
    // a signal the window sends on its way out still finds a complete page. The QPointer is null
    // if the window has already gone.
    if (m_pPurchaseDlg) delete m_pPurchaseDlg.data();
}

void AccountSetting::ApplyWebSettings() {
    m_pWebView->ApplySettings(true, true);
    QWebEngineSettings* s = m_pWebView->page()->settings();
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
}

void AccountSetting::RefreshHosts() {
    if (!m_pBridge) return;
    const QStringList hosts = tavi::net::ServiceHosts(m_Info);
    // An unchanged list is not set again. Callers refresh before they load an address, so that the
    // new document meets the current hosts.
    if (m_pBridge->Hosts() != hosts) m_pBridge->SetHosts(hosts);
}

bool AccountSetting::IsOwnPage(const QUrl& url) const { return tavi::net::IsServicePage(url, m_Info); }

// The auto-login box is left out, so it can still be changed while a login is under way;
// OnCallback reads it when the login succeeds.
void AccountSetting::SetControlsEnabled(bool enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_Panel.tolm, m_Panel.lumo, m_Panel.login, m_Panel.newUser,
                                         m_Panel.forgot, m_pHelp1, m_pHelp2, m_Panel.user, m_Panel.password})
        w->setEnabled(enabled);
}

void AccountSetting::SetLoginInfo(const QString& user, const QString& password) {
    m_Panel.user->setText(user);
    m_Panel.password->setText(password);
}

void AccountSetting::SetStatusText(const QString& text) { m_Panel.message->setText(text); }

// Sets the widgets for a state but does not bring up the web view: ShowAccountSite does that with
// ShowLoginPanel(false), which also hides the auto-login box. A state outside the enum changes
// nothing.
void AccountSetting::SetLoginState(int state, const QString& user, const QString& password, bool setFields) {
    switch (state) {
    case State_LoggedIn:
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_pBackground, m_Panel.message, m_Panel.panel, m_Panel.login,
                                             m_Panel.newUser, m_Panel.tolm, m_Panel.lumo})
            w->hide();
        break;
    case State_Connecting:
        for (QWidget* w : std::initializer_list<QWidget*>{m_Panel.panel, m_Panel.login, m_Panel.newUser,
                                                          m_Panel.tolm, m_Panel.lumo})
            w->show();
        SetControlsEnabled(false);
        m_Panel.message->setText(tr("Connecting..."));
        if (setFields) SetLoginInfo(user, password);
        // Draws at once instead of waiting for the event loop, since On_Login goes straight on to
        // raise the login request.
        repaint();
        break;
    case State_LoggedOut:
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_pBackground, m_Panel.panel, m_Panel.login, m_Panel.newUser,
                                             m_Panel.tolm, m_Panel.lumo, m_Panel.autoLogin, m_Panel.message})
            w->show();
        SetViewVisible(false);
        SetControlsEnabled(true);
        // The message is emptied here, so a caller with an error to show has to set its text after
        // this call, as On_Clicked and OnCallback do.
        m_Panel.message->clear();
        if (setFields) SetLoginInfo(QString(), QString());
        ForgetAccountSite();
        break;
    default: break;
    }
}

void AccountSetting::ForgetAccountSite() {
    m_UserName.clear();
    m_Password.clear();
    m_AccountText.clear();
    // An empty address means no account site was built since the last log-out. Whatever the view
    // shows then, such as the registration page, stays, and a repeated log-out does nothing more.
    if (m_AccountAddress.isEmpty()) return;
    // The site's address holds the login: neither a reload nor a retry of
    // a failed load may send it again once nobody is logged in.
    m_ReloadTimer.stop();
    m_iPageReload = 0;
    m_PendingAddress.clear();
    m_bSiteForgotten = true;
    if (m_pWebView) {
        // The running load is stopped first, then a blank page takes the site's place. LoadInView
        // would clear m_bSiteForgotten, so the view is called directly.
        m_pWebView->stop();
        m_pWebView->LoadUrl(QStringLiteral("about:blank"));
    }
    m_AccountAddress.clear();
}

void AccountSetting::ShowLoginPanel(bool bShow) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pBackground, m_Panel.message, m_Panel.panel, m_Panel.tolm,
                                         m_Panel.lumo, m_Panel.login, m_Panel.newUser, m_Panel.autoLogin})
        w->setVisible(bShow);
    SetViewVisible(!bShow);
    if (bShow) {
        // The box goes back to the stored choice. OnCallback stores a new one only when a login
        // succeeds.
        m_Panel.autoLogin->setChecked(m_Info.m_AutoLogin);
        m_Panel.message->clear();
        // Undoes the locking by On_NewUser, which disables Login and New user before it leaves the
        // panel.
        for (QPushButton* b : {m_Panel.login, m_Panel.newUser, m_Panel.tolm, m_Panel.lumo})
            b->setEnabled(true);
    }
}

void AccountSetting::ShowLoading(bool on) {
    // Without a view there is no overlay to change, but the signal is still sent, so the home
    // page's loading look does not depend on the view.
    if (m_pFailOverlay) {
        m_pLoadingAnimation->setVisible(on);
        m_pFailPicture->setVisible(!on);
        m_pFailAnimation->setVisible(!on);
    }
    emit AccountLoading(on);
}

void AccountSetting::On_Login() {
    m_UserName = m_Panel.user->text();
    m_Password = m_Panel.password->text();
    // The panel is locked before the input is checked; On_Clicked unlocks it through
    // State_LoggedOut if the input is refused. That state also clears the two members just set.
    SetLoginState(State_Connecting);
    On_Clicked(0);
}

void AccountSetting::On_Clicked(int iType) {
    switch (iType) {
    case 0:
        // Trimming serves the test alone: a name of blanks is refused, but " bob" is sent with its
        // blank. The password's length is counted untrimmed, so "abc" is refused and "abc "
        // passes.
        if (m_Panel.user->text().trimmed().isEmpty()) {
            SetLoginState(State_LoggedOut);
            m_Panel.message->setText(tr("Please enter your account name"));
        } else if (m_Panel.password->text().size() < 4) {
            SetLoginState(State_LoggedOut);
            m_Panel.message->setText(tr("Invalid Password (require 4 or more letters)."));
        } else {
            m_Panel.message->clear();
            emit AccountLogin(m_Panel.user->text(), m_Panel.password->text());
        }
        break;
    case 3: emit AccountEvent(3); break;
    // Sends the login that On_UrlChanged has just stored in m_Info after a registration, past the
    // fields and their checks.
    case 9: {
        m_Panel.message->clear();
        emit AccountLogin(m_Info.m_CurUserID, m_Info.m_CurUserPassword);
        break;
    }
    default: break;
    }
}

QString AccountSetting::AccountAddress() {
    tavi::net::RequestText text;
    text.Add(QStringLiteral("UID"), m_UserName)
        .Add(QStringLiteral("PWD"), m_Password)
        .Add(QStringLiteral("UDID"), QString())
        .Add(QStringLiteral("OEMCODE"), m_Info.m_OEMCode)
        .Add(QStringLiteral("LANG"), m_Info.m_Language);
    const QString address = tavi::net::RequestUrl(
        m_Info.m_ServerHost,
        tavi::net::RequestPath(m_Info.m_AccountHomePage, text.Text(), m_Info.m_Language));
    // The scrambler's salt varies; the same login keeps the same address.
    const QString key = address.section(QStringLiteral("?data="), 0, 0) + text.Text() + m_Info.m_Language;
    // The key is the address up to "?data=" plus the plain text and the language. If one login
    // gives "page?data=abc" and later "page?data=xyz", the keys are equal and the first address is
    // returned, so ShowAccountSite sees no change. Another user, host or language changes the key
    // and takes the new address.
    if (key != m_AccountText) {
        m_AccountText = key;
        m_AccountAddress = address;
    }
    return m_AccountAddress;
}

void AccountSetting::ShowAccountSite() {
    SetLoginState(State_LoggedIn);
    m_UserName = m_Panel.user->text();
    m_Password = m_Panel.password->text();
    // AccountAddress reads m_UserName and m_Password, so both are taken from the fields first.
    const QString address = AccountAddress();
    ShowLoginPanel(false);
    m_iPageReload = 0;
    // Before the first showing the waiting address stands in for the view's own, so a second call
    // with the same login does not queue it again.
    const QString shown = m_pWebView ? m_pWebView->url().toString() : m_PendingAddress;
    if (shown != address) {
        RefreshHosts();
        if (m_pWebView) {
            m_pWebView->show();
            m_pWebView->stop();
            m_pWebView->hide();
        }
        LoadInView(address);
        // Needed again although ShowLoginPanel(false) has shown the view, because an existing view
        // was hidden while its old load was stopped.
        SetViewVisible(true);
    }
}

void AccountSetting::OnCallback(int result, bool /*wasLoggedIn*/) {
    switch (result) {
    case 0:
    case 1:
        m_Info.m_AutoLogin = m_Panel.autoLogin->isChecked();
        ShowAccountSite();
        m_Panel.message->setText(tr("Login Succeed"));
        break;
    case 2:
    case 3:
    case 4:
    case 7:
    case 8: {
        // Both calls empty the message, so the error text is written after them. SetLoginState
        // also unlocks the fields and drops the account site.
        ShowLoginPanel(true);
        SetLoginState(State_LoggedOut);
        QString text;
        switch (result) {
        case 2: text = tr("Unable to get infos, Please check your network status"); break;
        case 3: text = tr("Username is invalid."); break;
        case 4: text = tr("Password is invalid."); break;
        case 7: text = tr("Timeout."); break;
        default: text = tr("Unknown Error."); break;
        }
        m_Panel.message->setText(text);
        // After a wrong password the user name stays and only the password has to be typed again;
        // the other failures clear both.
        if (result != 4) m_Panel.user->clear();
        m_Panel.password->clear();
        break;
    }
    default: break;
    }
}

void AccountSetting::Reload() {
    // Nothing has loaded before the page was first shown. After a log-out
    // the view may still stand on the account site (its blank page not yet
    // in): a reload would send the login again.
    if (!m_pWebView || m_bSiteForgotten) return;
    ShowLoading(true);
    m_pWebView->reload();
}

// The timeout is queued, so it can still arrive after a log-out has stopped the timer. Reload then
// finds m_bSiteForgotten set and sends nothing.
void AccountSetting::On_Timer() {
    m_ReloadTimer.stop();
    Reload();
}

// On_PageLoadFinished answers with event 8 on each of its paths, a refused move included, so the
// home page can pair the two.
void AccountSetting::On_PageLoadStarted() { emit AccountEvent(6); }

void AccountSetting::On_JavaScriptCleared() { ApplyWebSettings(); }

void AccountSetting::On_PageLoadFinished(bool ok) {
    // A move the page refused (a link handed to the browser among them) is
    // no page that failed: nothing to load again.
    if (!ok && m_pWebView->Page()->RefusedLastMove()) {
        emit AccountEvent(8);
        return;
    }
    if (ok) {
        if (m_pFailOverlay->isVisible()) m_pFailOverlay->hide();
        // isHidden() tells whether the background itself was hidden, even while the whole page is
        // out of sight. It stands for "the panel is not up", and this is where the view that
        // On_NewUser hid comes back.
        if (m_pBackground->isHidden()) m_pWebView->setVisible(true);
        ShowLoading(false);
        m_iPageReload = 0;
    } else {
        qDebug().noquote() << QStringLiteral("AccountSetting::On_PageLoadFinished") +
                                  QStringLiteral("Load WebView Fail m_iPageReload=") +
                                  QString::number(m_iPageReload);
        // With maxReloads at 5, the failures that find the counter at 0 to 4 each start the timer.
        // The sixth finds 5 and leaves the overlay up, so a dead page is loaded six times in all.
        // A view without an address has nothing to reload.
        if (m_iPageReload < m_Timings.maxReloads && !m_pWebView->url().isEmpty() && !m_bSiteForgotten) {
            if (m_iPageReload == 0) ShowLoading(true);
            m_ReloadTimer.start(m_Timings.reloadIntervalMs);
            ++m_iPageReload;
        } else {
            m_ReloadTimer.stop();
            // Back to 0, so the next load, whoever starts it, has its full number of retries.
            m_iPageReload = 0;
            m_pFailOverlay->show();
            m_pFailOverlay->raise();
            ShowLoading(false);
        }
    }
    emit AccountEvent(8);
}

void AccountSetting::On_UrlChanged(QUrl url) {
    const QString T = url.toString();
    // The lower-cased copy only finds the markers. Values are read from T, since a password must
    // keep its case. The first marker found decides, in the order of the branches below.
    const QString L = T.toLower();
    // Commands only from the very address the site's own pages (or the
    // program) led to, while it shows.
    if (!IsOwnPage(url) || (IsCommandAddress(url) && !m_pPage->Vouches(url))) {
        qDebug().noquote() << "AccountSetting::On_UrlChanged , a page of another host: no commands read"
                           << LoggableLink(T);
        return;
    }
    if (L.contains(QLatin1String("returnlogin=true"))) {
        ShowLoginPanel(true);
        return;
    }
    if (L.contains(QLatin1String("relogin=true"))) {
        emit AccountEvent(7);
        return;
    }
    if (L.contains(QLatin1String("data="))) {
        const StoreCommand command = ReadStoreCommand(T);
        if (command.command == QLatin1String("OpenDialog") && !command.target.isEmpty())
            OpenStoreWindow(command.target);
        // Returns for other "data=" commands too, so such an address is not also read as a
        // registration result.
        return;
    }
    if (L.contains(QLatin1String("reg="))) {
        const WebResult result = ReadRegistrationResult(T);
        // After a failed registration the view stays on the site's page and the stored login is
        // untouched.
        if (!result.Success()) return;
        m_Info.m_CurUserID = result.Value(QStringLiteral("uid")).trimmed();
        m_Info.m_CurUserPassword = result.Value(QStringLiteral("pwd"));
        qDebug("AccountSetting::On_UrlChanged , registered: logging in");
        On_Clicked(9);
    }
}

void AccountSetting::OpenStoreWindow(const QString& target) {
    // One store window at a time: while one is open, a further command is dropped and the view
    // does not step back.
    if (m_pPurchaseDlg) return;
    if (!IsWebAddress(target)) {
        qWarning().noquote()
            << "AccountSetting::On_UrlChanged , the store target is no http or https address:"
            << LoggableLink(target);
        return;
    }
    auto* store = new TAVIPurchaseDlg(m_Info, m_Shell, this);
    // Set before the signal is connected and the address loaded, so an event sent during loading
    // already finds the window here.
    m_pPurchaseDlg = store;
    connect(store, &TAVIPurchaseDlg::PurchaseDlgEvent, this, &AccountSetting::OnPurchaseDlgEvent,
            Qt::DirectConnection);
    store->MoveToCenter();
    store->loadURL(target, m_Info.m_CurUserID, QString(), QStringLiteral("ChinaBank=true"));
    store->MoveToCenter();
    if (m_Info.m_Language == QLatin1String("mgb")) {
        QString address = store->getWebUrl();
        // The window's own answer is used if it is a web address; otherwise the address its page
        // was asked to load. In this branch the window is never shown and only serves to build the
        // address.
        if (!IsWebAddress(address)) address = store->StoreView()->page()->requestedUrl().toString();
        OpenWebAddress(m_Shell, address, QStringLiteral("AccountSetting"));
        delete store;
        m_pPurchaseDlg = nullptr;
    } else {
        store->show();
    }
    // Leaves the command's address for the page before it. The same command given again is then a
    // change of address once more and gets noticed.
    m_pWebView->back();
}

void AccountSetting::OnPurchaseDlgEvent(int type, QString, QString) {
    if (type == 3) {
        if (m_pPurchaseDlg) {
            qDebug("Call Close Purchase Dialog Function");
            // Only the pointer is dropped. The window is still inside its own signal, reached by a
            // direct connection, and must not be deleted here. Once the pointer is null, the next
            // command can open a new window.
            m_pPurchaseDlg = nullptr;
        }
    } else if (type == 5) {
        qDebug().noquote() << QStringLiteral("AccountSetting::OnPurchaseDlgEvent") +
                                  QStringLiteral(" , Call Force Reflash Function.");
        // Held back after a log-out for the same reason as in Reload, but without the loading
        // look.
        if (m_pWebView && !m_bSiteForgotten) m_pWebView->reload();
    }
}

void AccountSetting::On_LinkClicked(QUrl url) {
    const QString address = url.toString();
    const QString& home = m_Info.m_AccountHomePage;
    // A link that contains the account home page after its first character is not passed to the
    // browser. An empty home page would be found in any address and drop every link, hence the
    // test before it.
    if (!home.isEmpty() && address.indexOf(home, 1) >= 0) return;
    OpenWebAddress(m_Shell, address, QStringLiteral("AccountSetting::On_LinkClicked"));
}

void AccountSetting::On_NewUser() {
    EnsureWebView();
    RefreshHosts();
    // This load does not go through LoadInView, so the ban on reloads is lifted here.
    m_bSiteForgotten = false;
    m_pWebView->LoadUrl(RegistrationAddress(m_Info));
    m_Panel.message->setText(tr("Loading..."));
    m_Panel.login->setEnabled(false);
    m_Panel.newUser->setEnabled(false);
    ShowLoginPanel(false);
    // ShowLoginPanel(false) has just shown the view; it is hidden again until On_PageLoadFinished
    // reports a good load.
    m_pWebView->hide();
}

void AccountSetting::On_TolmUser() {
    // The old dialog goes before the new one is built; assigning alone would have both alive for a
    // moment. The new one gets no Qt parent, because the unique_ptr owns it.
    m_pWebLogin.reset();
    m_pWebLogin = std::make_unique<WEBLogin>(m_Info, m_Shell, nullptr);
    QPointer<AccountSetting> self(this);
    QPointer<WEBLogin> dialog(m_pWebLogin.get());
    dialog->Exec();
    // Exec runs an event loop in which this page or the dialog can be deleted, so no member is
    // touched until both pointers are checked.
    if (!self || !dialog) return;
    if (dialog->GetResult() == 1) {
        emit AccountLogin(m_Info.m_CurUserID, m_Info.m_CurUserPassword);
    } else {
        m_pWebLogin.reset();
    }
}

void AccountSetting::On_LumoUser() {
    m_pWebLogin.reset();
    m_pWebLogin = std::make_unique<WEBLogin>(m_Info, m_Shell, nullptr);
    QPointer<AccountSetting> self(this);
    QPointer<WEBLogin> dialog(m_pWebLogin.get());
    // One dialog serves all three runs, so the partner login its constructor starts is started
    // once. Closing the dialog gives 3, not 1, and so uses up a run. Unlike in On_TolmUser, the
    // dialog is kept after the last one.
    for (int run = 0; run < 3; ++run) {
        dialog->Exec();
        if (!self || !dialog) return;
        if (dialog->GetResult() == 1) {
            emit AccountLogin(m_Info.m_CurUserID, m_Info.m_CurUserPassword);
            return;
        }
    }
}

void AccountSetting::On_PasswordForgot() { On_Clicked(3); }

void AccountSetting::On_Q1Clicked() {
    m_Panel.message->setText(tr("UserName used to be your email address."));
}

void AccountSetting::On_Q2Clicked() { m_Panel.message->setText(tr("Password required 4 letters or more")); }

// The error code is not looked at: each post error shows "Timeout." and, by way of OnCallback,
// clears both fields and unlocks the panel.
void AccountSetting::On_PostError(int) {
    qDebug().noquote() << QStringLiteral("AccountSetting::On_PostError") +
                              QStringLiteral(" , Login Timeout.");
    OnCallback(7);
}

void AccountSetting::UpdateAuthorize() {
    std::fputs("Test... Test... Now calling from Javascript\n", stdout);
    std::fflush(stdout);
    emit AccountEvent(7);
}

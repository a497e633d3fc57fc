// AccountSetting: the account page of the home page. Logged out, it shows a
// login panel (fields, "Auto Login.", Login, New user, "Forgot Password?",
// two help buttons and, for the partner codes "026" and "025", a partner
// button); logged in, the account site of the web service for that user in
// its web view.
//
// The page sends no login itself: it checks the input and raises
// AccountLogin; the home page sends the login request and hands the result
// back to OnCallback (0 or 1 logged in; 2, 3, 4, 7, 8 not). Page loads and
// a few user actions reach the home page as AccountEvent:
//   3 "Forgot Password?", 6 a page load starts, 7 log in again (an address
//   with "relogin=true" or a page script's UpdateAuthorize), 8 a page load
//   ended;
// and the loading look as AccountLoading. A page that fails to load is
// loaded again up to five times, a second apart (AccountPageTimings), then
// the failure overlay stays.
//
// The view follows no link: links the user clicks go to the default browser
// (http and https only). The engine reports a script's move as a clicked
// link too: only a move to the link the user's click or Enter was on goes
// to the browser; any other stays in the view on the page's own host and
// is refused to another host, without a reload (TaviWebPage). The site's
// command and result addresses of its own hosts stay in the view (never in
// the browser). Addresses the view goes to are read for commands
// ("returnlogin=true", "relogin=true", a "data=" command "OpenDialog" that
// opens the web-store window, modeless, or in the default browser for
// "mgb", and a registration result "reg="), only on pages of the service's
// own hosts; the view goes to them only from the service's own pages, and
// an address is read only when that very move brought it (ServicePage).
// Page scripts of those hosts find "WindowAccount" with
// UpdateAuthorize alone. The partner buttons run WEBLogin (the Lumo one up
// to three times until it logs in).
//
// The web view comes with the page's first showing (the web engine takes
// its time to start): a login before that, as the start-up's, has its
// account site loaded then.
//
// The account site's address carries the user's password (the service asks
// for it); it never reaches a log. GUI thread only.
#pragma once

#include <tavi/account/loginpanel.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/ui/taviwebview.h>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

class AppInfo;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QShowEvent;
class ServicePage;
class ShellOpen;
class TaviWebView;
class WEBLogin;
class WindowAccountBridge;

namespace tavi::account {

// The account page's waits.
struct AccountPageTimings {
    // From a failed page load to its reload.
    int reloadIntervalMs = 1000;
    // Reloads of a page that keeps failing before the failure overlay stays.
    int maxReloads = 5;
    // The web view's page: how soon after the user's click a move goes to
    // the default browser.
    tavi::ui::WebPageTimings web;
};

}  // namespace tavi::account

class AccountSetting : public QWidget {
    Q_OBJECT

public:
    // States of SetLoginState.
    enum LoginState : int { State_LoggedIn = 0, State_Connecting = 1, State_LoggedOut = 2 };

    // The login is read from and left in info; shell opens the browser
    // pages. Both outlive the page.
    AccountSetting(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
                   tavi::account::AccountPageTimings timings = {});
    ~AccountSetting() override;

    AccountSetting(const AccountSetting&) = delete;
    AccountSetting& operator=(const AccountSetting&) = delete;

    // The outcome of a login request (GameItemSet::LoginResponse's codes).
    // wasLoggedIn is taken for the home page's calls and not used.
    void OnCallback(int result, bool wasLoggedIn = false);
    // Puts the texts into the user-name and password fields.
    void SetLoginInfo(const QString& user, const QString& password);
    // Logged in with the login in the fields: the account site for it in
    // place of the login panel.
    void ShowAccountSite();
    // Sets the panel for a state (LoginState); with setFields the fields
    // take user and password (connecting) or are cleared (logged out).
    // Logged out, the account site of the login before is dropped.
    void SetLoginState(int state, const QString& user = QString(), const QString& password = QString(),
                       bool setFields = false);
    void SetStatusText(const QString& text);
    // Switches the loading look on and reloads the web view.
    void Reload();
    // The login panel (true) or the web view (false).
    void ShowLoginPanel(bool bShow);
    // The loading animation (on) or the failure picture and animation (off)
    // on the failure overlay; raises AccountLoading.
    void ShowLoading(bool on);

    // Read by tests. The web view ("AccountWebView"), the script bridge and
    // the failure overlay with its pictures are null until the page is
    // first shown.
    TaviWebView* WebView() const { return m_pWebView; }
    QLabel* Background() const { return m_pBackground; }
    QLabel* LoginPanel() const { return m_Panel.panel; }
    QLineEdit* UserNameEdit() const { return m_Panel.user; }
    QLineEdit* PasswordEdit() const { return m_Panel.password; }
    QLabel* StatusLine() const { return m_Panel.message; }
    QCheckBox* AutoLoginBox() const { return m_Panel.autoLogin; }
    QPushButton* LoginButton() const { return m_Panel.login; }
    QPushButton* NewUserButton() const { return m_Panel.newUser; }
    QPushButton* TolmButton() const { return m_Panel.tolm; }
    QPushButton* LumoButton() const { return m_Panel.lumo; }
    QPushButton* ForgotButton() const { return m_Panel.forgot; }
    QPushButton* HelpButton1() const { return m_pHelp1; }
    QPushButton* HelpButton2() const { return m_pHelp2; }
    QLabel* FailureOverlay() const { return m_pFailOverlay; }
    QLabel* FailurePicture() const { return m_pFailPicture; }
    QLabel* FailureAnimation() const { return m_pFailAnimation; }
    QLabel* LoadingAnimation() const { return m_pLoadingAnimation; }
    TAVIPurchaseDlg* PurchaseDlg() const { return m_pPurchaseDlg; }
    WEBLogin* WebLogin() const { return m_pWebLogin.get(); }
    WindowAccountBridge* Bridge() const { return m_pBridge; }
    int PageReloads() const { return m_iPageReload; }
    QString UserName() const { return m_UserName; }

signals:
    void AccountLogin(QString username, QString password);
    void AccountEvent(int iType);
    void AccountLoading(bool on);

public slots:
    // Logs in with the texts of the two fields, as the Login button does.
    void On_Login();
    // The web-store window's events: 3 it closes, 5 reload the account view.
    void OnPurchaseDlgEvent(int type, QString uid = QString(), QString pwd = QString());
    // The login request timed out: as OnCallback(7).
    void On_PostError(int iError);
    // For page scripts (through WindowAccount): AccountEvent(7).
    void UpdateAuthorize();

private slots:
    void On_Clicked(int iType);
    void On_NewUser();
    void On_TolmUser();
    void On_LumoUser();
    void On_PasswordForgot();
    void On_Q1Clicked();
    void On_Q2Clicked();
    void On_Timer();
    void On_LinkClicked(QUrl url);
    void On_PageLoadStarted();
    void On_PageLoadFinished(bool ok);
    void On_UrlChanged(QUrl url);
    void On_JavaScriptCleared();

protected:
    // The first showing makes the web view and loads what waited for it.
    void showEvent(QShowEvent* event) override;

private:
    // The web view with its page, script bridge and failure overlay.
    TaviWebView* EnsureWebView();
    // Shows or hides the web view, or keeps the choice for it until made.
    void SetViewVisible(bool shown);
    // Loads address in the web view; a page never shown yet keeps it for
    // its first showing.
    void LoadInView(const QString& address);
    // The account site's address for m_UserName and m_Password (the last one
    // again while the text is the same, so an unchanged login loads
    // nothing).
    QString AccountAddress();
    // Nobody is logged in: the login kept for the site and its page go.
    void ForgetAccountSite();
    // The service's own hosts get the page's commands and its script object.
    void RefreshHosts();
    bool IsOwnPage(const QUrl& url) const;
    // "OpenDialog": the store window for target.
    void OpenStoreWindow(const QString& target);
    void ApplyWebSettings();
    void SetControlsEnabled(bool enabled);

    AppInfo& m_Info;
    ShellOpen& m_Shell;
    const tavi::account::AccountPageTimings m_Timings;
    QString m_UserName;
    QString m_Password;  // in memory only
    QString m_AccountText;
    QString m_AccountAddress;
    // What the web view loads when the page is first shown.
    QString m_PendingAddress;
    // The log-out dropped the account site: until the page loads another
    // address, no reload may send the site's address (it holds the login).
    bool m_bSiteForgotten = false;
    bool m_bViewShown = false;
    int m_iPageReload = 0;
    QTimer m_ReloadTimer;
    QPointer<TAVIPurchaseDlg> m_pPurchaseDlg;
    std::unique_ptr<WEBLogin> m_pWebLogin;

    QLabel* m_pBackground = nullptr;
    TaviWebView* m_pWebView = nullptr;
    ServicePage* m_pPage = nullptr;
    tavi::account::LoginPanel m_Panel;
    QPushButton* m_pHelp1 = nullptr;
    QPushButton* m_pHelp2 = nullptr;
    QLabel* m_pFailOverlay = nullptr;
    QLabel* m_pFailPicture = nullptr;
    QLabel* m_pFailAnimation = nullptr;
    QLabel* m_pLoadingAnimation = nullptr;
    WindowAccountBridge* m_pBridge = nullptr;
};

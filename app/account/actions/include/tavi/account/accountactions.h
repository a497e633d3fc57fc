// AccountActions: the home page's account and store actions, owned by the
// home page, whose account slots forward to it: logging in from the account
// page and showing the result, logging out, the account page's action codes,
// the web-store window's events and opening that window, the log-in button
// and the account page's periodic refresh.
//
// It keeps the login state the home page shows: the user of the last
// account-page login (m_sLoginUser; its first success switches to the home
// tab), whether a log-out came last (m_bOnLogout; login results are then
// ignored until the next login) and the open non-modal store window
// (m_pPurchaseDlg). It stacks the two buttons that share one place (the one
// on top is the visible one). What belongs to the rest of the home page
// (its status line, user-name label, tabs, game list and download timers)
// it asks for by signal. The store window's parent is the widget handed in; its
// warnings show through the box function handed in.
//
// Status texts keep the home page's translation context. No password
// reaches a log. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AccountSetting;
class AppInfo;
class GameItemSet;
class HttpObj;
class QDialog;
class QPushButton;
class QWidget;
class ShellOpen;

namespace tavi::account {

class AccountActions : public QObject {
    Q_OBJECT

public:
    // What it works on, all outliving it but the downloader (followed by a
    // guard, may be null): the catalogue sends the login and answers it, the
    // account page shows the account, the shell opens the browser pages;
    // login and logout are the two buttons at one place; window parents the
    // store window; showBox shows a modal box of the home page (text, box
    // style) and gives its answer (none: no box shows).
    struct Context {
        GameItemSet& catalogue;
        AppInfo& info;
        ShellOpen& shell;
        AccountSetting& page;
        QPushButton& login;
        QPushButton& logout;
        QWidget& window;
        HttpObj* downloader = nullptr;
        std::function<int(const QString&, int)> showBox;
    };

    explicit AccountActions(const Context& context, QObject* parent = nullptr);
    ~AccountActions() override;
    AccountActions(const AccountActions&) = delete;
    AccountActions& operator=(const AccountActions&) = delete;

    // Whether AppInfo holds a logged-in user.
    bool IsLoggedIn() const;

public slots:
    // The account page's login: the request goes out, "Logging..." shows.
    void AccountLogin(const QString& sUser, const QString& sPassword);
    // The catalogue's login result (GameItemSet::LoginResponse's codes).
    void LoginResponse(int nStatus);
    // Nobody is logged in from now on; a later login result is ignored.
    void LogOut();
    // The account page's action codes: 2 registration and 3 forgotten
    // password pages in the browser, 6 and 8 the catalogue's download queue
    // held and let go, 7 log in again.
    void AccountEvent(int iAction);
    // The store window's events: 1 log in again, 2 log in through the
    // account page, 3 the window closes.
    void PurchaseDlgEvent(int iType, const QString& sUID, const QString& sPWD);
    // Opens the store window a login reply asked for: modal when sType is
    // "Dialog" (never remembered), else non-modal; nothing while one is open.
    void OpenDialog(const QString& sUrl, const QString& sParam, const QString& sType);
    // Opens the non-modal store window on that page; nothing while one is
    // open, nor for an address the window refuses (LoadPage).
    void OpenStoreWindow(const QString& sUrl);
    // The log-in button: logs out first when the account notice was shown,
    // then asks for the login page.
    void LogIn();
    // The user the start-up's login dialog left in AppInfo gets the
    // logged-in look without a request of its own; nothing without one.
    void TakeStartupLogin();
    // The refresh timer's tick: the account page reloads while a user is
    // logged in.
    void RefreshAccount();
    // Buying game sGameID: the store's purchase page for the logged-in user
    // (in the browser for the "mgb" language, else in the store window);
    // without a user a warning and the login page.
    void BuyGame(const QString& sGameID);

signals:
    // The home page's status line shows text; RepeatStatus shows its
    // current text again.
    void ShowStatus(const QString& text);
    void RepeatStatus();
    // The home page's user-name label shows name.
    void ShowUserName(const QString& name);
    // The main window is asked for the home tab (a first login) or the
    // login page.
    void HomeTabAsked();
    void LoginPageAsked();
    // A login result came (the download resumption stops), and one was
    // taken (the resumption and the game update check start again).
    void LoginAnswered();
    void LoginTaken();
    // A log-out begins: the game list leaves its category.
    void LoggingOut();

private:
    // The catalogue's login request; the answer comes as LoginResponse.
    void SendLogin(const QString& sUser, const QString& sPassword);
    void ShowLoginButton(bool bLogin);
    // The logged-in look for AppInfo's user: the log-out button on top, the
    // account page's fields holding the login, the user remembered.
    void ShowLoggedIn();

    GameItemSet& m_ItemSet;
    AppInfo& m_Info;
    ShellOpen& m_Shell;
    AccountSetting& m_Page;
    QPushButton& m_Login;
    QPushButton& m_Logout;
    QWidget& m_Window;
    std::function<int(const QString&, int)> m_ShowBox;
    QPointer<HttpObj> m_pDownloader;
    QPointer<QDialog> m_pPurchaseDlg;
    bool m_bOnLogout = false;
    QString m_sLoginUser;
};

}  // namespace tavi::account

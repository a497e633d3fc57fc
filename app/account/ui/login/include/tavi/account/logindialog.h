// What the two login dialogs share (the start-up dialog TAVILogin and the
// account page's WEBLogin): the login panel drawn from pictures, the login
// request "VUSR" and its reply (a store window first when the reply asks
// for it under partner code "026"), the 60 s time-out, the registration
// page and the Tolm and Lumo partner portals in the dialog's own web view
// with the results they hand back, "Forgot Password?" in the default
// browser, dragging by the background, and the request log. A login reply
// counts only for the request it answers (its check id): a late answer to
// an earlier request changes nothing. The start-up dialog's animation shows
// and turns only while a login request waits for its reply: an idle dialog
// shows nothing that looks like loading.
//
// The web view runs on an off-the-record profile of its own, so nothing of
// the portals' sessions outlives the dialog; both are made when the first
// page shows (a login from the panel alone never starts the web engine). A
// registration result and "returnlogin=true" are read only from addresses
// of the service's own hosts (tavi::net::IsServicePage, as on the account
// page); the view goes to a registration result only from the service's own
// pages, and its address is read only when that very move brought it
// (ServicePage: a page of another site cannot hand over a login it never
// made). The Lumo return is read only when the move to it came from the
// Lumo login page's host, its own or the service's; the Tolm result only
// from its receive page with the dialog's check id. Requests and replies are
// appended to "TAVI/TestLog.txt" in the data folder without passwords or
// data parameters; the debug log names operations and outcomes only. A page
// shown in place of the panel that fails to load leaves the background with
// "Cannot Load Page....." in its place, never an empty window.
//
// The two dialogs differ in their looks (LoginDialogLook), in what the close
// button does (CloseButtonPressed), in the Lumo return address they
// recognise, and in the fields a refused login clears. GUI thread only.
#pragma once

#include <tavi/account/loginpanel.h>
#include <tavi/account/tavipurchasedlg.h>

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>

class AppInfo;
class DownloadGame;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QWebEngineProfile;
class ServicePage;
class ShellOpen;
class TaviWebView;

namespace tavi::net {
class RequestText;
struct AccountReply;
}  // namespace tavi::net

namespace tavi::account {

// Where a login dialog's widgets sit and what it shows (dialog pixels).
struct LoginDialogLook {
    QString background;
    LoginPanelLook panel;
    bool animation = true;
    // Every refused login clears the user name too (else "251" keeps it).
    bool refusalClearsUser = false;
    // The Lumo return is the built-in address (ReturnPageHost() +
    // kLumoReturnPath); else the configured m_LumoReturnUrl.
    bool builtInLumoReturn = false;
    // The request log names m_ServerHost whatever host the request went to.
    bool logServerHost = false;
};

// A login dialog's waits; tests shorten them.
struct LoginTimings {
    int loginTimeoutMs = 60000;  // from the login request to "Timeout"
};

// The path of the built-in Lumo return page on the maker's web host.
inline constexpr char kLumoReturnPath[] = "/tavi_velk/tavivelkreturn.aspx";

class LoginDialogBase : public QDialog {
    Q_OBJECT

public:
    ~LoginDialogBase() override;

    LoginDialogBase(const LoginDialogBase&) = delete;
    LoginDialogBase& operator=(const LoginDialogBase&) = delete;

    // 1 after a login, 2 while none, 3 after the close button (WEBLogin).
    int GetResult() const { return m_iResult; }
    // Sends the login request; nothing for an empty user name or a line
    // break in the user name or password. Whether it went out.
    bool Authorized(const QString& sUserName, const QString& sPassword);
    // The login panel (true) or the web view (false).
    void ShowLoginPanel(bool bShow);
    // Centres the dialog on its parent, or on the screen without one.
    void MoveToCenter();

    // "TAVI/TestLog.txt" in the data folder.
    static QString TestLogPath();
    // The host of the maker's web site: the setting "StoreReturnHost", by
    // default the built-in host.
    QString ReturnPageHost() const;
    // The store's return page the web view goes to after a partner page.
    QString ReturnPageUrl() const;

    // Read by tests.
    QLineEdit* UserNameEdit() const { return m_Panel.user; }
    QLineEdit* PasswordEdit() const { return m_Panel.password; }
    QLabel* MessageLabel() const { return m_Panel.message; }
    QLabel* Background() const { return m_pBackground; }
    QLabel* LoginPanel() const { return m_Panel.panel; }
    QCheckBox* AutoLoginBox() const { return m_Panel.autoLogin; }
    QPushButton* LoginButton() const { return m_Panel.login; }
    QPushButton* NewUserButton() const { return m_Panel.newUser; }
    QPushButton* TolmButton() const { return m_Panel.tolm; }
    QPushButton* LumoButton() const { return m_Panel.lumo; }
    QPushButton* ForgotButton() const { return m_Panel.forgot; }
    QPushButton* CloseButton() const { return m_pClose; }
    QLabel* Animation() const { return m_pAnimation; }
    // The web view and its profile: null until the first page shows.
    TaviWebView* WebView() const { return m_pWebView; }
    QWebEngineProfile* WebProfile() const { return m_pProfile; }
    TAVIPurchaseDlg* PurchaseDlg() const { return m_pPurchaseDlg; }
    QString CheckId() const { return m_CheckID; }
    bool IsWebPage() const { return m_bWebPage; }
    // A page shown in place of the login panel failed to load.
    bool IsPageFailed() const { return m_bPageFailed; }
    bool IsTimeoutRunning() const { return m_TimeoutTimer.isActive(); }

public slots:
    void On_Login();

protected slots:
    void On_NewUser();
    void On_TolmUser();
    void On_LumoUser();
    void On_Exit();
    void On_PasswordForgot();
    void On_Clicked(int iType);
    void On_RegisterResponse(QString sData);
    void On_PageLoadFinished(bool ok);
    void On_UrlChanged(QUrl url);
    void On_Timeout();

protected:
    // The login is read from and left in info; shell opens the browser
    // pages. Both outlive the dialog.
    LoginDialogBase(AppInfo& info, ShellOpen& shell, const LoginDialogLook& look, QWidget* parent,
                    LoginTimings timings);

    // What the close button does.
    virtual void CloseButtonPressed() = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Back from a partner page to the login panel, the return page loaded.
    void LeaveWebPage();
    // Back to the login panel at the background's size.
    void BackToLoginPanel();

    AppInfo& m_Info;
    ShellOpen& m_Shell;
    int m_iResult = 2;
    QString m_CheckID;
    bool m_bWebPage = false;
    bool m_bPageFailed = false;
    QTimer m_TimeoutTimer;

    // "<class>::<what>" for the debug log, and a line of it.
    QString Where(const char* what) const;
    void Log(const char* what) const;

private:
    // The web view ("LoginWebView", hidden), made on first use.
    TaviWebView* EnsureWebView();
    // The animation turns only while the dialog waits for the login reply.
    void ShowWaiting(bool bWaiting);
    bool IsLumoReturnAddress(const QString& address) const;
    // "host/path" of the Lumo return address this dialog recognises.
    QString LumoReturnBase() const;
    // "host" or "host:port" of a "host/path" setting, as IsOnHosts takes it.
    static QString SettingHost(const QString& hostAndPath);
    // An address whose page no trusted move led to: nothing is read.
    void LogNothingRead(const QUrl& url) const;
    void EnableButtons();
    // The background and the message in place of a page that failed.
    void ShowPageFailure();
    void LoadReturnPage();
    void ShowWebPage(const QString& url, int width, int height);
    void OnTolmPageText(const QString& text);
    void WriteRequestLog(const tavi::net::RequestText& text, const QString& host, const QString& page);
    void WriteReplyLog(const tavi::net::AccountReply& reply, const QString& message);
    static void AppendToLog(const QString& entry);
    // Opens an address in the default browser: http and https only.
    bool OpenInBrowser(const QString& address);

    // The login request that waits for its reply (in memory only): a reply
    // counts only when it names this check id, and it logs in the user and
    // password that were sent, whatever the fields hold by then.
    struct SentLogin {
        QString checkId;
        QString user;
        QString password;
    };
    // Whether reply answers m_SentLogin.
    bool AnswersSentLogin(const tavi::net::AccountReply& reply) const;

    const LoginDialogLook m_Look;
    const LoginTimings m_Timings;
    SentLogin m_SentLogin;
    bool m_bDragging = false;
    QPoint m_DragOffset;
    QPointer<TAVIPurchaseDlg> m_pPurchaseDlg;
    DownloadGame* m_pDownloader = nullptr;

    QLabel* m_pBackground = nullptr;
    ::tavi::account::LoginPanel m_Panel;
    QPushButton* m_pClose = nullptr;
    QLabel* m_pAnimation = nullptr;
    QMovie* m_pMovie = nullptr;
    QWebEngineProfile* m_pProfile = nullptr;
    TaviWebView* m_pWebView = nullptr;
    ServicePage* m_pPage = nullptr;
};

}  // namespace tavi::account

// TAVILogin: the start-up login dialog. Nothing starts before it reports a
// login: the start-up makes it, reads the stored login (LoadLoginInfo) and
// then runs tries (Exec, GetResult).
//
// A try logs in with the login request "VUSR" (at once with the stored
// login when auto-login is on) and waits up to 60 s for the reply, which may
// first ask for the web store (TAVIPurchaseDlg, partner code "026"). The
// dialog also shows, in its own web view, the registration page, and the
// Tolm ("026") and Lumo ("025") partner portals, whose result pages log the
// user in; "Forgot Password?" opens the web service's page in the default
// browser (a message box says so when no browser can be started). On
// success the user id, password and auto-login choice are left in AppInfo;
// the dialog stores nothing itself.
//
// The web view runs on an off-the-record profile of its own, so nothing of
// the portals' sessions outlives the dialog. Requests and replies are
// appended to "TAVI/TestLog.txt" in the data folder without passwords or
// data parameters; the debug log names operations and outcomes only.
//
// The close button on the login panel (and on the registration page) ends
// the program: the dialog closes with QuitRequested() true and every later
// Exec() returns at once with the result unchanged, so the start-up's
// remaining tries fail unseen. A page that fails to load leaves the
// background with "Cannot Load Page....." in its place, and the close
// button then goes back to the login panel: the window never turns empty,
// and a page that never showed cannot end the program. GUI thread only.
#pragma once

#include <tavi/account/tavipurchasedlg.h>

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class DownloadGame;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QWebEngineProfile;
class TaviWebView;

namespace tavi::net {
class RequestText;
struct AccountReply;
}  // namespace tavi::net

class TAVILogin : public QDialog {
    Q_OBJECT

public:
    explicit TAVILogin(QWidget* parent = nullptr);
    ~TAVILogin() override;

    TAVILogin(const TAVILogin&) = delete;
    TAVILogin& operator=(const TAVILogin&) = delete;

    // Reads "LOGINUSERID", "LOGINPASSWORD" and "AUTOLOGIN" of the catalogue
    // file of the current language into AppInfo.
    void LoadLoginInfo();
    // One try: auto-login or the dialog, modal; returns when it closes
    // (the dialog's exec() code; the outcome is GetResult()).
    int Exec();
    // 1 when the last try logged the user in, else 2.
    int GetResult() const { return m_iResult; }
    // True once the close button on the login panel asked to end the program.
    bool QuitRequested() const { return m_bQuit; }
    // Sends the login request.
    void Authorized(const QString& sUserName, const QString& sPassword);
    // The login panel (true) or the web view (false).
    void ShowLoginPanel(bool bShow);
    // Centres the dialog on its parent, or on the screen without one.
    void MoveToCenter();

    // "TAVI/TestLog.txt" in the data folder.
    static QString TestLogPath();
    // The store's return page the web view goes to after a partner page.
    static QString ReturnPageUrl();

    // Read by tests.
    QLineEdit* UserNameEdit() const { return m_pUserName; }
    QLineEdit* PasswordEdit() const { return m_pPassword; }
    QLabel* MessageLabel() const { return m_pMessage; }
    QLabel* Background() const { return m_pBackground; }
    QLabel* LoginPanel() const { return m_pLoginPanel; }
    QCheckBox* AutoLoginBox() const { return m_pAutoLogin; }
    QPushButton* LoginButton() const { return m_pLogin; }
    QPushButton* NewUserButton() const { return m_pNewUser; }
    QPushButton* TolmButton() const { return m_pTolm; }
    QPushButton* LumoButton() const { return m_pLumo; }
    QPushButton* ForgotButton() const { return m_pForgot; }
    QPushButton* CloseButton() const { return m_pClose; }
    TaviWebView* WebView() const { return m_pWebView; }
    QWebEngineProfile* WebProfile() const { return m_pProfile; }
    DownloadGame* RequestWorker() const { return m_pDownloader; }
    TAVIPurchaseDlg* PurchaseDlg() const { return m_pPurchaseDlg; }
    QString CheckId() const { return m_CheckID; }
    bool IsWebPage() const { return m_bWebPage; }
    // A page shown in place of the login panel failed to load.
    bool IsPageFailed() const { return m_bPageFailed; }
    bool IsTimeoutRunning() const { return m_TimeoutTimer.isActive(); }

    // The login time-out; tests may shorten it.
    int m_iLoginTimeoutMs = 60000;

public slots:
    void On_Login();

private slots:
    void On_NewUser();
    void On_LumoUser();
    void On_TolmUser();
    void On_Exit();
    void On_PasswordForgot();
    void On_Clicked(int iType);
    void On_RegisterResponse(QString sData);
    void On_PageLoadFinished(bool ok);
    void On_UrlChanged(QUrl url);
    void On_Timeout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Back from a partner page to the login panel.
    void LeaveWebPage();
    // Back to the login panel at the background's size.
    void BackToLoginPanel();
    // The background and the message in place of a page that failed.
    void ShowPageFailure();
    void LoadReturnPage();
    void ShowWebPage(const QString& url, int width, int height);
    void OnTolmPageText(const QString& text);
    void WriteRequestLog(const tavi::net::RequestText& text, const QString& host, const QString& page);
    void WriteReplyLog(const tavi::net::AccountReply& reply, const QString& message);
    // Opens an address in the default browser: http and https only.
    bool OpenInBrowser(const QString& address);

    int m_iResult = 2;
    QString m_CheckID;
    bool m_bWebPage = false;
    bool m_bPageFailed = false;
    bool m_bDragging = false;
    bool m_bQuit = false;
    QPoint m_DragOffset;
    QPointer<TAVIPurchaseDlg> m_pPurchaseDlg;
    DownloadGame* m_pDownloader = nullptr;
    QTimer m_TimeoutTimer;

    QLabel* m_pBackground = nullptr;
    QLabel* m_pLoginPanel = nullptr;
    QLineEdit* m_pUserName = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QPushButton* m_pForgot = nullptr;
    QLabel* m_pMessage = nullptr;
    QCheckBox* m_pAutoLogin = nullptr;
    QPushButton* m_pLogin = nullptr;
    QPushButton* m_pNewUser = nullptr;
    QPushButton* m_pTolm = nullptr;
    QPushButton* m_pLumo = nullptr;
    QPushButton* m_pClose = nullptr;
    QLabel* m_pAnimation = nullptr;
    QMovie* m_pMovie = nullptr;
    QWebEngineProfile* m_pProfile = nullptr;
    TaviWebView* m_pWebView = nullptr;
};

// TAVIPurchaseDlg: the web-store window. A frameless window as large as the
// screen with a background picture and, on it, the store view: the web
// service's store pages, which learn the user from a scrambled "data"
// parameter the window adds to their address (loadURL).
//
// Store pages drive the window through the script object "WindowAccount"
// (WindowAccountBridge; offered only to pages of the account and interface
// hosts and of the host the window was opened on) and through the
// addresses they go to: command addresses ("OpenPage" opens a page in the
// default browser), "relogin=true", "refresh=true", "close=true", "param="
// (a login handed over), "hidebtExit=true", and the payment service's
// hand-off page. A command address or a login hand-over is read only when
// the window's own pages led to it (ServicePage): pages of the service's
// hosts, of the host the program opened the window on, and of the host
// that load ended on after the server's redirects; and only when the
// program or such a page itself (not a frame of another origin on it)
// started the move, never by a back or forward move. From anywhere else
// nothing is read and a line is logged. The opener hears of it through
// PurchaseDlgEvent:
//   1 log in again, 2 log in as sUserID/sPwd, 3 the window is closing,
//   5 refresh the account page;
// every closing the window starts itself raises 3 first.
//
// While a page loads, a local loading page covers the store view (at most
// 20 s), until the first visit of the points page "TAVItaviMoney.aspx".
// Certificate errors are never ignored. The window deletes itself when
// closed. Addresses reach the debug log without their query, so no data
// parameter or password is ever logged. GUI thread only.
//
// Settings (configuration values of AppInfo, all empty by default, which
// turns the payment branch off): "Payment_HandOffPage" (the fragment that
// marks the payment service's hand-off page), "Payment_PluginKey" (its
// browser plug-in's key under HKEY_LOCAL_MACHINE\SOFTWARE\MozillaPlugins)
// and "Payment_LocalPage" (the http or https page opened in the default
// browser when the plug-in is missing).
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QUrl>

class AppInfo;
class QLabel;
class QPushButton;
class QWebEngineCertificateError;
class ServicePage;
class ShellOpen;
class TaviWebView;
class WindowAccountBridge;

namespace tavi::account {

// The store window's waits; tests shorten them.
struct PurchaseDlgTimings {
    int loadingTimeoutMs = 20000;  // the loading page covers the store view at most
};

}  // namespace tavi::account

class TAVIPurchaseDlg : public QDialog {
    Q_OBJECT

public:
    // info gives the hosts, the user and the settings; shell opens the
    // browser pages. Both outlive the window.
    TAVIPurchaseDlg(const AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
                    tavi::account::PurchaseDlgTimings timings = {});
    ~TAVIPurchaseDlg() override;

    // Adds "?data=" (or "&data=" when url holds "?") with the scrambled
    // text "UserID=" + userID (unless blank) "&UserPWD=" + password (unless
    // blank) "&" + extra (unless empty), loses one CR LF at its end, and
    // loads it; an empty text is added all the same. url comes from replies
    // and pages: anything but an http or https address with a host is
    // refused with a log line and nothing is loaded. Whether it loads.
    bool loadURL(QString url, QString userID, QString password, QString extra);
    // Stops the store view, loads url unchanged and shows the view; refused
    // as loadURL refuses. Whether it loads.
    bool LoadPage(QString url);
    // Places the window at (0, 0), the background centred on the screen and
    // the store view on it.
    void MoveToCenter();

    // The data text loadURL scrambles (exposed for tests).
    static QString BuildDataText(const QString& userID, const QString& password, const QString& extra);

    // Read by tests and by openers.
    TaviWebView* StoreView() const { return m_wvWeb; }
    TaviWebView* LoadingView() const { return m_wvLoading; }
    QPushButton* CloseButton() const { return m_pBtnExit; }
    QLabel* Background() const { return m_pBackground; }
    WindowAccountBridge* Bridge() const { return m_pBridge; }
    bool ShowsLoadingPage() const { return m_bShowLoading; }
    int CertificateErrors() const { return m_iCertificateErrors; }

signals:
    void PurchaseDlgEvent(int iType, QString sUserID = QString(), QString sPwd = QString());

public slots:
    // For the store pages (through WindowAccount).
    void UpdateAuthorize();
    void ReLogIn();
    void ReFlash();
    void CloseWindow();
    void login(QString sUID, QString sPWD);
    QString getHTML(bool bAny = false);
    QString getWebUrl();

    void On_BTN_EXIT();
    void On_LoadFinished(bool ok);
    void On_UrlChanged(QUrl url);
    void On_linkClicked(QUrl url);
    void On_JavaScriptCleared();
    void On_SSL_Error(const QWebEngineCertificateError& error);
    void On_Timeout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

protected slots:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Remembers the host the window was opened on for the bridge.
    void SetOpenedHost(const QString& url);
    // Whether url is on the hosts of the window's own pages.
    bool IsOwnPage(const QUrl& url) const;
    // Whether what the address shown hands over may be read; else logged.
    bool ReadsFrom(const QUrl& url) const;
    // Opens an address in the default browser: http and https only.
    bool OpenInBrowser(const QString& address);
    void ShowLoadingPage();

    const AppInfo& m_Info;
    ShellOpen& m_Shell;
    const tavi::account::PurchaseDlgTimings m_Timings;
    bool m_bDragging = false;
    QPoint m_DragOffset;
    bool m_bShowLoading = true;
    bool m_bClosing = false;
    QTimer m_LoadingTimer;
    int m_iCertificateErrors = 0;

    QLabel* m_pBackground = nullptr;
    TaviWebView* m_wvWeb = nullptr;
    ServicePage* m_pPage = nullptr;
    TaviWebView* m_wvLoading = nullptr;
    QPushButton* m_pBtnExit = nullptr;
    WindowAccountBridge* m_pBridge = nullptr;
    QString m_OpenedHost;
};

// WelcomeMsgBox: the welcome page (a local page with "Show Me Welcome Next
// Time", bound to AppInfo::m_ShowWelcome and written at once) or the
// advertisement (fetched from the account web-service host while a local
// loading page shows, with a local failure page after 10 s).
//
// Links clicked in either page are never followed inside the box: they go
// to the shell-open layer handed in (default browser; local files only
// inside the program folder); when no browser can be started, a message box
// says so.
// The first click of a welcome box opens nothing. Pages run JavaScript
// only: no plug-ins, no developer tools. The caller makes the box, calls
// ShowPage (modal) and deletes it. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <QUrl>

class AppInfo;
class QCheckBox;
class QLabel;
class QPushButton;
class ShellOpen;
class TaviWebPage;
class TaviWebView;

namespace tavi::ui {

// The welcome box's waits; tests shorten them.
struct WelcomeTimings {
    int adTimeoutMs = 10000;  // the advertisement's time limit
};

}  // namespace tavi::ui

class WelcomeMsgBox : public QDialog {
    Q_OBJECT

public:
    // info: the options the box shows and writes, the advertisement's host;
    // shell: where clicked links open.
    WelcomeMsgBox(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
                  tavi::ui::WelcomeTimings timings = {});
    ~WelcomeMsgBox() override;

    // Shows the welcome page (true) or the advertisement (false) modal;
    // returns when the box is closed.
    void ShowPage(bool welcome);

    TaviWebView* FirstView() const { return m_pView1; }
    TaviWebPage* AdPage() const { return m_pPage2; }
    QCheckBox* CheckBox() const { return m_pCheck; }
    QPushButton* CloseButton() const { return m_pClose; }
    QString CurrentUrl() const { return m_CurrentUrl; }
    bool IsAdLoaded() const { return m_bAdLoaded; }
    bool IsTimedOut() const { return m_bTimedOut; }

    // The local pages below the program folder.
    static QString WelcomePagePath();
    static QString LoadingPagePath();
    static QString FailedPagePath();

public slots:
    void On_Close();
    void On_CBChecked(int state);
    void On_LinkClicked(const QUrl& url);
    void On_LinkClicked2(const QUrl& url);
    void On_WebView2LoadFinished(bool ok);
    void On_Timeout();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // In the middle of the primary screen, as the program's other boxes
    // (its top left corner kept on the screen). Left to Qt, a dialog
    // without a parent is centred on what the window system last reported
    // of the window it belongs to, moved by a guessed frame: a main window
    // reported at (0, 0) put the box at the screen's corner.
    void MoveToCenter();

    AppInfo& m_Info;
    ShellOpen& m_Shell;
    const tavi::ui::WelcomeTimings m_Timings;
    bool m_bFirstClickPending = true;
    bool m_bLocalPageLoaded = false;
    bool m_bAdLoaded = false;
    bool m_bTimedOut = false;
    bool m_bPageValid = true;
    QString m_CurrentUrl;

    QLabel* m_pBackground = nullptr;
    TaviWebPage* m_pPage1 = nullptr;
    TaviWebPage* m_pPage2 = nullptr;
    TaviWebView* m_pView1 = nullptr;
    TaviWebView* m_pView2 = nullptr;
    QPushButton* m_pClose = nullptr;
    QCheckBox* m_pCheck = nullptr;
    QTimer* m_pTimer = nullptr;
};

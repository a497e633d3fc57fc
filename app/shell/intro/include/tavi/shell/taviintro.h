// TAVIIntro: the pre-game dialog between choosing a game and playing it.
// The home page shows it twice per launch: ShowIntro presents the game's
// instruction page with a line per connected player and the buttons
// "Change Path", "Start", "How To Play" and "Cancel", and returns which one
// ended it; RunGame asks the home page to start the game and stays up as a
// modal window while the game runs, offering "Quit Game" after a while.
// Leaving it ends the phone control of the game; the game's own program is
// not closed.
//
// A frameless, translucent dialog made once by the home page with the home
// page as parent. No key closes it. Page functions go through the web
// host's CallPageFunction only; player names are escaped before they join
// the rich-text lines; links of the page open through the shell-open
// layer. GUI thread only.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>

class QAXWgt;
class QLabel;
class QPushButton;
class QScreen;
class iPhoneProxy;

namespace tavi::shell {

// The dialog's intervals; tests shorten them.
struct IntroTimings {
    int quitGameDelayMs = 10000;  // "Quit Game" appears this long after the game phase starts
};

}  // namespace tavi::shell

class AppInfo;
class ShellOpen;

class TAVIIntro : public QDialog {
    Q_OBJECT

public:
    // Results of the first phase.
    enum Result : int {
        Result_Start = 1,
        Result_Cancel = 2,
        Result_ChangePath = 3,
        Result_Closed = 4,
    };

    // proxy: the phone proxy whose records and retry limits the dialog uses
    // (the process's when null).
    TAVIIntro(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
              tavi::shell::IntroTimings timings = {}, iPhoneProxy* proxy = nullptr);
    ~TAVIIntro() override;

    // The first phase; returns m_iResult.
    int ShowIntro(int iGameIndex, const QString& sPage, bool bPathLock, const QString& sName1,
                  const QString& sName2, bool bSupport2P);
    // The game phase; its exec result.
    int RunGame();
    // Writes html to "TAVI/tempHTML.html" in the data folder and shows it.
    int SetPageHtml(const QString& html);
    void RefreshPage();
    void HideWebView();
    void CenterOnScreen();

    // The program-file chooser of "Change Path" (tests hand in their own).
    void SetFileChooser(std::function<QString(QWidget*)> chooser) { m_FileChooser = std::move(chooser); }

    int Result() const { return m_iResult; }
    QAXWgt* WebHost() const { return m_pWeb; }
    QPushButton* ChangePathButton() const { return m_pBrowse; }
    QPushButton* StartButton() const { return m_pStart; }
    QPushButton* HowToPlayButton() const { return m_pHowToPlay; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QPushButton* QuitGameButton() const { return m_pQuitGame; }
    QPushButton* CloseButton() const { return m_pClose; }
    QLabel* Player1Picture() const { return m_p1PPic; }
    QLabel* Player2Picture() const { return m_p2PPic; }
    QLabel* Player1Line() const { return m_p1PLine; }
    QLabel* Player2Line() const { return m_p2PLine; }
    QTimer* EnableTimer() { return &m_EnableTimer; }
    // The page file SetPageHtml writes.
    static QString TempPagePath();

signals:
    void UpdateExePath(int iIndex, QString strFilePath, QString strFileName);
    void CallStartGame();
    void QuitGameExcute();

public slots:
    void On_BTN_Cancel();
    void On_BTN_EXIT();
    void On_BTN_OK();
    void On_BTN_HowToPlay();
    void On_BTN_Browse();
    void On_EnabledTimer();
    void On_linkActivated(QString sLink);
    void On_PlayerStatusChanged(int iPlayerIndex, QString sDeviceName, int iStatus);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    AppInfo& m_Info;
    ShellOpen& m_Shell;
    void BuildUi();
    void LayoutUi();
    // The rich-text line of a connected player: a link named after the
    // device kind around the escaped name, then "(Connected)". A name too
    // long for the line is cut with an ellipsis, so "(Connected)" stays in
    // view.
    QString ConnectedLine(const QLabel* line, const QString& sName, int iDevType) const;
    // sName cut to fit the line beside suffix, escaped for rich text.
    static QString FittedName(const QLabel* line, const QString& sName, const QString& suffix);
    int DevTypeOf(int iPlayer) const;
    // The display changed: the web host follows the dialog.
    void On_DisplayChanged();
    void FollowWithWebHost();
    iPhoneProxy* Proxy() const;

    const tavi::shell::IntroTimings m_Timings;
    iPhoneProxy* m_pProxy = nullptr;
    int m_iResult = Result_Closed;
    int m_iGameIndex = -1;
    bool m_bSupport2P = false;
    bool m_bDragging = false;
    QPoint m_DragPos;
    QTimer m_EnableTimer;
    std::function<QString(QWidget*)> m_FileChooser;

    QLabel* m_pBack1 = nullptr;
    QLabel* m_pBack2 = nullptr;
    QLabel* m_pBack3 = nullptr;
    QLabel* m_pTitle = nullptr;
    QAXWgt* m_pWeb = nullptr;
    QLabel* m_p1PPic = nullptr;
    QLabel* m_p1PLine = nullptr;
    QLabel* m_p2PPic = nullptr;
    QLabel* m_p2PLine = nullptr;
    QPushButton* m_pClose = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QPushButton* m_pStart = nullptr;
    QPushButton* m_pHowToPlay = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pQuitGame = nullptr;
};

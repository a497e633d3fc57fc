// ulexGame: the program's main window. A frameless, picture-skinned window
// of fixed size with the home page on the right, a column of tab buttons on
// the left, the drag bar on top, the blocking overlay and the controller
// notice; it lives in the notification area with a tray icon and menu.
// Closing it only hides it: the program ends through On_MenuExit.
//
// What window messages brought on Windows (game-portal commands, the
// wake-up of a second start, activation) arrives here as frames from the
// single-instance socket (winEvent). GUI thread only; main makes the one
// instance and drives its start-up operations in order.
#pragma once

#include <tavi/core/programservices.h>
#include <tavi/shell/portalframe.h>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

class About;
class AccountStatus;
class AppInfo;
class AppMask;
class EventObj;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class ShellOpen;
class TAVIMsgBox;
class TAVIMsgBox02;
class TabHome;

namespace tavi::ui {
class BoxLine;
}

namespace tavi::shell {

// The main window's periods; tests shorten them or call the slots directly.
struct MainWindowTimings {
    int statusMs = 60000;   // account status and play time
    int connectMs = 12000;  // asks for a device while none is connected
    int newsMs = 2000;      // the advertisement, once
};

}  // namespace tavi::shell

class ulexGame : public QWidget {
    Q_OBJECT

public:
    // services: made by the program, outlive the window (the status report
    // goes out once a minute).
    explicit ulexGame(const ProgramServices& services, QWidget* parent = nullptr,
                      tavi::shell::MainWindowTimings timings = {});
    ~ulexGame() override;

    // Start-up operations, called by main in this order.
    void Init();
    // The welcome page when the option asks for it (modal).
    void ShowWelcome();
    void setLanguage(const QString& sLanguage);
    // The home page shows the user the login dialog logged in.
    void TakeStartupLogin();
    void ShowMe();
    void StartServices();
    // Looks for new games: the catalogue fetches the Home list again.
    void CheckNewGames();
    void ShowWizardIfNeeded();

    // A pairing is stored, or a device was ever connected.
    bool HasPairedDevice();
    // The paired-device file: data folder + "/TAVI/pairbook.config".
    static QString PairbookPath();

    // One native message; true when handled. Portal commands and the
    // wake-up that come before StartServices are logged and ignored.
    bool winEvent(const tavi::portal::PortalFrame& message);
    // Carries out a game-portal command text.
    void ParsePortalCommand(const QString& sCommand);
    // StartServices has run: the window obeys the wake-up and commands.
    bool IsStartupFinished() const { return m_bStartupFinished; }

    // Brings the autostart entry in line with AutoRun.
    void SyncStartupShortcut();
    // The tray balloon is still to come (it comes with the first Close only).
    bool TrayNoticePending() const { return m_bTrayNoticePending; }
    int TrayNoticeCount() const { return m_iTrayNoticeCount; }

    // Read by tests.
    TabHome* Home() const { return m_pTabHome; }
    QSystemTrayIcon* TrayIcon() const { return m_pTrayIcon; }
    QMenu* TrayMenu() const { return m_pTrayMenu; }
    QAction* AutoStartAction() const { return m_pActAutoStart; }
    QAction* ExitAction() const { return m_pActExit; }
    QAction* OpenAction() const { return m_pActOpen; }
    QAction* GuideAction() const { return m_pActGuide; }
    QPushButton* TabButton(int index) const;  // 0 Home .. 5 Help
    QPushButton* CloseButton() const { return m_pBtnClose; }
    QPushButton* MinButton() const { return m_pBtnMin; }
    QPushButton* UpdateButton() const { return m_pBtnUpdate; }
    QPushButton* EventButton() const { return m_pBtnEvent; }
    QLabel* DragBar() const { return m_pDragBar; }
    QLabel* Background() const { return m_pBackground; }
    AppMask* Overlay() const { return m_pOverlay; }
    TAVIMsgBox02* ControllerNotice() const { return m_pJoyNotice; }
    QTimer* ConnectTimer() const { return m_pConnectTimer; }
    QTimer* NewsTimer() const { return m_pNewsTimer; }
    QTimer* StatusTimer() const { return m_pStatusTimer; }
    // The play-time warnings of the account tick.
    void CheckPlayTime();
    // The advertisement page, modal.
    void ShowAdvertisement();
    // The line in which the program's boxes take turns above this window.
    tavi::ui::BoxLine* Boxes() const { return m_pBoxes; }
    EventObj* Events() const { return m_pEvents; }
    About* AboutDialog() const { return m_pAbout; }
    // Skins button with one picture for every state, sized to it, at (x, y).
    static void SetButtonPicture(QPushButton* button, int x, int y, const QString& sPath);

public slots:
    void On_Home_Clicked();
    void On_MyHome_Clicked();
    void On_Setting_Clicked();
    void On_Account_Clicked();
    void On_DM_Clicked();
    void On_HELP_Clicked();
    void On_UpdateClicked();
    void On_ExitClicked();
    void On_MinClicked();
    void On_TabEvents(int iCode);
    void On_DoBlockingApp(bool bShow);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void On_MenuStart(bool bChecked);
    void On_MenuOpen(bool bChecked);
    void On_MenuUpdate(bool bChecked);
    void On_MenuGuide(bool bChecked);
    void On_MenuWizard(bool bFromStart);
    void On_MenuAbout(bool bChecked);
    void On_MenuExit(bool bChecked);
    void On_CheckUserStatusTimer();
    void On_CheckConnectTimer();
    void On_m_ShowNewsTimer();
    void On_EventChange(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildUi();
    void BuildUiLayout();
    void SelectTab(int index);
    // The left column's buttons go under the home page.
    void KeepLeftColumnUnderHome();
    void RaiseToTop();
    // The advertisement is due: its place in the boxes' line, and its timer.
    void StartAdvertisementTimer();

    QPoint m_DragOffset;
    bool m_bDragArmed = false;
    bool m_bDragging = false;
    bool m_bStartupFinished = false;
    bool m_bWebEngineStarted = false;

    tavi::ui::BoxLine* m_pBoxes = nullptr;
    TAVIMsgBox* m_pMsgBox = nullptr;
    TabHome* m_pTabHome = nullptr;
    AppMask* m_pOverlay = nullptr;
    TAVIMsgBox02* m_pJoyNotice = nullptr;
    QLabel* m_pBackground = nullptr;
    QLabel* m_pDragBar = nullptr;
    QLabel* m_pControllers = nullptr;
    QPushButton* m_pBtnEvent = nullptr;
    QPushButton* m_pTabs[6] = {};
    QPushButton* m_pBtnUpdate = nullptr;
    QPushButton* m_pBtnClose = nullptr;
    QPushButton* m_pBtnMin = nullptr;
    QSystemTrayIcon* m_pTrayIcon = nullptr;
    QMenu* m_pTrayMenu = nullptr;
    QAction* m_pActAutoStart = nullptr;
    QAction* m_pActOpen = nullptr;
    QAction* m_pActUpdate = nullptr;
    QAction* m_pActGuide = nullptr;
    QAction* m_pActWizard = nullptr;
    QAction* m_pActAbout = nullptr;
    QAction* m_pActExit = nullptr;
    QTimer* m_pStatusTimer = nullptr;
    QTimer* m_pConnectTimer = nullptr;
    QTimer* m_pNewsTimer = nullptr;
    AppInfo& m_Info;
    ShellOpen& m_Shell;
    AccountStatus& m_AccountStatus;
    const tavi::shell::MainWindowTimings m_Timings;
    EventObj* m_pEvents = nullptr;
    About* m_pAbout = nullptr;
    int m_iAdPlace = 0;
    bool m_bTrayNoticePending = true;
    int m_iTrayNoticeCount = 0;
    // In auto mode the advertisement waits for the first opening from the tray.
    bool m_bAdArmedInAutoMode = false;
};

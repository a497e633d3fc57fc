// PhoneUi: what the phone proxy asks of the person at the desktop. The
// proxy is a service without widgets; the program hands it the desktop's
// implementation (the message box and the set-up wizard,
// tavi::phone::DesktopPhoneUi), tests hand it a silent one. An
// implementation reports the user's answer to a box by calling
// iPhoneProxy::On_MsgBoxClicked, and the wizard's end by emitting
// iPhoneProxy::WizardFinished. GUI thread only.
#pragma once

#include <QString>

class QWidget;

namespace tavi::phone {

class PhoneUi {
public:
    virtual ~PhoneUi() = default;

    // The widget the main window hands the proxy (its home page).
    virtual void SetMainWindow(QWidget* pWidget) = 0;
    virtual QWidget* MainWindow() const = 0;

    // The program's message box, shared with the pages: nothing of these
    // happens while there is none.
    // The widget the proxy's boxes belong over now; the box is centred
    // again.
    virtual void SetMsgBoxParent(QWidget* pWidget) = 0;
    // The box shows nothing, no other box of the program shows, and no
    // answer to it is still on its way.
    virtual bool IsMsgBoxFree() const = 0;
    // Takes the box down when it shows.
    virtual void HideMsgBox() = 0;
    // The result code of the box's last answer (for the log); -1 without
    // a box.
    virtual int MsgBoxResult() const = 0;
    // Answers the box with OK, as its user would.
    virtual void PressMsgBoxOk() = 0;

    // A lost phone is being reconnected: the box names it and offers OK
    // when it closes by itself (the proxy presses OK after a while), else
    // Cancel; centred again on request.
    virtual void ShowRecoveringBox(const QString& deviceName, bool closesItself, bool centre) = 0;
    // "Loading..." while a game module loads; a modal notice holds its
    // caller a moment. False, with nothing shown or kept for later, while
    // the box or another box of the program shows.
    virtual bool ShowLoadingNotice(bool modal) = 0;
    // Two players are connected: no wizard for a third device.
    virtual void ShowTwoPlayersBox() = 0;

    // The set-up wizard: opened at a page (restarted on request) with its
    // connection mode; closed back to its first page.
    virtual void ShowWizardPage(bool bRestart, int iPage, int iMode) = 0;
    virtual void CloseWizard() = 0;
    virtual bool IsWizardVisible() const = 0;
    // Gives the wizard a Qt parent (none with null); nothing without one.
    virtual void SetWizardParent(QWidget* pWidget) = 0;
};

}  // namespace tavi::phone

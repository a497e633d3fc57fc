// DesktopPhoneUi: the desktop's side of the phone proxy's PhoneUi. The
// proxy's boxes go to the program's message box, its wizard is the set-up
// wizard WizardDlg (made on first use, without parent, object name
// "WizardDlg"), whose pages reach the proxy through a WizardLink. The
// main window makes it with the proxy and the box and hands it to the
// proxy, which owns it. The settings and the shell-open layer go on to the
// wizard and outlive it. GUI thread only.
#pragma once

#include <tavi/phone/phoneui.h>

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class AppInfo;
class ShellOpen;
class iPhoneProxy;
class TAVIMsgBox;
class WizardDlg;

namespace tavi::phone {

class DesktopPhoneUi final : public PhoneUi {
public:
    // box may be null: the proxy's boxes are then left out.
    DesktopPhoneUi(AppInfo& info, ShellOpen& shell, iPhoneProxy& proxy, TAVIMsgBox* box);
    ~DesktopPhoneUi() override;
    DesktopPhoneUi(const DesktopPhoneUi&) = delete;
    DesktopPhoneUi& operator=(const DesktopPhoneUi&) = delete;

    void SetMainWindow(QWidget* pWidget) override;
    QWidget* MainWindow() const override;
    void SetMsgBoxParent(QWidget* pWidget) override;
    bool IsMsgBoxFree() const override;
    void HideMsgBox() override;
    int MsgBoxResult() const override;
    void PressMsgBoxOk() override;
    void ShowRecoveringBox(const QString& deviceName, bool closesItself, bool centre) override;
    bool ShowLoadingNotice(bool modal) override;
    void ShowTwoPlayersBox() override;
    void ShowWizardPage(bool bRestart, int iPage, int iMode) override;
    void CloseWizard() override;
    bool IsWizardVisible() const override;
    void SetWizardParent(QWidget* pWidget) override;

private:
    AppInfo& m_Info;
    ShellOpen& m_Shell;
    iPhoneProxy& m_Proxy;
    QPointer<TAVIMsgBox> m_MsgBox;
    QMetaObject::Connection m_Clicked;  // the box's answers to the proxy
    QPointer<WizardDlg> m_Wizard;
    QPointer<QWidget> m_pMainWindow;
    QPointer<QWidget> m_pMsgBoxParent;
};

}  // namespace tavi::phone

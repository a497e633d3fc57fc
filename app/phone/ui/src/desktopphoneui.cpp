#include <tavi/phone/desktopphoneui.h>

#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/phone/wizardlink.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>

namespace tavi::phone {

namespace {

// The wizard's pages read and connect through the proxy and follow its
// signals; a proxy that is gone reads as no device.
class ProxyWizardLink final : public WizardLink {
public:
    explicit ProxyWizardLink(iPhoneProxy* proxy) : m_Proxy(proxy) {
        connect(proxy, &iPhoneProxy::DeviceChangedEvent, this, &WizardLink::DeviceChangedEvent);
        connect(proxy, &iPhoneProxy::StatusChangedEvent, this, &WizardLink::StatusChangedEvent);
        connect(proxy, &iPhoneProxy::StatusChangedEvent_2P, this, &WizardLink::StatusChangedEvent_2P);
        connect(proxy, &iPhoneProxy::PinErrorEvent, this, &WizardLink::PinErrorEvent);
        connect(proxy, &iPhoneProxy::PinErrorEvent_2P, this, &WizardLink::PinErrorEvent_2P);
    }

    DeviceRecord* GetCurrentDevice() override { return m_Proxy ? m_Proxy->GetCurrentDevice() : &m_Empty; }
    DeviceRecord* GetCurrentDevice_2P() override {
        return m_Proxy ? m_Proxy->GetCurrentDevice_2P() : &m_Empty;
    }
    DeviceRecord* FindDevice(const QString& strName) const override {
        return m_Proxy ? m_Proxy->FindDevice(strName) : nullptr;
    }
    QList<DeviceRecord*> GetDeviceList() const override {
        return m_Proxy ? m_Proxy->GetDeviceList() : QList<DeviceRecord*>();
    }
    int ConnectDevice(const DeviceRecord* pDevice, int iPinCode) override {
        return m_Proxy ? m_Proxy->ConnectDevice(pDevice, iPinCode) : 0;
    }
    int ConnectDevice_2P(const DeviceRecord* pDevice, int iPinCode) override {
        return m_Proxy ? m_Proxy->ConnectDevice_2P(pDevice, iPinCode) : 0;
    }
    int GetStatus() const override { return m_Proxy ? m_Proxy->GetStatus() : ICS_DISCONNECTED; }
    int GetStatus_2P() const override { return m_Proxy ? m_Proxy->GetStatus_2P() : ICS_DISCONNECTED; }

private:
    QPointer<iPhoneProxy> m_Proxy;
    DeviceRecord m_Empty;
};

// A modeless warning, left and vertically centred, that waits its turn.
tavi::ui::MsgBoxRequest WarningBox(const QString& text, int buttons) {
    return tavi::ui::MsgBoxRequest(text, MBS_WARNING | buttons).Modeless();
}

}  // namespace

DesktopPhoneUi::DesktopPhoneUi(AppInfo& info, ShellOpen& shell, iPhoneProxy& proxy, TAVIMsgBox* box)
    : m_Info(info), m_Shell(shell), m_Proxy(proxy), m_MsgBox(box) {
    if (m_MsgBox)
        m_Clicked =
            QObject::connect(m_MsgBox, &TAVIMsgBox::OnClicked, &m_Proxy, &iPhoneProxy::On_MsgBoxClicked);
}

DesktopPhoneUi::~DesktopPhoneUi() {
    QObject::disconnect(m_Clicked);
    delete m_Wizard.data();
}

void DesktopPhoneUi::SetMainWindow(QWidget* pWidget) { m_pMainWindow = pWidget; }

QWidget* DesktopPhoneUi::MainWindow() const { return m_pMainWindow; }

void DesktopPhoneUi::SetMsgBoxParent(QWidget* pWidget) {
    if (!m_MsgBox) return;
    m_pMsgBoxParent = pWidget;
    // The box centres on the screen whatever its parent. It stays up
    // meanwhile: taking a modal box down would end its run unanswered.
    m_MsgBox->MoveToCenter();
}

bool DesktopPhoneUi::IsMsgBoxFree() const {
    // Taken too while another box of the line shows: a request now would
    // wait in the queue and come up after it went, out of date by then.
    return m_MsgBox && !m_MsgBox->IsBusy() && !m_MsgBox->IsAnswering();
}

void DesktopPhoneUi::HideMsgBox() {
    if (m_MsgBox && m_MsgBox->isVisible()) m_MsgBox->hide();
}

int DesktopPhoneUi::MsgBoxResult() const { return m_MsgBox ? m_MsgBox->GetResult() : MBR_NONE; }

void DesktopPhoneUi::PressMsgBoxOk() {
    if (m_MsgBox) m_MsgBox->On_OKClicked();
}

void DesktopPhoneUi::ShowRecoveringBox(const QString& deviceName, bool closesItself, bool centre) {
    if (!m_MsgBox) return;
    // The boxes' texts keep the proxy's translation context.
    // The name is the phone's own: Fill escapes it.
    m_MsgBox->ShowMsg(WarningBox(QCoreApplication::translate("iPhoneProxy", "It is recovering connection with %iPhoneName%"),
                                 closesItself ? MBS_OK : MBS_CANCEL)
                          .Fill(QLatin1String("%iPhoneName%"), deviceName));
    if (centre && m_MsgBox) m_MsgBox->MoveToCenter();
}

bool DesktopPhoneUi::ShowLoadingNotice(bool modal) {
    // Left out while the line is taken: kept for later, it would show
    // after the load it is for, with no one left to take it down.
    if (!m_MsgBox || m_MsgBox->IsBusy()) return false;
    m_MsgBox->ShowMsg(
        tavi::ui::MsgBoxRequest(QCoreApplication::translate("iPhoneProxy", "Loading..."), MBS_PROGRESS).Modeless(!modal));
    return true;
}

void DesktopPhoneUi::ShowTwoPlayersBox() {
    if (!m_MsgBox) return;
    QObject::disconnect(m_MsgBox, &TAVIMsgBox::OnCancelRecover, &m_Proxy, &iPhoneProxy::On_MsgBoxClicked);
    m_MsgBox->ShowMsg(
        WarningBox(QCoreApplication::translate("iPhoneProxy", "Two Player are connected."), MBS_OK));
    if (m_MsgBox) m_MsgBox->MoveToCenter();
}

void DesktopPhoneUi::ShowWizardPage(bool bRestart, int iPage, int iMode) {
    if (!m_Wizard) {
        m_Wizard = new WizardDlg(m_Info, m_Shell, nullptr, new ProxyWizardLink(&m_Proxy));
        m_Wizard->setObjectName(QStringLiteral("WizardDlg"));
        QObject::connect(m_Wizard, &Wizard::WizardFinished, &m_Proxy, &iPhoneProxy::WizardFinished);
    }
    if (bRestart) m_Wizard->RestartAtPage(iPage);
    m_Wizard->SetField(QStringLiteral("ConnectManaul"), iMode == 1   ? QStringLiteral("1")
                                                        : iMode == 2 ? QStringLiteral("2")
                                                                     : QStringLiteral("0"));
    if (!m_Wizard->isVisible()) m_Wizard->show();
}

void DesktopPhoneUi::CloseWizard() {
    if (!m_Wizard || !m_Wizard->isVisible()) return;
    m_Wizard->RestartAtPage(0);
    m_Wizard->hide();
}

bool DesktopPhoneUi::IsWizardVisible() const { return m_Wizard && m_Wizard->isVisible(); }

void DesktopPhoneUi::SetWizardParent(QWidget* pWidget) {
    if (!m_Wizard) return;
    m_Wizard->setParent(pWidget, m_Wizard->windowFlags());
    m_Wizard->update();
}

}  // namespace tavi::phone

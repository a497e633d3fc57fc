// A PhoneUi that shows nothing: it notes what the proxy asks for, one line
// each in order, and plays a box and a wizard that are up from their
// showing until they are taken down.
#pragma once

#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/phoneui.h>

#include <QStringList>

#include <memory>

namespace phonetest {

class SilentPhoneUi final : public tavi::phone::PhoneUi {
public:
    // Hands a new one to the proxy, which owns it; it lives as long as the
    // proxy keeps it.
    static SilentPhoneUi* HandTo(iPhoneProxy* proxy) {
        auto ui = std::make_unique<SilentPhoneUi>();
        SilentPhoneUi* raw = ui.get();
        proxy->SetUi(std::move(ui));
        return raw;
    }

    void SetMainWindow(QWidget* pWidget) override { m_MainWindow = pWidget; }
    QWidget* MainWindow() const override { return m_MainWindow; }
    void SetMsgBoxParent(QWidget*) override {}
    bool IsMsgBoxFree() const override { return !boxUp; }
    void HideMsgBox() override { boxUp = false; }
    int MsgBoxResult() const override { return -1; }
    void PressMsgBoxOk() override {
        asked << QStringLiteral("press OK");
        boxUp = false;
    }
    void ShowRecoveringBox(const QString& deviceName, bool closesItself, bool centre) override {
        asked << QStringLiteral("recovering %1 %2%3")
                     .arg(deviceName, closesItself ? "OK" : "Cancel", centre ? " centred" : "");
        boxUp = true;
    }
    bool ShowLoadingNotice(bool modal) override {
        if (boxUp) return false;
        asked << (modal ? QStringLiteral("loading modal") : QStringLiteral("loading"));
        boxUp = true;
        return true;
    }
    void ShowTwoPlayersBox() override {
        asked << QStringLiteral("two players");
        boxUp = true;
    }
    void ShowWizardPage(bool bRestart, int iPage, int iMode) override {
        asked << QStringLiteral("wizard %1 page %2 mode %3")
                     .arg(bRestart ? "restart" : "as is")
                     .arg(iPage)
                     .arg(iMode);
        wizardUp = true;
    }
    void CloseWizard() override { wizardUp = false; }
    bool IsWizardVisible() const override { return wizardUp; }
    void SetWizardParent(QWidget*) override {}

    QStringList asked;
    bool boxUp = false;
    bool wizardUp = false;

private:
    QWidget* m_MainWindow = nullptr;
};

}  // namespace phonetest

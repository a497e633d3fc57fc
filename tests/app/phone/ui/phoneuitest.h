// Shared by the phone page tests: event-loop waits, the program's message
// box made first and the proxy released last, simulated phones on their
// own loopback addresses (the page tells players apart by address), and
// an answerer for the message box.
#pragma once

#include "../desktopui.h"
#include "qt_testkit.h"
#include "sim_phone.h"

#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/ui/tavimsgbox.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace phoneuitest {

inline std::string S(const QString& s) { return s.toStdString(); }

inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, {.eventMs = 10, .napMs = 1});
}
inline void Spin(int ms) { qttest::Spin(ms, {.eventMs = 10, .napMs = 1}); }

inline TAVIMsgBox* Box() { return TAVIMsgBox::GetInstance(false); }
inline bool BoxShows() { return Box() && Box()->isVisible(); }

// A simulated phone listening on 127.0.0.<host>.
struct LoopPhone {
    LoopPhone(int host, const QString& phoneName, int pin = 1234)
        : name(phoneName), address(QStringLiteral("127.0.0.%1").arg(host)), sim(Options(host, pin)) {}
    static sim::SimPhone::Options Options(int host, int pin) {
        sim::SimPhone::Options o;
        o.listenAddress = "127.0.0." + std::to_string(host);
        o.expectedPin = pin;
        o.appVersion = 0x1002;
        return o;
    }
    QString Address() const { return address; }
    BonjourRecord Record() const {
        return BonjourRecord(name, QStringLiteral("_tavi._tcp"), QStringLiteral("local."), Address(),
                             QString::number(sim.Port()));
    }
    QString name;
    QString address;
    sim::SimPhone sim;
};

// Runs act every time the widget shows (the proxy may ask again while a
// first answer is on its way); counts the runs.
class EveryShowing : public QObject {
public:
    EveryShowing(QWidget* target, std::function<void()> act) : m_Target(target), m_Act(std::move(act)) {
        m_Timer.setInterval(5);
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            if (!m_Target || !m_Target->isVisible() || m_bBusy) return;
            m_bBusy = true;
            ++count;
            m_Act();
            m_bBusy = false;
        });
        m_Timer.start();
    }
    int count = 0;

private:
    QPointer<QWidget> m_Target;
    std::function<void()> m_Act;
    QTimer m_Timer;
    bool m_bBusy = false;
};

// The program's message box and a fresh proxy per test, which shows its
// boxes and wizard on the desktop; automatic connection back on and the
// services released afterwards.
class PhoneUiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        proxy = iPhoneProxy::GetInstance();
        phonetest::UseDesktopUi(proxy);
        AppInfo::GetInstance()->m_AutoConnectDevice = true;
    }
    void TearDown() override {
        if (TAVIMsgBox* box = Box()) box->hide();
        TAVIMsgBox::ReleaseInstance();
        iPhoneProxy::ReleaseInstance();
        PairbookSetting::ReleaseInstance();
        AppInfo::GetInstance()->m_AutoConnectDevice = true;
        qttest::ResetProgramState();
    }
    iPhoneProxy* proxy = nullptr;
};

}  // namespace phoneuitest

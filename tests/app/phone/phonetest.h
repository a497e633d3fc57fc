// Shared helpers of the phone proxy tests: event-loop waits, a recorder of
// the proxy's status signals in emission order, a fixture with a fresh
// proxy per test (showing nothing: a silent PhoneUi), and a listener whose accept queue is full, so a connect
// to it stays pending.
#pragma once

#include "phone_record.h"
#include "qt_testkit.h"
#include "silentphoneui.h"

#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneproxy.h>

#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace phonetest {

using ::PhoneRecord;

inline constexpr qttest::LoopPace kPace{.eventMs = 10, .napMs = 1};

// Runs the event loop until pred holds; false on timeout.
inline bool SpinUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    return qttest::WaitUntil(pred, timeoutMs, kPace);
}

inline void Spin(int ms) { qttest::Spin(ms, kPace); }

// "S1:<status>" and "S2:<status>" for StatusChangedEvent(_2P), "P<player>:
// <name>:<status>" for PlayerStatusChanged, "PIN1"/"PIN2" for the PIN errors.
class Recorder : public QObject {
public:
    explicit Recorder(iPhoneProxy* proxy) {
        connect(proxy, &iPhoneProxy::StatusChangedEvent, this,
                [this](int s) { lines << QStringLiteral("S1:%1").arg(s); });
        connect(proxy, &iPhoneProxy::StatusChangedEvent_2P, this,
                [this](int s) { lines << QStringLiteral("S2:%1").arg(s); });
        connect(proxy, &iPhoneProxy::PlayerStatusChanged, this, [this](int p, const QString& name, int s) {
            lines << QStringLiteral("P%1:%2:%3").arg(p).arg(name).arg(s);
        });
        connect(proxy, &iPhoneProxy::PinErrorEvent, this, [this] { lines << QStringLiteral("PIN1"); });
        connect(proxy, &iPhoneProxy::PinErrorEvent_2P, this, [this] { lines << QStringLiteral("PIN2"); });
    }
    // Only the lines that begin with prefix.
    QStringList Only(const QString& prefix) const { return lines.filter(QRegularExpression("^" + prefix)); }
    QStringList lines;
};

// A fresh proxy per test with a silent PhoneUi (ui; a test that hands the
// proxy another one leaves it dangling); automatic connection back on
// afterwards.
class ProxyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        proxy = iPhoneProxy::GetInstance();
        ui = SilentPhoneUi::HandTo(proxy);
        rec = std::make_unique<Recorder>(proxy);
    }
    void TearDown() override {
        rec.reset();
        AppInfo::GetInstance()->m_AutoConnectDevice = true;
        qttest::ResetProgramState();
    }
    bool WaitStatus(int status, int player = PLAYER_1P, int timeoutMs = 5000) {
        return SpinUntil(
            [&] { return (player == PLAYER_1P ? proxy->GetStatus() : proxy->GetStatus_2P()) == status; },
            timeoutMs);
    }
    void Restart() {
        TearDown();
        SetUp();
    }

    iPhoneProxy* proxy = nullptr;
    SilentPhoneUi* ui = nullptr;
    std::unique_ptr<Recorder> rec;
};

// A loopback listener whose accept queue is full: later connection
// attempts get no answer, so a connect to it waits.
class StuckListener {
public:
    StuckListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 0);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~StuckListener() {
        for (int c : fillers_) close(c);
        close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace phonetest

// A connected phone whose app restarts: it goes away for a moment and
// comes back, listening again and announcing itself for discovery again,
// while automatic connection is on. On the real phone page, proxy and
// discovery library (announcements broadcast on lo): back with another
// PIN, the phone page's PIN prompt opens and the PIN typed into it
// connects; back with the same PIN, the phone connects again without a
// prompt. The proxy's intervals are shortened in proportion (a recovery
// tick, the recovering box closing itself after two ticks); the gaps are
// counted in ticks.
#include "../fake_dnssd.h"
#include "phoneuitest.h"
#include "qt_typing.h"
#include "scout_phone.h"

#include <tavi/core/shellopen.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/phone/pincodedlg.h>

#include <discovery/scout_wire.h>

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTimer>

#include <memory>
#include <string>

using phoneuitest::S;
using phoneuitest::WaitUntil;

namespace {

constexpr int kTickMs = 500;
constexpr int kOldPin = 1234;
constexpr int kNewPin = 4321;
const QString kName = QStringLiteral("Phone A");

// A phone app on its own loopback address: while it runs it listens there
// and announces itself from there.
class RestartingPhone {
public:
    explicit RestartingPhone(int host)
        : m_Address("127.0.0." + std::to_string(host)), m_Scout(m_Address, scoutnet::wire::kDefaultPort) {
        m_Announcement.format = scoutnet::wire::kFormatFields;
        m_Announcement.text = S(kName) + "\tAndroid";
        QObject::connect(&m_Every, &QTimer::timeout, [this] {
            if (m_Sim) m_Scout.Announce(m_Announcement);
        });
        m_Every.start(50);
    }
    // The app starts: it listens on port (any free one for 0) and expects pin.
    void Start(int pin, uint16_t port) {
        sim::SimPhone::Options o;
        o.listenAddress = m_Address;
        o.listenPort = port;
        o.expectedPin = pin;
        m_Sim = std::make_unique<sim::SimPhone>(o);
        m_Announcement.port = m_Sim->Port();
    }
    // The app ends: the link drops, nothing listens or announces.
    void Stop() { m_Sim.reset(); }
    uint16_t Port() const { return m_Sim ? m_Sim->Port() : 0; }

private:
    std::string m_Address;
    testscout::Phone m_Scout;
    scoutnet::wire::Announcement m_Announcement;
    std::unique_ptr<sim::SimPhone> m_Sim;
    QTimer m_Every;
};

struct Gap {
    const char* what;
    int ms;
};

// Gaps around the box's close (two ticks after the first tick): the phone
// is back before a tick's attempt, during the last attempts, or as the
// box closes.
constexpr Gap kGaps[] = {
    {"1 tick", kTickMs},      {"1.5 ticks", kTickMs * 3 / 2},
    {"2 ticks", kTickMs * 2}, {"2.5 ticks", kTickMs * 5 / 2},
    {"3 ticks", kTickMs * 3},
};
// The discovery library forgets a silent phone after five ticks (5 s to
// the recovery's 1 s): a phone back sooner is not reported again by it.
constexpr int kExpiryMs = 5 * kTickMs;

// Sleeps ms with the event loop running: the phone's time away.
void Away(int ms) { qttest::Spin(ms, {.eventMs = 10, .napMs = 1}); }

class PhoneReturn : public phoneuitest::PhoneUiFixture {
protected:
    void TearDown() override {
        Clear();
        PhoneUiFixture::TearDown();
    }
    void Clear() {
        prompts.reset();
        page.reset();
        phone.reset();
    }
    // A fresh program with the page, discovery started, and the paired
    // phone connected by automatic connection once discovery found it.
    void ConnectedPhone() {
        Clear();
        PhoneUiFixture::TearDown();
        PhoneUiFixture::SetUp();
        iPhoneProxy::Timings t;
        t.recoverIntervalMs = kTickMs;
        t.msgBoxCloseMs = 2 * kTickMs;
        t.discoveryExpireMs = kExpiryMs;
        proxy->SetTimings(t);
        proxy->SetDnsSdApi(std::make_shared<FakeDnsSd>());
        PairbookSetting::GetInstance()->SetPin(kName, kOldPin, false);
        page = std::make_unique<iPhoneSetting>(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
        prompts =
            std::make_unique<phoneuitest::EveryShowing>(page->PinDialog(PLAYER_1P), [this] { Answer(); });
        phone = std::make_unique<RestartingPhone>(2);
        phone->Start(kOldPin, 0);
        ASSERT_EQ(0, proxy->StartSearch());
        ASSERT_TRUE(WaitUntil([&] { return proxy->GetStatus() == ICS_CONNECTED; }));
    }
    // The app restarts: away for ms, then back on port with pin.
    void Restart(int ms, int pin, uint16_t port) {
        phone->Stop();
        ASSERT_TRUE(WaitUntil([&] { return proxy->GetStatus() == ICS_RECOVERING; }));
        Away(ms);
        phone->Start(pin, port);
    }
    // The prompt is answered with the new PIN as a person types it, once
    // it has the focus.
    void Answer() {
        PinCodeDlg* dlg = page->PinDialog(PLAYER_1P);
        if (!WaitUntil([&] { return dlg->isActiveWindow(); })) {
            ADD_FAILURE() << "the prompt never became active";
        } else if (!qttest::TypeOnFocus(QString::number(kNewPin)) || !qttest::PressOnFocus(Qt::Key_Return)) {
            ADD_FAILURE() << "no window has the focus";
        }
        if (dlg->isVisible()) dlg->CancelPrompt();
    }
    // After the phone came back: connected with pin, having asked for it
    // as many times as prompted says.
    void ExpectConnectedWith(int pin, int prompted) {
        // The recovery's box closes after two ticks, its next tick lets the
        // player go, and an attempt asks the phone, at once or, for a phone
        // back later, once the discovery library has kept it past its
        // expiry time; generous for a loaded machine.
        const bool connected = WaitUntil(
            [&] { return proxy->GetStatus() == ICS_CONNECTED && prompts->count >= prompted; }, 40 * kTickMs);
        EXPECT_TRUE(connected) << "status " << proxy->GetStatus() << ", " << prompts->count << " prompts";
        EXPECT_EQ(prompted, prompts->count);
        const PairEntry* paired = PairbookSetting::GetInstance()->FindPin(kName);
        ASSERT_NE(nullptr, paired);
        EXPECT_EQ(pin, paired->pin);
        EXPECT_FALSE(page->PinDialog(PLAYER_1P)->isVisible());
    }

    // Every gap: connected, away for the gap, back where it was with pin.
    void EachGap(int pin, int prompted) {
        for (const Gap& gap : kGaps) {
            SCOPED_TRACE(gap.what);
            ASSERT_NO_FATAL_FAILURE(ConnectedPhone());
            ASSERT_NO_FATAL_FAILURE(Restart(gap.ms, pin, phone->Port()));
            ExpectConnectedWith(pin, prompted);
        }
    }

    std::unique_ptr<iPhoneSetting> page;
    std::unique_ptr<phoneuitest::EveryShowing> prompts;
    std::unique_ptr<RestartingPhone> phone;
};

}  // namespace

TEST_F(PhoneReturn, BackWithAnotherPinAsksForIt) { EachGap(kNewPin, 1); }

TEST_F(PhoneReturn, BackWithTheSamePinConnectsWithoutAPrompt) { EachGap(kOldPin, 0); }

// While the discovery library still holds the phone, it reports nothing
// about its return: back after a tick on another port (a restarted app may
// listen elsewhere; the recovery tries the old one until its box closes),
// or back where it was only after the player was let go. The phone must
// not drop out of the list for good, and it connects again.
TEST_F(PhoneReturn, BackUnreportedIsListedAndConnected) {
    struct Case {
        const char* what;
        int ms;
        bool anotherPort;
        int pin;
        int prompted;
    } cases[] = {
        {"another port, same PIN", kTickMs, true, kOldPin, 0},
        {"another port, another PIN", kTickMs, true, kNewPin, 1},
        {"after the let-go, same PIN", 4 * kTickMs, false, kOldPin, 0},
        {"after the let-go, another PIN", 4 * kTickMs, false, kNewPin, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(ConnectedPhone());
        ASSERT_NO_FATAL_FAILURE(Restart(c.ms, c.pin, c.anotherPort ? 0 : phone->Port()));
        ExpectConnectedWith(c.pin, c.prompted);
        ASSERT_NE(nullptr, proxy->FindDevice(kName));
        EXPECT_EQ(phone->Port(), proxy->FindDevice(kName)->port);
    }
}

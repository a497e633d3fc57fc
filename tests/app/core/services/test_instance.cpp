// The shape of the program's services: made once, released once, never
// handed out half-destroyed, and released newest first at the end.
#include <tavi/core/instance.h>
#include <tavi/core/signalbridge.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

// A service whose destructor asks for itself and for another service, as
// a dying service's signals may.
template <int N>
class Service {
public:
    static Service* GetInstance() {
        return s_Instance.Get([] { return new Service(); }, &Service::ReleaseInstance);
    }
    static Service* Peek() { return s_Instance.Peek(); }
    static void ReleaseInstance() { s_Instance.Release(); }
    static inline std::function<void()> onEnd;

    ~Service() {
        Journal().push_back("end " + std::to_string(N));
        if (onEnd) onEnd();
        s_Instance.Forget(this);
    }

private:
    static inline tavi::core::InstanceSlot<Service> s_Instance;
};

using A = Service<1>;
using B = Service<2>;
using C = Service<3>;

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override { Journal().clear(); }
    void TearDown() override {
        A::onEnd = B::onEnd = C::onEnd = nullptr;
        tavi::core::ReleaseAllInstances();
    }
};

}  // namespace

TEST_F(InstanceTest, MadeOnceReleasedOnceMadeAfreshLater) {
    EXPECT_EQ(A::Peek(), nullptr);
    A* first = A::GetInstance();
    EXPECT_EQ(A::GetInstance(), first);
    EXPECT_EQ(tavi::core::LiveInstanceCount(), 1);
    A::ReleaseInstance();
    A::ReleaseInstance();  // nothing left: nothing happens
    EXPECT_EQ(Journal(), std::vector<std::string>{"end 1"});
    EXPECT_EQ(A::Peek(), nullptr);
    EXPECT_EQ(tavi::core::LiveInstanceCount(), 0);
    EXPECT_NE(A::GetInstance(), nullptr);
}

TEST_F(InstanceTest, ADyingServiceIsNeverHandedOutAndNotMadeAgain) {
    A::GetInstance();
    A* seen = reinterpret_cast<A*>(1);
    A* peeked = reinterpret_cast<A*>(1);
    A::onEnd = [&] {
        seen = A::GetInstance();
        peeked = A::Peek();
        A::ReleaseInstance();  // a release from inside the release
    };
    A::ReleaseInstance();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(peeked, nullptr);
    EXPECT_EQ(A::Peek(), nullptr);
    EXPECT_EQ(Journal().size(), 1u);
    EXPECT_EQ(tavi::core::LiveInstanceCount(), 0);
}

TEST_F(InstanceTest, ADeleteElsewhereEmptiesTheSlot) {
    delete A::GetInstance();
    EXPECT_EQ(A::Peek(), nullptr);
    EXPECT_EQ(tavi::core::LiveInstanceCount(), 0);
    A::ReleaseInstance();
    EXPECT_EQ(Journal().size(), 1u);
}

TEST_F(InstanceTest, ReleaseAllGoesNewestFirstAndTakesWhatAReleaseMakes) {
    A::GetInstance();
    B::GetInstance();
    // B's end asks for C, which is made then and must go too.
    B::onEnd = [] { C::GetInstance(); };
    tavi::core::ReleaseAllInstances();
    // C is the newest once made, so it goes before A.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"end 2", "end 3", "end 1"}));
    EXPECT_EQ(tavi::core::LiveInstanceCount(), 0);
    EXPECT_EQ(C::Peek(), nullptr);
}

// SIGTERM arrives as one Qt signal on this thread; the bridge's end puts
// the default action back, and a second bridge while one lives stays off.
TEST(SignalBridge, TermArrivesAsAQtSignal) {
    tavi::core::SignalBridge bridge;
    ASSERT_TRUE(bridge.IsInstalled());
    {
        tavi::core::SignalBridge second;
        EXPECT_FALSE(second.IsInstalled());
    }
    QSignalSpy spy(&bridge, &tavi::core::SignalBridge::Received);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), SIGTERM);
    EXPECT_TRUE(bridge.Requested());
}

// Timings of the whole road, on the set-up of the road's test (the program,
// the stand-in service, phone and game under an X server of their own in a
// private network namespace): start to logged in with the stored login,
// manual connect to phone connected, Start to module loaded with the phone
// in the game view, phone input to key at the game, and phone listening
// again to reconnected. Prints a table with the targets. Run it through the
// test's wrapper, e.g.
//   tests/e2e/e2e_netns.sh build/bin/e2e_bench [rounds]
// With QT_MESSAGE_PATTERN='%{time process} %{message}' the program's log
// shows where a timing's time goes (the driver marks Start and the game
// view in it).
#include "road_stage.h"

#include <tavi/phone/iphoneproxy.h>

#include <QFile>
#include <QtDebug>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kEnvStartNs[] = "E2E_START_NS";
constexpr char kEnvRounds[] = "E2E_ROUNDS";

int64_t NowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Polls test with a short nap (timings in milliseconds need finer steps
// than the road's waits).
template <class Pred>
bool FineUntil(Pred test, int timeoutMs) {
    const int64_t deadline = NowNs() + static_cast<int64_t>(timeoutMs) * 1000000;
    while (!test()) {
        if (NowNs() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// One line "name v1 v2 ..." (milliseconds) of the timings file.
void Record(const char* name, const std::vector<double>& values) {
    QFile f(Env(kEnvTimings));
    if (!f.open(QIODevice::Append)) return;
    std::string line = name;
    for (double v : values) line += " " + std::to_string(v);
    line += "\n";
    f.write(line.c_str());
}

}  // namespace

TEST(Phase, bench) {
    const PhoneControl phone = Phone();
    const int rounds = std::max(1, Env(kEnvRounds).toInt());

    // 1. Start to logged in, with the stored login.
    const int64_t started = Env(kEnvStartNs).toLongLong();
    ASSERT_TRUE(FineUntil(
        [] {
            return OnGui([] {
                       ulexGame* w = MainWindow();
                       return w && w->isVisible() && w->IsStartupFinished() && !FindVisible<TAVILogin>();
                   }).value_or(false);
        },
        60000))
        << "the stored login did not log in";
    Record("login", {Ms(NowNs() - started)});

    // 2. Manual connect (Next on the PIN page) to phone connected.
    ASSERT_NO_FATAL_FAILURE(OpenWizardOnTheIPhoneLink());
    ASSERT_NO_FATAL_FAILURE(EnterAddress(Env(kEnvPhoneAddress)));
    ASSERT_TRUE(Until(
        [] {
            if (std::optional<QString> text = BoxText(); text && text->contains(QLatin1String("net id")))
                AnswerBox({&TAVIMsgBox::m_pYes, &TAVIMsgBox::m_pOK});
            return WizardPageShown() == WizardDlg::kPinCode && !BoxText();
        },
        10000));
    QLineEdit* pin = Look([] { return static_cast<PinCodePage*>(FindAny<WizardDlg>()->Page(8))->PinField(); });
    ASSERT_NE(pin, nullptr);
    TypeInto(pin, Env(kEnvPhonePin));
    ASSERT_TRUE(Until([&] { return pin->text() == Env(kEnvPhonePin); }, 5000));
    QPushButton* next = Look([] { return FindAny<WizardDlg>()->NextButton(); });
    const int64_t pressed = NowNs();
    Click(next);
    ASSERT_TRUE(FineUntil(
        [] { return OnGui([] { return iPhoneProxy::GetInstance()->GetStatus() == 3; }).value_or(false); }, 10000))
        << "the phone did not connect";
    Record("connect", {Ms(NowNs() - pressed)});
    ASSERT_TRUE(Until([] { return WizardPageShown() == WizardDlg::kFinish; }, 10000));
    Click(Look([] { return FindAny<WizardDlg>()->FinishButton(); }));
    ASSERT_TRUE(Until([] { return WizardPageShown() < 0; }, 10000));

    // 3. Start to module loaded and the phone in the game view.
    ASSERT_NO_FATAL_FAILURE(InstallTheGame());
    const int views = phone.Count(QStringLiteral("game view"));
    const int played = phone.Count(QStringLiteral("played "));
    Click(Look([] { return Home()->DetailPanel()->ActionButton(); }));
    ASSERT_TRUE(Until([] { return FindVisible<TAVIIntro>() != nullptr; }, 20000));
    QPushButton* start = Look([] { return FindVisible<TAVIIntro>()->StartButton(); });
    qDebug("e2e_bench , Start pressed");
    const int64_t startPressed = NowNs();
    Click(start);
    ASSERT_TRUE(FineUntil([&] { return phone.Count(QStringLiteral("game view")) > views; }, 20000));
    qDebug("e2e_bench , the phone is in the game view");
    Record("gameview", {Ms(NowNs() - startPressed)});
    Until(
        [] {
            if (BoxText()) AnswerBox({&TAVIMsgBox::m_pOK});
            return false;
        },
        1000, 100);
    ASSERT_TRUE(PollUntil([] { return FocusedWindowName() == QLatin1String(kGameTitle); }, 20000));
    ASSERT_TRUE(phone.WaitCount(QStringLiteral("played "), played, 30000));

    // 4. Phone input to key at the game: button 8 (Return), each press from
    // the phone's command to the game's keys file.
    const QString keys = FindKeysFile(GamesFolder());
    ASSERT_FALSE(keys.isEmpty());
    std::vector<double> keyMs;
    for (int i = 0; i < rounds * 20; ++i) {
        const qsizetype before = Presses(keys).size();
        const int64_t sent = NowNs();
        ASSERT_TRUE(phone.Send("key 8"));
        ASSERT_TRUE(FineUntil([&] { return Presses(keys).size() > before; }, 5000));
        keyMs.push_back(Ms(NowNs() - sent));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    Record("key", keyMs);

    // Leave the game.
    const GameItem item = Look([] { return GameEntry(Env(kEnvGameId)); });
    if (const pid_t game = ProcessOf(QString(item.ExeName).remove(QLatin1Char('"'))); game > 0) ::kill(game, SIGTERM);
    Click(Look([] { return FindVisible<TAVIIntro>()->QuitGameButton(); }));
    ASSERT_TRUE(Until([] { return FindVisible<TAVIIntro>() == nullptr; }, 20000));

    // 5. Phone listening again to reconnected, each drop as soon as the
    // phone page shows the phone back (a phone lost again right after its
    // return). Each round is recorded as it ends: a failed round keeps the
    // ones before it in the table.
    for (int i = 0; i < rounds * 3; ++i) {
        const int dropped = phone.Count(QStringLiteral("dropped, listening again"));
        const int accepted = phone.Count(QStringLiteral("pin accepted"));
        ASSERT_TRUE(phone.Send("drop"));
        ASSERT_TRUE(FineUntil([&] { return phone.Count(QStringLiteral("dropped, listening again")) > dropped; }, 5000));
        const int64_t listening = NowNs();
        ASSERT_TRUE(FineUntil([&] { return phone.Count(QStringLiteral("pin accepted")) > accepted; }, 10000))
            << "drop " << i + 1 << ": the program did not get the phone back";
        Record("recover", {Ms(NowNs() - listening)});
        ASSERT_TRUE(Until([] { return PhonePageShows(QString(), Env(kEnvPhoneAddress)); }, 10000, 100));
    }
    ExitFromTray();
}

namespace {

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::max(1.0, std::ceil(p / 100.0 * static_cast<double>(v.size()))));
    return v[std::min(rank, v.size()) - 1];
}

}  // namespace

TEST(RoadBench, Timings) {
    RoadStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare());
    ASSERT_NO_FATAL_FAILURE(stage.StartTray());
    ASSERT_NO_FATAL_FAILURE(stage.StartService());
    ASSERT_NO_FATAL_FAILURE(stage.StartPhone(false));
    ASSERT_TRUE(stage.StoreLogin());
    const QString timings = stage.Root() + QStringLiteral("/timings.txt");
    stage.SetEnv(QLatin1String(kEnvTimings), timings);
    stage.SetEnv(QLatin1String(kEnvRounds), qEnvironmentVariable(kEnvRounds, QStringLiteral("1")));
    stage.SetEnv(QLatin1String(kEnvStartNs), QString::number(NowNs()));
    // A failed phase still shows the timings it took.
    EXPECT_EQ(stage.RunPhase("bench"), 0);

    std::map<std::string, std::vector<double>> got;
    for (const QByteArray& line : ReadAll(timings).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2) continue;
        for (qsizetype i = 1; i < parts.size(); ++i) got[parts[0].toStdString()].push_back(parts[i].toDouble());
    }
    struct Row {
        const char* key;
        const char* what;
        double target;
        bool p99;
    } rows[] = {
        {"login", "program start -> logged in (stored login)", 1000, false},
        {"connect", "manual connect pressed -> phone connected (status 3)", 1000, false},
        {"gameview", "Start pressed -> module loaded, phone in the game view", 500, false},
        {"key", "phone input sent -> key at the stand-in game (button 8)", 5, true},
        {"recover", "phone listening again -> reconnected", 1100, false},
    };
    std::printf("\n| timing | n | median ms | p99 / max ms | target ms |\n|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        const std::vector<double>& v = got[r.key];
        std::printf("| %s | %zu | %.1f | %.1f | %s %.0f |\n", r.what, v.size(), Percentile(v, 50),
                    r.p99 ? Percentile(v, 99) : Percentile(v, 100), r.p99 ? "p99 <" : "<", r.target);
        EXPECT_FALSE(v.empty()) << r.key;
    }
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '-') qputenv(kEnvRounds, argv[1]);
    return RoadMain(argc, argv);
}

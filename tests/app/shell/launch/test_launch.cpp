// The game launcher without a home page, over the real phone proxy and
// phone link libraries, with simulated phones and the recording fixture
// modules: which configuration each player loads and in what order, Cancel,
// the failure boxes and the cleaning of the game folder, a Start before the
// game's picture package (which brings its module) landed, a web game, the
// start of a game's program, and Play asking the user for the program.
#include "launchtest.h"
#include "phone_record.h"
#include "tabhometest.h"

#include "sim_phone.h"

#include "fakeweb/download_server.h"
#include "httpserver.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/gamelauncher.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/filedialog.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/windowcodes.h>

#include <palmhub/wire.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using tavi::shell::GameLauncher;
using tavi::shell::LaunchState;
namespace wire = palmhub::wire;

tavi::shell::LaunchTimings ShortLaunchTimings() {
    tavi::shell::LaunchTimings t;
    t.openWaitMs = 0;
    t.quitGameDelayMs = 50;
    return t;
}

// The open-file dialog answering with a name the test chose, and keeping
// what it was asked.
class ChosenFile : public tavi::ui::FileDialog {
public:
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override {
        ++asked;
        askedParent = parent;
        askedCaption = caption;
        askedFolder = folder;
        askedFilter = filter;
        return answer;
    }
    QString answer;
    int asked = 0;
    QWidget* askedParent = nullptr;
    QString askedCaption, askedFolder, askedFilter;
};

QByteArray ConfigXml(const QString& moduleFile) {
    return ("<?xml version=\"1.0\"?><configuration><module_name>T</module_name><module_file>" + moduleFile +
            "</module_file><view_style><accle_freq>60</accle_freq></view_style></configuration>")
        .toUtf8();
}

// A launcher as the home page holds it, on a plain page widget, with the
// catalogue, the program's message box and phone proxy; the test wires the
// pre-game dialog as the home page does.
class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tabhometest::WriteCatalogue(24));
        catalogue.m_sLanguage = QStringLiteral("enu");
        catalogue.Open();
        TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
        box->SetTimings({.progressIntervalMs = 20});
        proxy = iPhoneProxy::GetInstance();
        launcher = std::make_unique<GameLauncher>(page, catalogue, *proxy, *AppInfo::GetInstance(),
                                                  *ShellOpen::GetInstance(), box, busy, ShortLaunchTimings(),
                                                  &files);
        QObject::connect(launcher.get(), &GameLauncher::IntroCreated, [this](TAVIIntro* intro) {
            QObject::connect(intro, &TAVIIntro::UpdateExePath, launcher.get(), &GameLauncher::UpdateExePath);
            QObject::connect(intro, &TAVIIntro::CallStartGame, launcher.get(), &GameLauncher::StartOpenPath,
                             Qt::QueuedConnection);
            QObject::connect(proxy, &iPhoneProxy::PlayerStatusChanged, intro,
                             &TAVIIntro::On_PlayerStatusChanged, Qt::QueuedConnection);
        });
        AppInfo::GetInstance()->m_ShowSwitchGameModule = false;
        AppInfo::GetInstance()->m_ShowImproveFlashPlugin = false;
        gameId = catalogue.GameItems[0].GameID;
        state.m_iCurGameIndex = 0;
        games = JoinPath(GetAppDataPath(), "TAVI/game/games");
        folder = games + "/" + gameId;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        log = folders.Path() + "/module.log";
        qputenv("TAVI_TESTMOD_LOG", log.toLocal8Bit());
        qputenv("TAVI_INPUT_RECORD", (folders.Path() + "/input.log").toLocal8Bit());
        Recorder().m_Entries.clear();
    }
    void TearDown() override {
        launcher.reset();
        delete Intro();
        TAVIMsgBox::ReleaseInstance();
        iPhoneProxy::ReleaseInstance();
        qttest::ResetProgramState();
        QDir(folder).removeRecursively();
        qunsetenv("TAVI_TESTMOD_LOG");
        qunsetenv("TAVI_INPUT_RECORD");
        AppInfo::GetInstance()->m_ShowSwitchGameModule = true;
        AppInfo::GetInstance()->m_ShowImproveFlashPlugin = true;
    }
    // Copies a fixture module into the game folder and names it in a
    // configuration.
    void Module(const QString& config, const char* fixture, const QString& file) {
        QFile::remove(folder + "/" + file);
        ASSERT_TRUE(QFile::copy(QStringLiteral(TESTMOD_DIR "/") + fixture, folder + "/" + file));
        QFile f(folder + "/" + config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ConfigXml(file));
    }
    QStringList Inits() const {
        QFile f(log);
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("init ") || line == "exit")
                out << QString::fromLatin1(line).section(' ', 0, 1);
        return out;
    }
    void Connect(sim::SimPhone& phone, int player, const QString& name) {
        DeviceRecord dev = PhoneRecord(phone.Port(), name);
        if (player == PLAYER_1P)
            proxy->ConnectDevice(&dev, 1234);
        else
            proxy->ConnectDevice_2P(&dev, 1234);
        ASSERT_TRUE(tabhometest::WaitUntil([&] {
            return (player == PLAYER_1P ? proxy->GetStatus() : proxy->GetStatus_2P()) == ICS_CONNECTED;
        }));
        // A phone streams its sensors from the start; a link without sensor
        // data is dropped after a few seconds, which a slow run can reach. A
        // single sample can come before the link reads them, so the phones
        // stream for as long as the test runs.
        const uint16_t port = player == PLAYER_1P ? wire::kPlayer1UdpPort : wire::kPlayer2UdpPort;
        const auto sample = sim::MakeMessage(wire::MESSAGE_TYPE_ACCELEROMETER,
                                             sim::Payload(wire::Acceleration{0.0, 0.0, -1.0}));
        ASSERT_TRUE(phone.SendDatagram(sample, port));
        sensorPorts.push_back(port);
        if (!sensors.isActive()) {
            QObject::connect(&sensors, &QTimer::timeout, [this, sample] {
                for (uint16_t to : sensorPorts)
                    sensorOut.writeDatagram(reinterpret_cast<const char*>(sample.data()),
                                            static_cast<qint64>(sample.size()), QHostAddress::LocalHost, to);
            });
            sensors.start(500);
        }
    }
    TAVIIntro* Intro() { return page.findChild<TAVIIntro*>(); }
    // Runs a launch of the state held: presses Start, records what the game
    // phase saw, and quits the game once "Quit Game" shows; boxes are
    // answered with OK and their texts kept.
    void RunLaunch(bool start = true) {
        Drive([this] { launcher->Launch(state); }, start);
    }
    // The same around the detail panel's Play of the catalogue's first game.
    void RunPlay() {
        Drive([this] { launcher->Play(catalogue.GameItems[0]); }, true);
    }
    void Drive(const std::function<void()>& run, bool start) {
        sawIntro = false;
        sawGame = false;
        auto* answer = new QTimer(&page);
        QObject::connect(answer, &QTimer::timeout, [this] {
            TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
            if (box && box->isVisible() && box->m_pOK && box->m_pOK->isVisible()) {
                boxes << box->TextLabel()->text();
                styles << box->CurrentStyle();
                box->m_pOK->click();
            } else if (auto* system = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << system->text();
                system->accept();
            }
        });
        answer->start(10);
        auto* drive = new QTimer(&page);
        QObject::connect(drive, &QTimer::timeout, [this, start, drive] {
            TAVIIntro* intro = Intro();
            if (intro == nullptr || !intro->isVisible()) return;
            if (!sawIntro && intro->StartButton()->isVisible() && !intro->QuitGameButton()->isVisible()) {
                busyInIntro = busy.IsBusy();
                QMetaObject::invokeMethod(intro, start ? "On_BTN_OK" : "On_BTN_Cancel", Qt::QueuedConnection);
                sawIntro = true;
            } else if (intro->QuitGameButton()->isVisible() && !intro->StartButton()->isVisible() &&
                       !intro->CancelButton()->isVisible()) {
                sawGame = true;
                busyInGame = busy.IsBusy();
                loadedInGame = {proxy->m_bHaveLoadModule, proxy->m_bHaveLoadModule_2P};
                drive->stop();
                intro->QuitGameButton()->click();
            }
        });
        drive->start(10);
        run();
        answer->deleteLater();
        drive->deleteLater();
    }

    tabhometest::Folders folders;
    GameItemSet catalogue{*AppInfo::GetInstance()};
    QWidget page;
    tavi::ui::BusyState busy;
    ChosenFile files;
    std::unique_ptr<GameLauncher> launcher;
    LaunchState state;
    iPhoneProxy* proxy = nullptr;
    QString gameId, games, folder, log;
    QStringList boxes;
    QList<int> styles;
    bool sawIntro = false;
    bool sawGame = false;
    bool busyInIntro = false;
    bool busyInGame = false;
    QTimer sensors;
    QUdpSocket sensorOut;
    std::vector<uint16_t> sensorPorts;
    std::pair<bool, bool> loadedInGame{false, false};
};

TEST_F(Launch, OnePlayerGameLoadsOnlyItsConfiguration) {
    sim::SimPhone phone1, phone2;
    Connect(phone1, PLAYER_1P, "Phone A");
    Connect(phone2, PLAYER_2P, "Phone B");
    catalogue.GameItems[0].IsSupport2P = false;
    Module("setting.config", "libtestmod_v5.so", "libone.so");
    Module("setting1.config", "libtestmod_v4.so", "libp1.so");
    Module("setting2.config", "libtestmod_v3.so", "libp2.so");
    RunLaunch();
    EXPECT_TRUE(sawIntro);
    EXPECT_TRUE(sawGame);
    EXPECT_EQ((std::pair<bool, bool>{true, false}), loadedInGame);
    EXPECT_EQ((QStringList{"init Mod_Init_V5", "exit"}), Inits());
    EXPECT_FALSE(proxy->m_bHaveLoadModule);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_EQ(gameId.toStdString(),
              AppInfo::GetInstance()->m_CurUserStatus.left(gameId.size()).toStdString());
    EXPECT_TRUE(proxy->IsShowRecoveryMsg()) << "Finish";
    EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus_2P());
    EXPECT_TRUE(busyInIntro) << "the page is busy while the dialog is up";
    EXPECT_TRUE(busyInGame);
    EXPECT_FALSE(busy.IsBusy()) << "and no longer after";
}

TEST_F(Launch, TwoPlayersLoadInTheirOrder) {
    struct Case {
        const char* name;
        bool withSetting1;
        QStringList inits;
    };
    const Case cases[] = {
        // Player 2 first, then player 1 from its own configuration.
        {"setting1 and setting2", true, {"init Mod_Init_V3", "init Mod_Init_V4", "exit", "exit"}},
        // Player 1 from the one-player configuration, then player 2.
        {"setting2 only", false, {"init Mod_Init_V5", "init Mod_Init_V3", "exit", "exit"}},
    };
    sim::SimPhone phone1, phone2;
    Connect(phone1, PLAYER_1P, "Phone A");
    Connect(phone2, PLAYER_2P, "Phone B");
    catalogue.GameItems[0].IsSupport2P = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        QFile::remove(folder + "/setting1.config");
        Module("setting.config", "libtestmod_v5.so", "libone.so");
        if (c.withSetting1) Module("setting1.config", "libtestmod_v4.so", "libp1.so");
        Module("setting2.config", "libtestmod_v3.so", "libp2.so");
        sawGame = false;
        RunLaunch();
        EXPECT_TRUE(sawGame);
        EXPECT_EQ((std::pair<bool, bool>{true, true}), loadedInGame);
        EXPECT_EQ(c.inits, Inits());
        EXPECT_FALSE(proxy->m_bHaveLoadModule);
        EXPECT_FALSE(proxy->m_bHaveLoadModule_2P);
    }
}

// A module known only to the previous version's list still plays; the
// entry is marked as not updated and the switch hint is shown.
TEST_F(Launch, PreviousVersionModulePlays) {
    Module("setting.config", "libtestmod_v5.so", "libone.so");
    Module("setting1.config", "libtestmod_v5.so", "libone.so");
    std::array<char, tavi::kFileHashCodeSize> hash{};
    const std::u16string path = (folder + "/libone.so").toStdU16String();
    GetFileHashCode(path.c_str(), hash.data());
    state.m_sCheckSums = "NEWVERSION";
    state.m_sPrevCheckSums = QString::fromLatin1(hash.data());
    catalogue.GameItems[0].IsUpdated = true;
    AppInfo::GetInstance()->m_ShowSwitchGameModule = true;
    RunLaunch();
    EXPECT_TRUE(sawGame);
    EXPECT_EQ((std::pair<bool, bool>{true, false}), loadedInGame);
    EXPECT_FALSE(catalogue.GameItems[0].IsUpdated);
    EXPECT_EQ(QList<int>{MBS_CAUTION | MBS_WEB | MBS_CHECK3 | MBS_OK}, styles);
}

TEST_F(Launch, CancelUnloadsBoth) {
    Module("setting.config", "libtestmod_v5.so", "libone.so");
    // Modules of an earlier game are still in.
    ASSERT_EQ(0, proxy->Load_Module(folder + "/setting.config", folder, "", ""));
    ASSERT_EQ(0, proxy->Load_Module_2P(folder + "/setting.config", folder, ""));
    RunLaunch(false);
    EXPECT_TRUE(sawIntro);
    EXPECT_FALSE(sawGame);
    EXPECT_FALSE(proxy->m_bHaveLoadModule);
    EXPECT_FALSE(proxy->m_bHaveLoadModule_2P);
    EXPECT_EQ(QStringList({"init Mod_Init_V5", "init Mod_Init_V5", "exit", "exit"}), Inits());
    EXPECT_TRUE(proxy->IsShowRecoveryMsg());
}

TEST_F(Launch, FailedLoadCleansTheGameFolder) {
    struct Case {
        const char* name;
        bool twoPlayers;
        const char* text;
        bool binKept;
    };
    const Case cases[] = {
        {"player 1", false, "Cannot Load Game Module", true},
        {"player 2", true, "Cannot Load Game Module 2P", false},
    };
    sim::SimPhone phone2;
    Connect(phone2, PLAYER_2P, "Phone B");
    const QString package =
        catalogue.GameItems[0].GetPicturePackagePath(AppInfo::GetInstance()->m_DownloadPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        QDir().mkpath(folder + "/bin_S/data");
        QFile(folder + "/bin_S/data/game.bin").open(QIODevice::WriteOnly);
        QDir().mkpath(folder + "/pictures");
        QFile(folder + "/pictures/1.png").open(QIODevice::WriteOnly);
        QFile(package).open(QIODevice::WriteOnly);
        // A configuration naming a module that is not there.
        Module("setting.config", "libtestmod_v5.so", "libone.so");
        QFile::remove(folder + "/libone.so");
        if (c.twoPlayers) {
            Module("setting1.config", "libtestmod_v4.so", "libp1.so");
            QFile(folder + "/setting2.config").open(QIODevice::WriteOnly);
        }
        catalogue.GameItems[0].IsSupport2P = c.twoPlayers;
        RunLaunch();
        EXPECT_FALSE(sawGame);
        EXPECT_EQ(QStringList{c.text}, boxes);
        EXPECT_EQ(c.binKept, QFile::exists(folder + "/bin_S/data/game.bin"));
        EXPECT_FALSE(QFile::exists(folder + "/pictures/1.png"));
        EXPECT_FALSE(QFile::exists(folder + "/setting.config"));
        // The picture package goes only with player 1's failure.
        EXPECT_EQ(!c.binKept, QFile::exists(package));
        EXPECT_TRUE(proxy->IsShowRecoveryMsg()) << "Finish";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
}

// Held answers of the loopback server: each waits until the test opens the
// gate (or, should the test end first, a while).
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Opened.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Opened.wait_for(lock, std::chrono::seconds(60), [this] { return m_Open; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Opened;
    bool m_Open = false;
};

// The game's module and configuration come in its picture package, which
// may still be on its way when the game is installed: a menu's list put it
// behind the others. Start is pressed while the others' packages download
// and unpack, the game's own held at the server until then: the launch
// waits for it and plays, and nothing of the game's folder is cleaned.
TEST_F(Launch, StartWaitsForTheGamesPicturePackage) {
    AppInfo& info = *AppInfo::GetInstance();
    Gate gate;
    httpfixture::HttpServer server;
    // A held answer is let go before the server joins its thread.
    const std::unique_ptr<Gate, void (*)(Gate*)> letGo(&gate, [](Gate* g) { g->Open(); });
    ASSERT_TRUE(server.Start());
    fakeweb::DownloadServer downloads(server, tabhometest::S(folders.Path() + "/served"));
    // The Home list is the catalogue as stored; the packages unpack into the
    // folders the launch loads from.
    QFile stored(catalogue.GetCatalogueFilePath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    ASSERT_FALSE(downloads.SetHomeListBytes("enu", stored.readAll().toStdString()).empty());
    info.m_UpdateServer = QString::fromStdString(server.HostPort());
    info.m_GamesPath = games + "/";
    QFile module(QStringLiteral(TESTMOD_DIR "/libtestmod_v5.so"));
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    fakeweb::PicturePackage own;
    own.extraFiles = {{"setting.config", ConfigXml("libone.so").toStdString()},
                      {"setting1.config", ConfigXml("libone.so").toStdString()},
                      {"libone.so", module.readAll().toStdString()}};
    const std::string ownPath = downloads.AddPicturePackage(tabhometest::S(gameId), own);
    ASSERT_FALSE(ownPath.empty());
    for (const GameItem& g : catalogue.GameItems)
        ASSERT_TRUE(g.GameID == gameId || !downloads.AddPicturePackage(tabhometest::S(g.GameID)).empty());
    const std::string ownFile = downloads.LocalFile(ownPath);
    server.Route(ownPath, [&gate, ownFile](const httpfixture::Request&) {
        gate.Wait();
        return httpfixture::Response::File(ownFile);
    });
    std::array<char, tavi::kFileHashCodeSize> hash{};
    const std::u16string modulePath = QStringLiteral(TESTMOD_DIR "/libtestmod_v5.so").toStdU16String();
    GetFileHashCode(modulePath.c_str(), hash.data());
    state.m_sCheckSums = QString::fromLatin1(hash.data());

    // The merge queues every game's package; the list shown then puts the
    // game last, as the list of names does.
    QStringList unpacked;
    QObject listener;
    QObject::connect(&catalogue, &GameItemSet::DataChanged, &listener, [&](int type, const QString& id) {
        if (type == GameItemSet::Data_HomeListMerged)
            catalogue.DownloadPictures(QList<GameItem>(catalogue.GameItems.rbegin(), catalogue.GameItems.rend()));
        if (type == GameItemSet::Data_PicturesUnpacked) unpacked << id;
    });
    catalogue.DownloadHomeList();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return !unpacked.isEmpty(); }, 20000));
    ASSERT_FALSE(unpacked.contains(gameId));

    // The game's package is let go once Start was pressed and the dialog
    // went.
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (Intro() && Intro()->Result() == TAVIIntro::Result_Start && !Intro()->isVisible()) gate.Open();
    });
    release.start(10);
    RunLaunch();
    release.stop();

    EXPECT_TRUE(boxes.isEmpty()) << tabhometest::S(boxes.join('|'));
    EXPECT_TRUE(sawGame);
    EXPECT_EQ((std::pair<bool, bool>{true, false}), loadedInGame);
    EXPECT_EQ((QStringList{"init Mod_Init_V5", "exit"}), Inits());
    EXPECT_TRUE(unpacked.contains(gameId));
    for (const char* file : {"setting.config", "libone.so", "PicMainSmall.png"})
        EXPECT_TRUE(QFile::exists(folder + "/" + file)) << file;
    EXPECT_FALSE(busy.IsBusy());
    catalogue.m_pDownload->StopAll();
    for (const GameItem& g : catalogue.GameItems)
        if (g.GameID != gameId) QDir(games + "/" + g.GameID).removeRecursively();
    QFile::remove(catalogue.GetCatalogueFilePath());
}

TEST_F(Launch, TooNewModuleOffersTheProgramUpdate) {
    Module("setting.config", "libtestmod_v6.so", "libnew.so");
    QSignalSpy events(launcher.get(), &GameLauncher::TabEvent);
    RunLaunch();
    EXPECT_FALSE(sawGame);
    EXPECT_EQ(QStringList{"You are tring load modules for 64 bits on 32 bits os."}, boxes);
    QList<int> codes;
    for (const QList<QVariant>& e : events) codes << e[0].toInt();
    EXPECT_TRUE(codes.contains(EEUI_PROGRAM_UPDATE));
    EXPECT_TRUE(QFile::exists(folder + "/setting.config")) << "nothing cleaned";
    EXPECT_TRUE(proxy->IsShowRecoveryMsg()) << "Finish";
}

TEST_F(Launch, DsfFailureReturnsWithoutFinish) {
    Module("setting.config", "libtestmod_init9.so", "libdsf.so");
    RunLaunch();
    EXPECT_FALSE(sawGame);
    EXPECT_EQ(QStringList{"DSF load failed."}, boxes);
    EXPECT_FALSE(proxy->IsShowRecoveryMsg()) << "no Finish";
    EXPECT_TRUE(QFile::exists(folder + "/setting.config")) << "nothing cleaned";
}

TEST_F(Launch, WebGameOpensItsPageNotAProgram) {
    Module("setting.config", "libtestmod_v5.so", "libone.so");
    state.m_sGameURL = "https://games.example/play?x=1";
    state.m_sExePath = "/bin/true";
    RunLaunch();
    EXPECT_TRUE(sawGame);
    ASSERT_TRUE(tabhometest::WaitUntil([] { return !Recorder().m_Entries.isEmpty(); }));
    ASSERT_EQ(1, Recorder().m_Entries.size());
    EXPECT_FALSE(Recorder().m_Entries[0].isProgram);
    EXPECT_EQ("https://games.example/play?x=1", Recorder().m_Entries[0].url.toString().toStdString());
    EXPECT_TRUE(Intro()->ChangePathButton()->isHidden());
}

TEST_F(Launch, GamePhaseStartsTheProgram) {
    Module("setting.config", "libtestmod_v5.so", "libone.so");
    const QString program = folders.Path() + "/mygame";
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    state.m_sExePath = "\"" + program + "\"";
    RunLaunch();
    EXPECT_TRUE(sawGame);
    ASSERT_TRUE(tabhometest::WaitUntil([] { return !Recorder().m_Entries.isEmpty(); }));
    ASSERT_EQ(1, Recorder().m_Entries.size());
    EXPECT_TRUE(Recorder().m_Entries[0].isProgram);
    EXPECT_EQ(program.toStdString(), Recorder().m_Entries[0].program.toStdString());
    EXPECT_EQ(folders.Path().toStdString(), Recorder().m_Entries[0].workingFolder.toStdString());
}

TEST_F(Launch, OpenExePathForms) {
    const QString base = folders.Path();
    const QString program = base + "/bin/game";
    QDir().mkpath(base + "/bin");
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile doc(base + "/bin/readme.txt");
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    QFile desktop(base + "/game.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write(("[Desktop Entry]\nType=Application\nName=Game\nExec=\"" + program + "\" %U\n").toUtf8());
    desktop.close();

    struct Case {
        const char* name;
        QString path;
        bool isProgram;
        QString target;  // program or opened local path; empty: nothing happens
    };
    const Case cases[] = {
        {"program", " " + program + " ", true, program},
        {"quoted, backslashes", "\"" + QString(program).replace('/', '\\') + "\"", true, program},
        {"launcher", base + "/game.desktop", true, program},
        {"document", base + "/bin/readme.txt", false, base + "/bin/readme.txt"},
        {"folder", base + "/bin", false, base + "/bin"},
        {"missing", base + "/bin/nothing", false, QString()},
        {"program files token", "%ProgramFiles%/no-such-tavi-game/game.exe", false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder().m_Entries.clear();
        EXPECT_EQ(-1, launcher->OpenExePath(c.path));
        if (c.target.isEmpty()) {
            EXPECT_TRUE(Recorder().m_Entries.isEmpty());
            continue;
        }
        ASSERT_EQ(1, Recorder().m_Entries.size());
        EXPECT_EQ(c.isProgram, Recorder().m_Entries[0].isProgram);
        if (c.isProgram) {
            EXPECT_EQ(c.target.toStdString(), Recorder().m_Entries[0].program.toStdString());
            EXPECT_TRUE(Recorder().m_Entries[0].arguments.isEmpty());
        } else {
            EXPECT_EQ(c.target.toStdString(), Recorder().m_Entries[0].url.toLocalFile().toStdString());
        }
    }
}

// A game id that climbs out of the games folder launches nothing and
// deletes nothing.
TEST_F(Launch, TraversalGameIdIsRefused) {
    const QString outside = games + "/../keep";
    QDir().mkpath(outside);
    QFile(outside + "/file").open(QIODevice::WriteOnly);
    catalogue.GameItems[0].GameID = "../keep";
    state.m_iCurGameIndex = 0;
    RunLaunch();
    EXPECT_FALSE(sawIntro);
    EXPECT_TRUE(QFile::exists(outside + "/file"));
    QDir(outside).removeRecursively();
}

// Play of a game whose program is nowhere and which has no package asks
// the user for it: a cancelled dialog launches nothing, a chosen file that
// is not there says so, and a chosen program is saved with the entry and
// started in the game phase.
TEST_F(Launch, PlayAsksForTheProgram) {
    sim::SimPhone phone1;
    Connect(phone1, PLAYER_1P, "Phone A");
    Module("setting.config", "libtestmod_v5.so", "libone.so");
    const QString chosen = folders.Path() + "/chosen";
    const QString program = chosen + "/mygame";
    ASSERT_TRUE(tabhometest::WriteFile(program, "#!/bin/sh\n"));
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString asked =
        "Game path is wrong, please specific the right EXE path of [" + catalogue.GameItems[0].GameName + "]";
    struct Case {
        const char* name;
        QString answer;
        QStringList boxes;
        bool launched;
    };
    const Case cases[] = {
        {"cancelled", QString(), {asked}, false},
        {"not there", chosen + "/none", {asked, "Game path error."}, false},
        {"chosen", program, {asked}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameItem& entry = catalogue.GameItems[0];
        entry.ExePath = "/nowhere/";
        entry.ExeName = "gone";
        ASSERT_TRUE(entry.DownloadStdLink.isEmpty());
        files.asked = 0;
        files.askedParent = &page;
        files.answer = c.answer;
        boxes.clear();
        Recorder().m_Entries.clear();
        RunPlay();
        EXPECT_EQ(1, files.asked);
        EXPECT_EQ(nullptr, files.askedParent);
        EXPECT_EQ(tabhometest::S(QCoreApplication::translate("TabHome", "TabHomeOpenGame")),
                  tabhometest::S(files.askedCaption));
        EXPECT_EQ(tabhometest::S(GetProgramsMenuFolder()), tabhometest::S(files.askedFolder));
        EXPECT_EQ("All Files (*.*)", tabhometest::S(files.askedFilter));
        EXPECT_EQ(c.boxes, boxes) << tabhometest::S(boxes.join('|'));
        EXPECT_EQ(c.launched, sawIntro);
        EXPECT_EQ(c.launched, sawGame);
        EXPECT_FALSE(busy.IsBusy());
        if (!c.launched) {
            EXPECT_TRUE(Recorder().m_Entries.isEmpty());
            EXPECT_EQ("gone", tabhometest::S(catalogue.GameItems[0].ExeName));
            continue;
        }
        ASSERT_TRUE(tabhometest::WaitUntil([] { return !Recorder().m_Entries.isEmpty(); }));
        ASSERT_EQ(1, Recorder().m_Entries.size());
        EXPECT_TRUE(Recorder().m_Entries[0].isProgram);
        EXPECT_EQ(tabhometest::S(program), tabhometest::S(Recorder().m_Entries[0].program));
    }
    // The chosen program was saved with the entry.
    catalogue.Open();
    EXPECT_EQ(tabhometest::S(program), tabhometest::S(catalogue.GameItems[0].ExeName));
    EXPECT_EQ(tabhometest::S(chosen), tabhometest::S(catalogue.GameItems[0].ExePath));
}

// An entry without a game ID loads its module from the games folder itself,
// without the dialog: the failure box and a fresh list when it cannot, the
// switch hint when it can; nothing of the games folder is deleted.
TEST_F(Launch, EntryWithoutAnIdLoadsFromTheGamesFolder) {
    sim::SimPhone phone1;
    Connect(phone1, PLAYER_1P, "Phone A");
    GameItem bare;
    bare.IsSupportIPhone = true;
    QSignalSpy lists(launcher.get(), &GameLauncher::ListChanged);
    Drive([&] { launcher->Play(bare); }, true);
    EXPECT_FALSE(sawIntro);
    EXPECT_EQ(QStringList{"Cannot Load Game Module"}, boxes);
    EXPECT_EQ(1, lists.count());
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "nothing of the games folder is deleted";

    const QString config = games + "/setting.config";
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESTMOD_DIR "/libtestmod_v5.so"), games + "/libbare.so"));
    ASSERT_TRUE(tabhometest::WriteFile(config, ConfigXml("libbare.so")));
    boxes.clear();
    styles.clear();
    Drive([&] { launcher->Play(bare); }, true);
    EXPECT_FALSE(sawIntro);
    EXPECT_EQ(QList<int>{MBS_CAUTION | MBS_WEB | MBS_OK}, styles);
    EXPECT_TRUE(proxy->m_bHaveLoadModule);
    EXPECT_EQ(1, lists.count()) << "a loaded module leaves the list as it is";
    EXPECT_FALSE(busy.IsBusy());
    proxy->Unload_Module();
    QFile::remove(config);
    QFile::remove(games + "/libbare.so");
}

}  // namespace

// Module loading through the phone proxy into the real phone link
// libraries: the fingerprint check against the catalogue's lists, the
// progress box, the Zeb controller's configuration variant and report rate,
// the view message to a simulated phone, and unloading. The modules are the
// recording fixture modules, copied into a game folder of each test.
#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/zeb_proxy.h>
#include <tavi/ui/tavimsgbox.h>

#include <palmhub/wire.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "desktopui.h"
#include "phonetest.h"
#include "sim_phone.h"

using phonetest::SpinUntil;
namespace wire = palmhub::wire;

namespace {

// A configuration naming moduleFile, with an optional view_style block.
QByteArray ConfigXml(const QString& moduleFile, const QString& viewStyle = QStringLiteral(
                                                    "<view_style><accle_freq>60</accle_freq>"
                                                    "<view_list value=\"1\"><view id=\"5\" name=\"v.png\">"
                                                    "<button_list/></view></view_list></view_style>")) {
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration><module_name>T</module_name>"
            "<module_file>" +
            moduleFile + "</module_file>" + viewStyle + "</configuration>\n")
        .toUtf8();
}

QString HashOf(const QString& path) {
    std::array<char, tavi::kFileHashCodeSize> out{};
    const std::u16string p = path.toStdU16String();
    GetFileHashCode(p.c_str(), out.data());
    return QString::fromLatin1(out.data());
}

class ModuleLoading : public phonetest::ProxyFixture {
protected:
    void SetUp() override {
        phonetest::ProxyFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        game = dir.filePath("games/G1");
        QDir().mkpath(game);
        log = dir.filePath("module.log");
        qputenv("TAVI_TESTMOD_LOG", log.toLocal8Bit());
        qputenv("TAVI_INPUT_RECORD", dir.filePath("input.log").toLocal8Bit());
        // Two different module files: the one-player module and player 1's
        // own (another version of the fixture).
        Copy("libtestmod_v5.so", "libgame.so");
        Copy("libtestmod_v4.so", "libgame1.so");
        box = phonetest::UseDesktopUi(proxy);
        box->SetTimings({.progressIntervalMs = 20});
    }
    void TearDown() override {
        proxy->Unload_Module();
        proxy->Unload_Module_2P();
        phonetest::ProxyFixture::TearDown();
        qunsetenv("TAVI_TESTMOD_LOG");
        qunsetenv("TAVI_INPUT_RECORD");
    }
    void Copy(const char* from, const QString& to) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(TESTMOD_DIR "/") + from, game + "/" + to)) << from;
    }
    QString Write(const QString& name, const QByteArray& text) {
        QFile f(game + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return f.fileName();
    }
    QString Log() const {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Whether the "Loading..." box showed while the call ran (the box's
    // modal wait runs the event loop).
    struct BoxProbe {
        explicit BoxProbe(TAVIMsgBox* box) {
            timer.setInterval(1);
            QObject::connect(&timer, &QTimer::timeout, [this, box] {
                if (box->isVisible() && (box->CurrentStyle() & MBS_PROGRESS) &&
                    box->ProgressText()->text() == QLatin1String("Loading..."))
                    seen = true;
            });
            timer.start();
        }
        QTimer timer;
        bool seen = false;
    };
    void AssignController(int player) {
        zeb_proxy* zeb = proxy->GetZebProxy();
        if (player == PLAYER_1P)
            emit zeb->ZebStatusChanged(ICS_JOYSTICK_CONNECTED);
        else
            emit zeb->ZebStatusChanged_2P(ICS_JOYSTICK_CONNECTED);
        ASSERT_TRUE(SpinUntil([&] { return proxy->IsZebConnected(player); }));
    }

    QTemporaryDir dir;
    QString game;
    QString log;
    TAVIMsgBox* box = nullptr;
};

struct CheckCase {
    const char* name;
    const char* list;      // "H" stands for the module's fingerprint
    const char* previous;  // likewise
    int expected;
    bool loaded;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class FingerprintCheck : public ModuleLoading, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(FingerprintCheck, Player1) {
    const CheckCase& c = GetParam();
    // Player 1's fingerprint comes from "setting1.config".
    const QString config = Write("setting.config", ConfigXml("libgame.so"));
    Write("setting1.config", ConfigXml("libgame1.so"));
    const QString hash = HashOf(game + "/libgame1.so");
    ASSERT_EQ(62, hash.size());
    auto expand = [&](const char* t) { return QString::fromLatin1(t).replace("H", hash); };
    BoxProbe probe(box);
    EXPECT_EQ(c.expected, proxy->Load_Module(config, game, expand(c.list), expand(c.previous)));
    EXPECT_EQ(c.loaded, proxy->m_bHaveLoadModule);
    // The library got "setting.config" unchanged: the version 5 module.
    EXPECT_EQ(c.loaded, Log().contains("init Mod_Init_V5"));
    EXPECT_FALSE(Log().contains("Mod_Init_V4"));
    // Nothing is shown when the check fails.
    EXPECT_EQ(c.loaded, probe.seen);
    EXPECT_FALSE(box->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    ModuleLoading, FingerprintCheck,
    ::testing::Values(CheckCase{"InList", "aaa;H;bbb", "", 0, true},
                      CheckCase{"OnlyInPrevious", "aaa", "xx H", -5, true},
                      CheckCase{"InBoth", "H", "H", 0, true},
                      CheckCase{"InNeither", "aaa", "bbb", -4, false},
                      CheckCase{"NotInListNoPrevious", "aaa", "", -4, false},
                      CheckCase{"EmptyListsNoCheck", "", "aaa", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleLoading, FingerprintIsCaseSensitive) {
    const QString config = Write("setting2.config", ConfigXml("libgame.so"));
    const QString hash = HashOf(game + "/libgame.so");
    ASSERT_NE(hash, hash.toLower());
    EXPECT_EQ(-4, proxy->Load_Module_2P(config, game, hash.toLower()));
    EXPECT_EQ(0, DoDllCheckSum(config, game, hash));
    EXPECT_EQ(-4, DoDllCheckSum(config, game, hash.toLower()));
}

// A module that cannot be read gives -3 with a list, and the library's own
// answer without one: no fingerprint is computed then.
TEST_F(ModuleLoading, UnreadableModule) {
    struct Case {
        const char* name;
        QByteArray config;
        int withList;
        int withoutList;
    };
    const Case cases[] = {
        {"missing file", ConfigXml("libnothere.so"), -3, 5},
        {"climbs out", ConfigXml("../G1/libgame.so"), -3, 5},
        {"sub folder", ConfigXml("sub/libgame.so"), -3, 5},
        {"no module_file", "<configuration><module_name>T</module_name></configuration>", -3, 5},
        {"damaged configuration", "<configuration><module_file>libgame.so", -3, 6},
    };
    QDir(game).mkpath("sub");
    Copy("libtestmod_v5.so", "sub/libgame.so");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(game + "/setting1.config");
        const QString config = Write("setting1.config", c.config);
        BoxProbe probe(box);
        EXPECT_EQ(c.withList, proxy->Load_Module(config, game, "abc", "def"));
        EXPECT_FALSE(probe.seen) << "no progress box before a failed check";
        EXPECT_EQ(c.withoutList, proxy->Load_Module(config, game, "", ""));
        EXPECT_FALSE(proxy->m_bHaveLoadModule);
        EXPECT_EQ(c.withList, proxy->Load_Module_2P(config, game, "abc"));
        EXPECT_EQ(c.withoutList, proxy->Load_Module_2P(config, game, ""));
        EXPECT_FALSE(proxy->m_bHaveLoadModule_2P);
    }
    EXPECT_TRUE(Log().isEmpty()) << Log().toStdString();
}

TEST_F(ModuleLoading, Player2NeverGivesJoystickOrPreviousCodes) {
    const QString config = Write("setting2.config", ConfigXml("libgame.so"));
    const QString hash = HashOf(game + "/libgame.so");
    EXPECT_EQ(-4, proxy->Load_Module_2P(config, game, "only the old list"));
    EXPECT_FALSE(proxy->m_bHaveLoadModule_2P);
    // A controller on player 2 with a phone-less library: its joystick
    // answer is not looked at.
    AssignController(PLAYER_2P);
    EXPECT_EQ(0, proxy->Load_Module_2P(config, game, hash));
    EXPECT_TRUE(proxy->m_bHaveLoadModule_2P);
    EXPECT_FALSE(proxy->m_bHaveLoadModule);
    EXPECT_TRUE(Log().contains("init Mod_Init_V5"));
    // Player 2's load leaves the controller's mouse mode alone.
    EXPECT_TRUE(proxy->GetZebProxy()->MouseMode());
    EXPECT_EQ(0, proxy->Unload_Module_2P());
    EXPECT_FALSE(proxy->m_bHaveLoadModule_2P);
    EXPECT_TRUE(Log().contains("exit"));
}

TEST_F(ModuleLoading, LoadAndUnloadPlayer1) {
    const QString config = Write("setting.config", ConfigXml("libgame.so"));
    EXPECT_EQ(0, proxy->Load_Module(config, game, "", ""));
    EXPECT_TRUE(proxy->m_bHaveLoadModule);
    EXPECT_FALSE(proxy->GetZebProxy()->MouseMode());
    EXPECT_FALSE(Log().contains("exit"));
    EXPECT_EQ(0, proxy->Unload_Module());
    EXPECT_FALSE(proxy->m_bHaveLoadModule);
    EXPECT_TRUE(proxy->GetZebProxy()->MouseMode());
    EXPECT_TRUE(Log().contains("exit"));
}

// The box is busy with a message the user reads: the load runs without the
// progress box and leaves the message in place.
TEST_F(ModuleLoading, BusyBoxIsLeftAlone) {
    const QString config = Write("setting.config", ConfigXml("libgame.so"));
    MsgBoxInfo info;
    info.sText = "Read me";
    info.iStyle = MBS_WARNING | MBS_OK;
    info.iMode = MBM_MODELESS;
    box->ShowMsg(info);
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(0, proxy->Load_Module(config, game, "", ""));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ("Read me", box->TextLabel()->text());
    EXPECT_EQ(0, box->QueuedCount());
    box->hide();
}

TEST_F(ModuleLoading, ZebVariantAndReportRate) {
    AssignController(PLAYER_1P);
    zeb_proxy* zeb = proxy->GetZebProxy();
    const QString config = Write("setting.config", ConfigXml("libgame.so"));
    Write("setting.config_zeb",
          ConfigXml("libgame1.so", "<other/><view_style><x/><accle_freq>50</accle_freq></view_style>"));
    EXPECT_EQ(0, proxy->Load_Module(config, game, "", ""));
    EXPECT_EQ(50, zeb->TransferFrequency());
    // The variant was loaded: the version 4 module.
    EXPECT_TRUE(Log().contains("init Mod_Init_V4"));
    EXPECT_FALSE(Log().contains("Mod_Init_V5"));
    EXPECT_FALSE(zeb->MouseMode());
    EXPECT_EQ(0, proxy->Unload_Module());
    EXPECT_TRUE(zeb->MouseMode());

    // No "view_style": the default rate.
    Write("setting.config_zeb", ConfigXml("libgame1.so", ""));
    EXPECT_EQ(0, proxy->Load_Module(config, game, "", ""));
    EXPECT_EQ(80, zeb->TransferFrequency());
    proxy->Unload_Module();

    // A rate below 5 is refused and changes nothing.
    zeb->SetTransferFrequency(50);
    const QString slow = Write("slow.config", ConfigXml("libgame.so", "<view_style><accle_freq>3</accle_freq></view_style>"));
    EXPECT_EQ(-1, proxy->SetTransferFrequency(slow));
    EXPECT_EQ(50, zeb->TransferFrequency());
    // Only the first view_style counts, and its first accle_freq.
    const QString two = Write("two.config", ConfigXml("libgame.so",
                                                       "<view_style><accle_freq>20</accle_freq>"
                                                       "<accle_freq>30</accle_freq></view_style>"
                                                       "<view_style><accle_freq>40</accle_freq></view_style>"));
    EXPECT_EQ(0, proxy->SetTransferFrequency_2P(two));
    EXPECT_EQ(20, zeb->TransferFrequency());
    // Unreadable and damaged files leave the rate alone.
    EXPECT_EQ(-1, proxy->SetTransferFrequency(game + "/none.config"));
    EXPECT_EQ(-2, proxy->SetTransferFrequency(Write("bad.config", "<configuration><view_style>")));
    EXPECT_EQ(20, zeb->TransferFrequency());
}

TEST_F(ModuleLoading, MissingZebVariantFallsBack) {
    AssignController(PLAYER_1P);
    const QString config = Write("setting.config", ConfigXml("libgame.so"));
    EXPECT_EQ(0, proxy->Load_Module(config, game, "", ""));
    EXPECT_TRUE(Log().contains("init Mod_Init_V5"));
    EXPECT_EQ(60, proxy->GetZebProxy()->TransferFrequency());
}

// A connected phone is told the module's view when the module loads.
TEST_F(ModuleLoading, ConnectedPhoneGetsTheGameView) {
    sim::SimPhone phone;
    DeviceRecord dev = phonetest::PhoneRecord(phone.Port(), "Phone A");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    const size_t before = phone.MessagesOfType(wire::MESSAGE_TYPE_CONFIGUREVIEW).size();
    const QString config = Write("setting.config", ConfigXml("libgame.so"));
    Write("setting1.config", ConfigXml("libgame.so"));
    EXPECT_EQ(0, proxy->Load_Module(config, game, HashOf(game + "/libgame.so"), ""));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_CONFIGUREVIEW, before + 1, 3000));
    EXPECT_TRUE(Log().contains("state 1") || Log().contains("init Mod_Init_V5"));
    EXPECT_EQ(0, proxy->Unload_Module());
}

}  // namespace

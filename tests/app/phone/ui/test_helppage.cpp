// The help page: its topic buttons' requests, the hover tooltips, the
// panels, and the game manuals opened through the recording shell layer
// from a program folder of the test's own.
#include "phoneuitest.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphonehelp.h>
#include <tavi/ui/welcomemsgbox.h>

#include <QApplication>

#include <QDir>
#include <QFile>
#include <QHoverEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

using phoneuitest::S;

namespace {

// Builds the help page on its own, swaps the shell layer's backend for a recording one and checks
// what each click, hover or manual request leads to. Requests to the home page show in two places,
// the iSettingStatus signal and the shared m_CurUserStatus, so the tests read both. Manuals are
// looked for in the doc folder of a temporary program folder, which each test fills as it needs.
// The shell pointer is only a view of a backend handed to the ShellOpen singleton, so it serves
// between SetUp and TearDown alone.
class HelpPage : public phoneuitest::PhoneUiFixture {
protected:
    void SetUp() override {
        PhoneUiFixture::SetUp();
        page = std::make_unique<iPhoneHelp>(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
        auto backend = std::make_unique<RecordingShellBackend>();
        // Taken before the move below, which leaves backend empty; the tests read the URLs and set
        // m_Result through it.
        shell = backend.get();
        ShellOpen::GetInstance()->SetBackend(std::move(backend));
        QDir(folder.path()).mkpath(QStringLiteral("doc"));
    }
    void TearDown() override {
        // The singleton is not owned by the fixture, so the recorder is taken out here; shell must
        // not be used after this.
        ShellOpen::GetInstance()->SetBackend(nullptr);
        page.reset();
        PhoneUiFixture::TearDown();
    }
    void Manual(const char* name) {
        QFile f(folder.path() + QStringLiteral("/doc/") + QLatin1String(name));
        // A failed ASSERT leaves only this helper, so the calling test would go on without its
        // manual.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
    }
    QStringList Opened() const {
        QStringList out;
        // Local files are cut to their names because the temporary folder's path differs on each
        // run; web addresses stay whole.
        for (const QUrl& u : shell->Urls()) out << (u.isLocalFile() ? QFileInfo(u.toLocalFile()).fileName() : u.toString());
        return out;
    }
    bool OpenManuals() {
        return iPhoneHelp::OpenGameManual(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), folder.path());
    }
    void Hover(QWidget* w, QEvent::Type type) {
        QHoverEvent e(type, QPointF(1, 1), QPointF(1, 1), QPointF(-1, -1));
        // Delivered directly, so the button has handled the hover when this returns and its
        // tooltip can be read at once.
        QCoreApplication::sendEvent(w, &e);
    }

    std::unique_ptr<iPhoneHelp> page;
    RecordingShellBackend* shell = nullptr;
    QTemporaryDir folder;
};

}  // namespace

TEST_F(HelpPage, TopicsAskTheHomePage) {
    QSignalSpy requests(page.get(), &iPhoneHelp::iSettingStatus);
    struct Case {
        int id;
        int code;
        bool userStatus;
    } cases[] = {{1, 3, true}, {2, 2, false}, {4, 4, true}};
    for (const Case& c : cases) {
        // Set back for each case: the "6" left by topic 1 would otherwise still be there when
        // topic 2 has to leave the status alone.
        AppInfo::GetInstance()->m_CurUserStatus = QStringLiteral("1");
        page->TopicButton(c.id)->click();
        ASSERT_EQ(1, requests.size()) << c.id;
        // Taking the signal out empties the spy, so the size check of the next case counts its own
        // click only.
        EXPECT_EQ(c.code, requests.takeFirst()[0].toInt()) << c.id;
        EXPECT_EQ(S(AppInfo::GetInstance()->m_CurUserStatus), c.userStatus ? "6" : "1") << c.id;
    }
}

TEST_F(HelpPage, HoverShowsTheTopicsHelpText) {
    struct Case {
        const char* name;
        int id;
        const char* key;
    } cases[] = {{"welcome", 3, "iHelpMsg_Welcome"}, {"wizard", 1, "iHelpMsg_Wizard"},
                 {"remotodev", 4, "iHelpMsg_RemotoDev"}, {"qa", 2, "iHelpMsg_QA"}, {"menual", 5, "iHelpMsg_Menual"}};
    for (const Case& c : cases) {
        QPushButton* button = page->TopicButton(c.id);
        ASSERT_EQ(S(button->objectName()), c.name);
        Hover(button, QEvent::HoverEnter);
        // No translations here: the key itself.
        EXPECT_EQ(S(button->toolTip()), c.key);
        Hover(button, QEvent::HoverLeave);
        EXPECT_TRUE(button->toolTip().isEmpty()) << c.name;
    }
    EXPECT_TRUE(iPhoneHelp::HelpText(0).isEmpty());
}

TEST_F(HelpPage, PanelsSitInTwoRows) {
    const TitleHelp* p0 = page->Panel(0);
    EXPECT_EQ(QSize(393, 125), p0->size());
    EXPECT_EQ(QPoint(10, 15), p0->pos());
    EXPECT_EQ(QPoint(10 + 393, 15), page->Panel(1)->pos());
    EXPECT_EQ(QPoint(10, 15 + 125), page->Panel(2)->pos());
    EXPECT_EQ(QPoint(10 + 393, 15 + 125), page->Panel(3)->pos());
    EXPECT_EQ(S(p0->TextLabel()->text()), "taviGameHelp");
    EXPECT_EQ(p0->PictureLabel()->width() + 10, p0->TextLabel()->x());
}

TEST_F(HelpPage, BothManualsOpen) {
    Manual("game_manual_smartphone.pdf");
    Manual("game_manual_joystick.pdf");
    EXPECT_TRUE(OpenManuals());
    EXPECT_EQ((QStringList{"game_manual_smartphone.pdf", "game_manual_joystick.pdf"}), Opened());
}

TEST_F(HelpPage, NoPdfReaderOpensItsDownloadPageOnce) {
    Manual("game_manual_smartphone.pdf");
    Manual("game_manual_joystick.pdf");
    // The recorder still notes each URL but reports failure: two manuals tried plus one download
    // page make three entries.
    shell->m_Result = false;
    EXPECT_FALSE(OpenManuals());
    ASSERT_EQ(3, Opened().size());
    EXPECT_EQ(S(Opened()[2]), "https://get.adobe.com/reader/");
}

TEST_F(HelpPage, MissingManualOpensTheMakersDownloadPage) {
    Manual("game_manual_smartphone.pdf");
    AppInfo::GetInstance()->m_Language = QStringLiteral("enu");
    EXPECT_FALSE(OpenManuals());
    const QString site = QStringLiteral("http://") + tavi::kMakerWebHost + QStringLiteral("/enu/main/download.php#A03");
    EXPECT_EQ((QStringList{"game_manual_smartphone.pdf", site}), Opened());
}

TEST_F(HelpPage, WelcomeBlocksUntilClosedAndAsksNothing) {
    QSignalSpy requests(page.get(), &iPhoneHelp::iSettingStatus);
    bool shown = false;
    // Armed before the click, because the click does not return until the welcome box is closed.
    qttest::When(
        page.get(), [] { return qobject_cast<WelcomeMsgBox*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            shown = true;
            qobject_cast<WelcomeMsgBox*>(QApplication::activeModalWidget())->On_Close();
        });
    page->TopicButton(3)->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(0, requests.size());
    EXPECT_EQ(S(AppInfo::GetInstance()->m_CurUserStatus), "7");
}

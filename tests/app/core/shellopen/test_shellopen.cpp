// The shell-open layer: which links open (and as what), which are refused,
// and programs started with an argument vector, never through a shell.
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>

#include "qt_testkit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A program folder with a help page, a linked folder that leads out of it
// and a linked file inside.
class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        base = QDir(root.path()).canonicalPath();
        app = base + QStringLiteral("/app");
        outside = base + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/help")));
        ASSERT_TRUE(QDir().mkpath(outside));
        Touch(app + QStringLiteral("/help/a.htm"));
        Touch(outside + QStringLiteral("/secret.txt"));
        ASSERT_TRUE(QFile::link(outside, app + QStringLiteral("/escape")));
        ASSERT_TRUE(QFile::link(app + QStringLiteral("/help/a.htm"), app + QStringLiteral("/alias.htm")));
    }
    static void Touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QUrl File(const QString& rel) const { return QUrl::fromLocalFile(app + QLatin1Char('/') + rel); }

    QTemporaryDir root;
    QString base, app, outside;
};

}  // namespace

TEST_F(ShellLinkTest, AllowedLinks) {
    struct Case {
        QString link;
        QUrl expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("http://www.example.com/a?b=1"),
         QUrl(QStringLiteral("http://www.example.com/a?b=1"))},
        {QStringLiteral("HTTPS://example.com/"), QUrl(QStringLiteral("https://example.com/"))},
        {app + QStringLiteral("/help/a.htm"), File(QStringLiteral("help/a.htm"))},
        {QStringLiteral("help/a.htm"), File(QStringLiteral("help/a.htm"))},
        {QStringLiteral("help\\a.htm"), File(QStringLiteral("help/a.htm"))},
        {QStringLiteral("file://") + app + QStringLiteral("/help/a.htm"), File(QStringLiteral("help/a.htm"))},
        {app + QStringLiteral("/help/../help/a.htm"), File(QStringLiteral("help/a.htm"))},
        // Not there yet: still inside, the desktop reports the missing file.
        {app + QStringLiteral("/help/new.htm"), File(QStringLiteral("help/new.htm"))},
        // A link inside that points inside opens what it points at.
        {app + QStringLiteral("/alias.htm"), File(QStringLiteral("help/a.htm"))},
    };
    for (const Case& c : cases) {
        const ShellTarget t = CheckShellLink(c.link, app);
        EXPECT_TRUE(t.IsAllowed()) << c.link.toStdString() << ": " << t.refusal.toStdString();
        EXPECT_EQ(t.url, c.expected) << c.link.toStdString();
    }
}

TEST_F(ShellLinkTest, RefusedLinks) {
    const QStringList links = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("javascript:alert(1)"),
        QStringLiteral("JavaScript:alert(document.cookie)"),
        QStringLiteral("data:text/html,<script>alert(1)</script>"),
        QStringLiteral("mailto:someone@example.com"),
        QStringLiteral("ftp://example.com/file"),
        QStringLiteral("smb://server/share"),
        QStringLiteral("file://server/share/a.htm"),
        QStringLiteral("http:///nohost"),
        QStringLiteral("../outside/secret.txt"),
        QStringLiteral("help/../../outside/secret.txt"),
        app + QStringLiteral("/../outside/secret.txt"),
        QStringLiteral("file://") + app + QStringLiteral("/../outside/secret.txt"),
        // Through the linked folder: lexically inside, really outside.
        app + QStringLiteral("/escape/secret.txt"),
        app + QStringLiteral("/escape/not-yet.txt"),
        // The folder itself is not a file inside it.
        app,
        app + QStringLiteral("/"),
        QStringLiteral("/app/../") + app,
    };
    for (const QString& link : links) {
        const ShellTarget t = CheckShellLink(link, app);
        EXPECT_FALSE(t.IsAllowed()) << "allowed: " << link.toStdString() << " -> "
                                    << t.url.toString().toStdString();
    }
    // No folder, or a missing one: nothing local opens.
    EXPECT_FALSE(CheckShellLink(QStringLiteral("a.htm"), QString()).IsAllowed());
    EXPECT_FALSE(CheckShellLink(QStringLiteral("a.htm"), base + QStringLiteral("/missing")).IsAllowed());
    EXPECT_TRUE(CheckShellLink(QStringLiteral("http://a.example/"), QString()).IsAllowed());
}

TEST(ShellLink, AppPathPlaceholder) {
    EXPECT_EQ(ExpandAppPathLink(QStringLiteral("\\[%AppPath%]help/a.htm"), QStringLiteral("/opt/tavi")),
              QStringLiteral("/opt/tavi/help/a.htm"));
    EXPECT_EQ(ExpandAppPathLink(QStringLiteral("[%AppPath%]help/a.htm"), QStringLiteral("/opt/tavi")),
              QStringLiteral("/opt/tavi/help/a.htm"));
    // Only one leading "\" goes.
    EXPECT_EQ(ExpandAppPathLink(QStringLiteral("\\\\x"), QStringLiteral("/opt")), QStringLiteral("\\x"));
    EXPECT_EQ(ExpandAppPathLink(QStringLiteral("http://a.example/"), QStringLiteral("/opt")),
              QStringLiteral("http://a.example/"));
}

TEST(ShellLink, LoggedLinksCarryNoQuery) {
    EXPECT_EQ(LoggableLink(QStringLiteral("http://host/page.php?data=SECRET&lang=enu")),
              QStringLiteral("http://host/page.php"));
    EXPECT_EQ(LoggableLink(QStringLiteral("https://user:pass@host/p#frag")),
              QStringLiteral("https://host/p"));
    EXPECT_EQ(LoggableLink(QStringLiteral("/opt/tavi/help/a.htm")), QStringLiteral("/opt/tavi/help/a.htm"));
}

// With no browser to be found, the desktop backend fails, and what Qt logs
// about it carries no query.
TEST(ShellOpenLayer, NoBrowserLogsNoAddress) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toLocal8Bit());
    for (const char* name : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION"})
        qunsetenv(name);
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    DesktopShellBackend desktop;
    EXPECT_FALSE(desktop.OpenUrl(QUrl(QStringLiteral("http://127.0.0.1:9/page.php?data=SECRETDATA&lang=enu"))));
    log.Stop();
    qputenv("PATH", path);
    EXPECT_FALSE(log.Lines().join(QLatin1Char('\n')).contains(QLatin1String("SECRETDATA")))
        << log.Lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ShellLinkTest, OpenThroughTheRecordingBackend) {
    ShellOpen shell;
    auto recorder = std::make_unique<RecordingShellBackend>();
    RecordingShellBackend* rec = recorder.get();
    shell.SetBackend(std::move(recorder));

    EXPECT_TRUE(shell.OpenLink(QStringLiteral("help/a.htm"), app));
    EXPECT_FALSE(shell.OpenLink(QStringLiteral("javascript:alert(1)"), app));
    EXPECT_FALSE(shell.OpenLink(QStringLiteral("file:///etc/passwd"), app));
    EXPECT_TRUE(shell.OpenUrl(QUrl(QStringLiteral("https://example.com/x y")), app));
    EXPECT_TRUE(shell.OpenUrl(QUrl::fromLocalFile(app + QStringLiteral("/help/a b.htm")), app));
    ASSERT_EQ(rec->Urls().size(), 3);
    EXPECT_EQ(rec->Urls()[0], File(QStringLiteral("help/a.htm")));
    EXPECT_EQ(rec->Urls()[1].host(), QStringLiteral("example.com"));
    EXPECT_EQ(rec->Urls()[2], File(QStringLiteral("help/a b.htm")));

    // A backend that fails is reported.
    rec->m_Result = false;
    EXPECT_FALSE(shell.OpenLink(QStringLiteral("help/a.htm"), app));

    // Programs are recorded as given.
    rec->m_Result = true;
    EXPECT_TRUE(shell.StartProgram(QStringLiteral("/opt/game/run"), {QStringLiteral("-a b")}, app));
    EXPECT_FALSE(shell.StartProgram(QString(), {}, app));
    ASSERT_EQ(rec->m_Entries.size(), 5);
    EXPECT_TRUE(rec->m_Entries.last().isProgram);
    EXPECT_EQ(rec->m_Entries.last().arguments, QStringList{QStringLiteral("-a b")});
    EXPECT_EQ(rec->m_Entries.last().workingFolder, app);
}

// The default folder of OpenLink is the program folder.
TEST(ShellOpenLayer, DefaultFolderIsTheProgramFolder) {
    ShellOpen shell;
    auto recorder = std::make_unique<RecordingShellBackend>();
    RecordingShellBackend* rec = recorder.get();
    shell.SetBackend(std::move(recorder));
    EXPECT_TRUE(
        shell.OpenLink(ExpandAppPathLink(QStringLiteral("\\[%AppPath%]help/a.htm"), GetProgramFolder())));
    ASSERT_EQ(rec->Urls().size(), 1);
    EXPECT_EQ(rec->Urls()[0], QUrl::fromLocalFile(QFileInfo(GetProgramFolder()).canonicalFilePath() +
                                                  QStringLiteral("/help/a.htm")));
    // The singleton starts on the desktop backend.
    ShellOpen* one = ShellOpen::GetInstance();
    EXPECT_NE(dynamic_cast<DesktopShellBackend*>(one->Backend()), nullptr);
    ShellOpen::ReleaseInstance();
}

// A real program, started detached with arguments that a shell would have
// split, expanded or run: each reaches the program as one argument.
TEST(ShellOpenLayer, StartsProgramsWithoutAShell) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ShellOpen shell;
    const QStringList names = {QStringLiteral("a b; touch pwned"), QStringLiteral("$(echo x)"),
                               QStringLiteral("`id`"), QStringLiteral("*")};
    qint64 pid = 0;
    ASSERT_TRUE(shell.StartProgram(QStringLiteral("/usr/bin/touch"), names, work.path(), &pid));
    EXPECT_GT(pid, 0);
    QDir dir(work.path());
    QDeadlineTimer deadline(10000);
    while (dir.entryList(QDir::Files).size() < names.size() && !deadline.hasExpired()) QTest::qWait(20);
    EXPECT_EQ(dir.entryList(QDir::Files).size(), names.size());
    for (const QString& n : names) EXPECT_TRUE(dir.exists(n)) << n.toStdString();
    EXPECT_FALSE(dir.exists(QStringLiteral("pwned")));
    EXPECT_FALSE(dir.exists(QStringLiteral("x")));

    // A missing program is reported.
    EXPECT_FALSE(shell.StartProgram(work.path() + QStringLiteral("/no-such-program"), {}, work.path()));
}

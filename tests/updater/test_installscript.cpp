// The install script "Install.txt" on real files: the verbs and their
// fields, the placeholders, paths that would lead out of the update, temp
// and program folders, and the script left in the program folder that the
// updater runs at its start.
#include <updater/freshetdlg.h>
#include <updater/installscript.h>

#include <tavi/core/pathutil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include "runenv.h"

using namespace updatertest;

namespace {

// Runs install scripts on real files in a temp folder and checks what they changed. The fixture
// makes an update, a temp and a program folder and names them in m_Ctx, which RunInstallScript and
// ExpandPlaceholders take; a fourth folder, "outside", is not in the context and must stay
// untouched. A test writes Install.txt with WriteScript, runs it and then looks at the files and
// the captured log. The start-up test goes another way: it has the dialog run the script with a
// context of its own.
class InstallScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Dir.isValid());
        for (const char* f : {"update", "temp", "prog", "outside"}) QDir().mkpath(Path(QLatin1String(f)));
        m_Ctx.m_Folders.m_UpdateFolder = Path(QStringLiteral("update/"));
        // The temp folder is given without a slash at its end, unlike the two others. "[TEMP]x"
        // must still become "temp/x", so the expansion has to add the separator where it is not
        // there.
        m_Ctx.m_Folders.m_TempFolder = Path(QStringLiteral("temp"));
        m_Ctx.m_Folders.m_ProgramFolder = Path(QStringLiteral("prog/"));
    }
    QString Path(const QString& rel) const { return m_Dir.path() + QLatin1Char('/') + rel; }
    bool Write(const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(Path(rel)).absolutePath());
        return WriteBytes(Path(rel), bytes);
    }
    QByteArray Read(const QString& rel) const { return ReadBytes(Path(rel)); }
    // Scripts are written as UTF-16LE with CR LF between the lines and no line end after the last
    // one, which must be run all the same.
    bool WriteScript(const QString& folder, const QStringList& lines) {
        return Write(folder + QStringLiteral("/Install.txt"), Utf16Le(lines.join(QStringLiteral("\r\n"))));
    }

    QTemporaryDir m_Dir;
    FreshetContext m_Ctx;
};

}  // namespace

TEST_F(InstallScriptTest, Placeholders) {
    // The placeholder gives way to the folder with its slash, and the backslash in the rest
    // becomes a slash: "[UPDATE]bin\a.dll" ends as "update/bin/a.dll".
    EXPECT_EQ(ExpandPlaceholders(m_Ctx, QStringLiteral("[UPDATE]bin\\a.dll")),
              Path(QStringLiteral("update/bin/a.dll")));
    EXPECT_EQ(ExpandPlaceholders(m_Ctx, QStringLiteral("[TEMP]x")), Path(QStringLiteral("temp/x")));
    EXPECT_EQ(ExpandPlaceholders(m_Ctx, QStringLiteral("[APP]x.dll")), Path(QStringLiteral("prog/x.dll")));
    // Exact case only, every occurrence.
    EXPECT_EQ(ExpandPlaceholders(m_Ctx, QStringLiteral("[app]x")), QStringLiteral("[app]x"));
    // The replacement is plain text work: the folder's path appears twice in a row, even though
    // the result is no useful path.
    EXPECT_EQ(ExpandPlaceholders(m_Ctx, QStringLiteral("[APP][APP]")),
              Path(QStringLiteral("prog/")) + Path(QStringLiteral("prog/")));
}

TEST_F(InstallScriptTest, Lines) {
    ASSERT_TRUE(Write(QStringLiteral("update/bin/a.dll"), "staged a"));
    ASSERT_TRUE(Write(QStringLiteral("update/b.dat"), "staged b"));
    ASSERT_TRUE(Write(QStringLiteral("prog/a.dll"), "old a"));
    ASSERT_TRUE(Write(QStringLiteral("prog/old.dat"), "old"));
    // DEL has to remove this file although it is read-only.
    ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("prog/old.dat")), QFileDevice::ReadOwner));
    ASSERT_TRUE(Write(QStringLiteral("prog/x.dll"), "x"));
    // If the script were started, it would leave a file "run.sh.ran" beside itself, which is how
    // the test would notice.
    ASSERT_TRUE(Write(QStringLiteral("prog/run.sh"), "#!/bin/sh\ntouch \"$0.ran\"\n"));
    ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("prog/run.sh")), QFileDevice::ReadOwner |
                                                                               QFileDevice::ExeOwner |
                                                                               QFileDevice::WriteOwner));
    QDir().mkpath(Path(QStringLiteral("prog/sub")));
    ASSERT_TRUE(Write(QStringLiteral("outside/victim.txt"), "outside"));
    // Two kinds of link: "plugins" is a folder link in the middle of a path, which must be
    // refused, and "linked.txt" is the last part of one, where the link itself may be replaced.
    ASSERT_TRUE(::symlink(QFile::encodeName(Path(QStringLiteral("outside"))).constData(),
                          QFile::encodeName(Path(QStringLiteral("prog/plugins"))).constData()) == 0);
    ASSERT_TRUE(::symlink(QFile::encodeName(Path(QStringLiteral("outside/victim.txt"))).constData(),
                          QFile::encodeName(Path(QStringLiteral("prog/linked.txt"))).constData()) == 0);

    // Made before the script runs, so that the messages of the run are in it.
    LogCapture log;
    // Good and bad lines are mixed on purpose. A refused line does not end the script: the COPY to
    // linked.txt comes after several refused ones and still has to take effect.
    ASSERT_TRUE(WriteScript(QStringLiteral("update"),
                            {
                                QStringLiteral("COPY [UPDATE]bin\\a.dll [APP]a.dll"),
                                QStringLiteral("copy [UPDATE]b.dat [APP]sub\\b.dat"),
                                QStringLiteral("DEL [APP]old.dat"),
                                QStringLiteral("REG [APP]x.dll"),
                                QStringLiteral("UNREG [APP]x.dll"),
                                QStringLiteral("RUN [APP]run.sh"),
                                QString(),
                                QStringLiteral("COPY [UPDATE]b.dat"),
                                QStringLiteral("DEL"),
                                QStringLiteral("DEL [APP]..\\outside\\victim.txt"),
                                QStringLiteral("COPY [UPDATE]b.dat [APP]plugins\\victim.txt"),
                                QStringLiteral("DEL [APP]plugins/victim.txt"),
                                QStringLiteral("DEL ") + Path(QStringLiteral("outside/victim.txt")),
                                QStringLiteral("COPY [UPDATE]b.dat [APP]linked.txt"),
                                QStringLiteral("COPY [UPDATE]missing.dll [APP]m.dll"),
                                QStringLiteral("COPY [UPDATE]b.dat  [APP]two-blanks.dat"),
                            }));
    RunInstallScript(m_Ctx);

    EXPECT_EQ(Read(QStringLiteral("prog/a.dll")), "staged a");
    EXPECT_EQ(Read(QStringLiteral("prog/sub/b.dat")), "staged b");          // lower-case verb, "\" as "/"
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("prog/old.dat"))));  // read-only, deleted
    EXPECT_EQ(Read(QStringLiteral("prog/x.dll")), "x");
    // One message each for REG and UNREG; x.dll itself stays as it was.
    EXPECT_EQ(log.Count(QStringLiteral("nothing is registered on this system")), 2);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("prog/run.sh.ran"))));  // RUN is no verb
    // The COPY with a source but no target, and the DEL with nothing after it.
    EXPECT_EQ(log.Count(QStringLiteral("too few fields")), 2);
    // The empty line may be logged in either of two wordings, so both are counted together and at
    // least one message is wanted.
    EXPECT_GE(log.Count(QStringLiteral("skipped: empty")) + log.Count(QStringLiteral("verb \"\" ignored")),
              1);
    // Nothing outside the three folders was touched, through ".." or a link.
    EXPECT_EQ(Read(QStringLiteral("outside/victim.txt")), "outside");
    // The text of victim.txt shows it was not overwritten, and the count of one that no other file
    // was put beside it.
    EXPECT_EQ(QDir(Path(QStringLiteral("outside"))).entryList(QDir::Files).size(), 1);
    // The three counts tie each refusal to its reason: one DEL with "..", a COPY and a DEL through
    // the plugins link, and one DEL with an absolute path.
    EXPECT_EQ(log.Count(QStringLiteral("holds a \"..\" part")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("a link leads out")), 2);
    EXPECT_EQ(log.Count(QStringLiteral("outside the update, temp and program folders")), 1);
    // A link named as a target is replaced by the file, not written through.
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("prog/linked.txt"))).isSymLink());
    EXPECT_EQ(Read(QStringLiteral("prog/linked.txt")), "staged b");
    // The source does not exist, so the COPY must not leave an empty target behind.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("prog/m.dll"))));
    // Two blanks give an empty path field: no target, nothing copied.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("prog/two-blanks.dat"))));
    // The script is gone, whatever its lines did.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("update/Install.txt"))));
}

TEST_F(InstallScriptTest, WhichScriptRuns) {
    // Both scripts copy this one file, each to a target of its own, so the target's name tells
    // which script ran.
    ASSERT_TRUE(Write(QStringLiteral("update/u.dat"), "u"));
    // Both: the update folder's runs, the program folder's stays for later.
    ASSERT_TRUE(
        WriteScript(QStringLiteral("update"), {QStringLiteral("COPY [UPDATE]u.dat [APP]from-update.dat")}));
    ASSERT_TRUE(
        WriteScript(QStringLiteral("prog"), {QStringLiteral("COPY [UPDATE]u.dat [APP]from-prog.dat")}));
    // One call runs one script, the one in the update folder if there is one, and deletes that
    // script alone.
    RunInstallScript(m_Ctx);
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("prog/from-update.dat"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("prog/from-prog.dat"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("update/Install.txt"))));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("prog/Install.txt"))));
    // With the update folder's script gone, the same call now takes the one in the program folder.
    // It still finds u.dat, as COPY leaves its source in place.
    RunInstallScript(m_Ctx);
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("prog/from-prog.dat"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("prog/Install.txt"))));
    RunInstallScript(m_Ctx);  // none: nothing happens
}

TEST_F(InstallScriptTest, ProgramFolderScriptRunsAtStartUp) {
    // The updater's own start: its temp and update folders lie under the
    // user's data folder.
    const QString temp = JoinPath(GetAppDataPath(), QStringLiteral("TAVI"));
    // This folder lies outside the fixture's temp folder and is not removed with it, so the test
    // deletes left.dat itself at the end.
    ASSERT_TRUE(QDir().mkpath(temp));
    ASSERT_TRUE(WriteBytes(temp + QStringLiteral("/left.dat"), "left behind"));
    ASSERT_TRUE(Write(QStringLiteral("prog/old.dll"), "old"));
    ASSERT_TRUE(WriteFullConfig(Path(QStringLiteral("prog/"))));
    // left.dat is not in the fixture's own temp folder. It can reach the program folder only if
    // the start-up has set its temp folder before it runs the script.
    ASSERT_TRUE(WriteScript(QStringLiteral("prog"), {QStringLiteral("COPY [TEMP]left.dat [APP]left.dat"),
                                                     QStringLiteral("DEL [APP]old.dll")}));
    auto ctx = MakeContext(Path(QStringLiteral("prog/")));
    MemoryLauncher launcher;
    CFreshetDlg dlg(ctx, std::make_shared<UpdateWorker>(), launcher, Path(QStringLiteral("prog/")),
                    {QStringLiteral("Freshet"), QStringLiteral("-RUNBAT"), QStringLiteral("none.sh")});
    // The results are checked as soon as this returns, with no event loop run in between, so the
    // script has to be carried out within the call.
    dlg.InitUpdater();
    EXPECT_EQ(Read(QStringLiteral("prog/left.dat")), "left behind");
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("prog/old.dll"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("prog/Install.txt"))));
    QFile::remove(temp + QStringLiteral("/left.dat"));
}

// The folder, file and process operations of an update run on real files in
// temp folders and real processes: the copy over the program folder (links
// never written through, a failure at any depth fails the copy), the
// unpacking that stops at the first bad item, the deletion that never
// follows a link, the search for the program folder's "Tavi" and its end,
// the signature check of a patch archive and the signer run as a process.
#include <updater/fileops.h>
#include <updater/processes.h>
#include <updater/signature.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakeweb/update_server.h"
#include "fullfs.h"
#include "runenv.h"
#include "zip_writer.h"

using namespace updatertest;

namespace {

// Runs the updater's file, process and signature functions against real paths and checks the
// result on disk. gtest builds a new fixture for each test, so each starts with its own empty temp
// folder, which goes when the fixture is destroyed. Path() turns a relative name into an absolute
// one below it; Write, Link and Zip lay out the input there, and the tests read the outcome back
// with ReadBytes, QFileInfo or Snapshot. Tests that loop over a table share one fixture between
// the rows, so they clear what the last row left themselves.
class FileOpsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running. That matters here: without a
    // valid folder path() is empty, and Path("src/a.txt") would name "/src/a.txt" in the file
    // system's root.
    void SetUp() override { ASSERT_TRUE(m_Dir.isValid()); }
    QString Path(const QString& rel) const { return m_Dir.path() + QLatin1Char('/') + rel; }
    // Creates the parent folders first, as opening a file for writing does not make them. The
    // mkpath result is not looked at, since without the folder the write itself cannot succeed.
    bool Write(const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(Path(rel)).absolutePath());
        return WriteBytes(Path(rel), bytes);
    }
    // The arguments stand in the order of ::symlink: what the link points to, then where it goes.
    // The target is stored as given, so callers pass an absolute path from Path(), while rel is
    // placed below the temp folder. The parent folder must exist already and the name must be
    // free, or symlink fails and this returns false.
    bool Link(const QString& target, const QString& rel) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path(rel)).constData()) ==
               0;
    }
    // Returns the archive's path, or an empty string when it could not be written, so callers test
    // empty() before they use it.
    std::string Zip(const QString& rel, const std::vector<zipfixture::Entry>& entries) {
        const std::string path = QFile::encodeName(Path(rel)).toStdString();
        return zipfixture::WriteZip(path, entries) ? path : std::string();
    }

    QTemporaryDir m_Dir;
};

}  // namespace

TEST_F(FileOpsTest, CopyFolderTreeReplacesFilesAndNeverWritesThroughALink) {
    ASSERT_TRUE(Write(QStringLiteral("src/a.txt"), "new a"));
    ASSERT_TRUE(Write(QStringLiteral("src/bin/run"), "#!/bin/sh\n"));
    // The owner's execute bit is set on the source so that the check on dst/bin/run shows
    // permissions are carried over with the bytes.
    ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("src/bin/run")), QFileDevice::ReadOwner |
                                                                               QFileDevice::WriteOwner |
                                                                               QFileDevice::ExeOwner));
    ASSERT_TRUE(Write(QStringLiteral("src/deep/er/c.txt"), "c"));
    // A ".svn" folder is left out by its name; the check below wants not even an empty folder of
    // that name in the target.
    ASSERT_TRUE(Write(QStringLiteral("src/.svn/entries"), "not copied"));
    // A plain file in the patch whose name is a link in the target. Its text differs from that of
    // outside/secret.txt, so the checks can tell a replaced link from a write through it.
    ASSERT_TRUE(Write(QStringLiteral("src/linked.txt"), "through no link"));
    ASSERT_TRUE(Write(QStringLiteral("outside/secret.txt"), "outside"));
    ASSERT_TRUE(Link(Path(QStringLiteral("outside/secret.txt")), QStringLiteral("src/escape.txt")));
    // The target: an old file, and a link where a file of the patch goes.
    ASSERT_TRUE(Write(QStringLiteral("dst/a.txt"), "old a"));
    ASSERT_TRUE(Write(QStringLiteral("dst/keep.txt"), "kept"));
    ASSERT_TRUE(Link(Path(QStringLiteral("outside/secret.txt")), QStringLiteral("dst/linked.txt")));

    // The copy merges into the target: files of the same name are replaced, and keep.txt, which
    // the patch does not have, stays.
    ASSERT_TRUE(CopyFolderTree(Path(QStringLiteral("src/")), Path(QStringLiteral("dst/"))));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("dst/a.txt"))), "new a");
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("dst/keep.txt"))), "kept");
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("dst/deep/er/c.txt"))), "c");
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("dst/bin/run"))).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("dst/.svn"))));
    // A link in the patch is not copied; a link in the target is replaced.
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("dst/escape.txt"))).exists());
    // Reading dst/linked.txt back is not enough, as a write through the link would give the same
    // bytes. The name must no longer be a link, and the file outside must still hold its old text.
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("dst/linked.txt"))).isSymLink());
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("dst/linked.txt"))), "through no link");
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("outside/secret.txt"))), "outside");
    // No temporary file is left beside the copies.
    EXPECT_EQ(QDir(Path(QStringLiteral("dst"))).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Each row blocks a different place in the target, and the failure met there has to come back up
// through the folders above it to the caller.
TEST_F(FileOpsTest, CopyFolderTreeFailsAtAnyDepth) {
    struct Case {
        const char* name;
        const char* inTheWay;  // in the target: a file where the patch has a folder
        bool link;             // a link to an outside folder instead
    };
    const Case cases[] = {
        {"a file where a sub-folder goes", "dst/sub", false},
        {"a file where a deeper folder goes", "dst/sub/deeper", false},
        {"a link to a folder outside", "dst/sub", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // removeRecursively deletes the temp folder itself too, so it is made again before the row
        // writes into it. Without the clearing, the file or folder put at dst/sub by one row would
        // be in the way of the next.
        QDir(m_Dir.path()).removeRecursively();
        QDir().mkpath(m_Dir.path());
        ASSERT_TRUE(Write(QStringLiteral("src/sub/deeper/x.txt"), "x"));
        ASSERT_TRUE(Write(QStringLiteral("outside/keep.txt"), "k"));
        QDir().mkpath(Path(QStringLiteral("dst")));
        if (c.link) {
            // With dst/sub pointing to outside, a copy that followed it would create
            // outside/deeper/x.txt. The two checks after the copy look for traces of that.
            ASSERT_TRUE(Link(Path(QStringLiteral("outside")), QLatin1String(c.inTheWay)));
        } else {
            // For "dst/sub/deeper" Write first makes the folder dst/sub and then a file named
            // "deeper" in it. The copy therefore gets into sub without trouble and fails one level
            // further down.
            ASSERT_TRUE(Write(QLatin1String(c.inTheWay), "a file"));
        }
        EXPECT_FALSE(CopyFolderTree(Path(QStringLiteral("src")), Path(QStringLiteral("dst"))));
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("outside/deeper"))));
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("outside/x.txt"))));
    }
}

// The program folder on a full disk (a 64 KiB tmpfs filled up but for three
// pages): the copy needs more, so it fails part-way whatever order the
// folders list their files in. It is undone: the folder is as it was.
TEST_F(FileOpsTest, CopyFolderTreeOnAFullDiskIsUndone) {
    // Twelve small files, which take a page each on a tmpfs, against three free pages. The first
    // four and sub/e.dat replace old files, link.dat replaces a link, and those in add and the
    // ones beginning with n are new, so the undo has files to put back as well as files and a
    // folder to remove. Each file holds its own name, which shows up any mix-up.
    for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat", "link.dat", "sub/e.dat", "add/n1.dat",
                             "add/n2.dat", "add/n3.dat", "n4.dat", "n5.dat", "n6.dat"})
        ASSERT_TRUE(Write(QStringLiteral("src/") + QLatin1String(name), QByteArray("new ") + name));
    const QString prog = Path(QStringLiteral("prog"));
    ASSERT_TRUE(QDir().mkpath(prog));
    // The step reports through its return text and not through EXPECT: empty when every check
    // held, else the first thing that went wrong.
    const fullfs::Outcome outcome = fullfs::Run(
        fullfs::Mode::Tmpfs, prog,
        [&](const QString& folder, const std::function<bool()>& makeFull) -> std::string {
            for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat", "keep.txt", "sub/e.dat"}) {
                QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + QLatin1String(name)).path());
                if (!WriteBytes(folder + QLatin1Char('/') + QLatin1String(name), QByteArray("old ") + name))
                    return "cannot write the old program";
            }
            // A link stands in the target where the patch has a plain file, so the undo may have a
            // replaced link to put back and not just file contents. Its target "a.dat" is relative
            // and is looked up in the link's own folder.
            if (::symlink("a.dat", QFile::encodeName(folder + QStringLiteral("/link.dat")).constData()) != 0)
                return "cannot make a link";
            const QByteArray filler = QFile::encodeName(folder + QStringLiteral("/filler"));
            // The filler has to be in place before it is shortened, and || keeps that order.
            // Cutting 3 * 4096 = 12288 bytes off its end gives back three 4 KiB pages: enough for
            // the copy to begin, too little for it to finish.
            if (!makeFull() || ::truncate(filler.constData(), QFileInfo(filler).size() - 3 * 4096) != 0)
                return "cannot fill the disk";
            QMap<QString, QByteArray> before = Snapshot(folder);
            // The filler is no part of the program, so it is taken out of both snapshots before
            // they are compared.
            before.remove(QStringLiteral("filler"));
            // A copy that succeeds means the disk was not short of room, so nothing about the undo
            // would have been tested; that counts as a failure too.
            if (CopyFolderTree(Path(QStringLiteral("src")), folder)) return "the copy fit";
            QMap<QString, QByteArray> after = Snapshot(folder);
            after.remove(QStringLiteral("filler"));
            if (after != before) return "not as it was: " + SnapshotDifferences(before, after);
            return {};
        });
    // Where the small file system cannot be set up, the test is skipped and not failed, since that
    // says nothing about the copy.
    if (!outcome.setUp) GTEST_SKIP() << "no private tmpfs here: " << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
}

// A copy killed part-way (its file-size limit reached, SIGXFSZ) leaves the
// files it replaced set aside and a partial file; the sweep at the next start
// puts each file back and deletes the partial one. A mark left by a copy
// killed while it deleted what it had set aside makes the sweep finish that
// copy instead; a running process's files and names not of a copy stay.
TEST_F(FileOpsTest, SweepAfterAKilledCopy) {
    // Every file exists in both folders with different text, "old " or "new " before its name, so
    // a file the sweep did not put back shows in the snapshot.
    for (const char* name : {"a.dat", "b.dat", "c.dat", "sub/d.dat", "sub/e.dat"}) {
        ASSERT_TRUE(Write(QStringLiteral("src/") + QLatin1String(name), QByteArray("new ") + name));
        ASSERT_TRUE(Write(QStringLiteral("prog/") + QLatin1String(name), QByteArray("old ") + name));
    }
    // At 64 KiB this one file is above the 16 KiB limit set in the child, while the others hold a
    // few bytes. The kill therefore comes while big.dat is written, in whatever order the files
    // are listed.
    ASSERT_TRUE(Write(QStringLiteral("src/sub/big.dat"), QByteArray(64 * 1024, 'b')));
    ASSERT_TRUE(Write(QStringLiteral("prog/sub/big.dat"), "old big"));
    const QString prog = Path(QStringLiteral("prog"));
    const QMap<QString, QByteArray> before = Snapshot(prog);

    // The copy runs in a child because the signal ends the whole process, and because a lowered
    // hard limit cannot be raised again without privileges.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit in the case that it is not killed. Returning from here
    // would run the rest of the test twice, and the fixture's destructor in the child would delete
    // the temp folder the parent still uses.
    if (child == 0) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 16 * 1024;
        // An ignored SIGXFSZ is inherited, and then the write would just fail with EFBIG. The copy
        // could handle that as an ordinary error instead of being cut off, so the default action
        // is set again.
        std::signal(SIGXFSZ, SIG_DFL);
        // When the limit cannot be set, no copy is made and the child exits with 0, which the
        // WIFSIGNALED check in the parent reports.
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) CopyFolderTree(Path(QStringLiteral("src")), prog);
        ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then it would keep its process id as a zombie, and the
    // sweep tells leftovers of a dead process from those of a running one by that id.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const QStringList left = QDir(prog + QStringLiteral("/sub")).entryList(QDir::Files | QDir::Hidden);
    // Makes sure there is something to sweep. The text ".big.dat.freshet-" is common to both kinds
    // of leftover: the file set aside, with "old-" and the id after it, and the partial one, with
    // the id and a counter.
    ASSERT_FALSE(left.filter(QStringLiteral(".big.dat.freshet-")).isEmpty()) << left.join(' ').toStdString();

    // How many files were set aside before the kill depends on the order of the listing, hence a
    // lower bound and not an exact count.
    EXPECT_GE(SweepInterruptedCopy(prog), 2);
    EXPECT_TRUE(Snapshot(prog) == before) << SnapshotDifferences(before, Snapshot(prog));

    // The child has been reaped: no process has its id now.
    const QString dead = QString::number(child);
    const QString own = QString::number(::getpid());
    const QString done = Path(QStringLiteral("done"));
    // The state of a copy that had put every new file in place and was deleting the old ones:
    // x.dat is new, its old text is still set aside, and the mark carries the same dead id.
    // Putting "old x" back here would undo a finished copy.
    ASSERT_TRUE(Write(QStringLiteral("done/x.dat"), "new x"));
    ASSERT_TRUE(Write(QStringLiteral("done/.x.dat.freshet-old-") + dead, "old x"));
    // The mark is an empty file; its name alone carries the meaning.
    ASSERT_TRUE(Write(QStringLiteral("done/.freshet-copied-") + dead, ""));
    // Names the sweep must leave: the first two have the id of this running test, the third has
    // "x1" where a number belongs, and the last has the dead id but no leading dot.
    const QStringList kept = {QStringLiteral(".y.dat.freshet-old-") + own,
                              QStringLiteral(".y.dat.freshet-") + own + QStringLiteral("-1"),
                              QStringLiteral(".z.freshet-old-x1"), QStringLiteral("z.freshet-old-") + dead};
    for (const QString& name : kept) ASSERT_TRUE(Write(QStringLiteral("done/") + name, "kept"));
    // Two files go, the set-aside one and the mark, yet the result is 1: the return value is not
    // the plain number of files deleted.
    EXPECT_EQ(SweepInterruptedCopy(done), 1);
    EXPECT_EQ(ReadBytes(done + QStringLiteral("/x.dat")), "new x");
    EXPECT_FALSE(QFileInfo::exists(done + QStringLiteral("/.x.dat.freshet-old-") + dead));
    EXPECT_FALSE(QFileInfo::exists(done + QStringLiteral("/.freshet-copied-") + dead));
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(done + QLatin1Char('/') + name)) << name.toStdString();
}

// Each row gives the expected return value and the names that must and must not be in the folder
// afterwards.
TEST_F(FileOpsTest, UnzipToFolderStopsAtTheFirstFailure) {
    using zipfixture::File;
    struct Case {
        const char* name;
        std::vector<zipfixture::Entry> entries;
        bool ok;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // In the failing rows a harmless c.txt follows the bad item, and its absence shows that
    // unpacking stopped there and did not just skip the item. In the ".." row a.txt stays, so
    // items unpacked before the failure are not taken back. The whole archive has "sub\b.txt",
    // which must arrive as b.txt in a folder sub.
    const Case cases[] = {
        {"a whole archive",
         {File("a.txt", "a"), zipfixture::Folder("empty/"), File("sub\\b.txt", "b")},
         true,
         {"a.txt", "empty", "sub/b.txt"},
         {}},
        {"a \"..\" part",
         {File("a.txt", "a"), File("../escape.txt", "e"), File("c.txt", "c")},
         false,
         {"a.txt"},
         {"c.txt", "../escape.txt"}},
        {"an absolute name", {File("/tmp/abs.txt", "x"), File("c.txt", "c")}, false, {}, {"c.txt"}},
        {"a link", {zipfixture::Symlink("l", "/etc"), File("c.txt", "c")}, false, {}, {"l", "c.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_Dir.path()).removeRecursively();
        // Making "update" also brings back the temp folder above it, where the archive is written
        // next.
        QDir().mkpath(Path(QStringLiteral("update")));
        const std::string zip = Zip(QStringLiteral("p.zip"), c.entries);
        ASSERT_FALSE(zip.empty());
        const QString folder = Path(QStringLiteral("update/"));
        EXPECT_EQ(UnzipToFolder(QString::fromStdString(zip), folder), c.ok);
        for (const char* p : c.present) EXPECT_TRUE(QFileInfo::exists(folder + QLatin1String(p))) << p;
        // The names are relative to the update folder, so "../escape.txt" looks beside it, where a
        // followed ".." part would have put the file.
        for (const char* p : c.absent) EXPECT_FALSE(QFileInfo::exists(folder + QLatin1String(p))) << p;
    }
    // Not an archive, and no archive at all.
    ASSERT_TRUE(Write(QStringLiteral("bad.zip"), QByteArray("PK\x03\x04 not really a zip archive")));
    // bad.zip begins with the signature of a zip entry but has no directory of its contents, so a
    // look at the first four bytes would not be enough to refuse it.
    EXPECT_FALSE(UnzipToFolder(Path(QStringLiteral("bad.zip")), Path(QStringLiteral("update/"))));
    EXPECT_FALSE(UnzipToFolder(Path(QStringLiteral("none.zip")), Path(QStringLiteral("update/"))));
    // A damaged item (its data does not match its CRC) leaves no file.
    zipfixture::Entry damaged = File("d.txt", "damaged data", 0);
    damaged.raw = true;
    damaged.declaredSize = damaged.data.size();
    // The declared size fits the data and just the checksum is that of another text. Such a
    // mismatch can be known only once all the data has been read, so a file written meanwhile has
    // to be removed again. after.txt shows that this failure stops the unpacking too.
    damaged.crc = zipfixture::Crc32("something else");
    const std::string zip = Zip(QStringLiteral("d.zip"), {damaged, File("after.txt", "a")});
    EXPECT_FALSE(UnzipToFolder(QString::fromStdString(zip), Path(QStringLiteral("update/"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("update/d.txt"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("update/after.txt"))));
}

TEST_F(FileOpsTest, DeleteFolderTreeNeverFollowsALink) {
    ASSERT_TRUE(Write(QStringLiteral("outside/keep.txt"), "k"));
    ASSERT_TRUE(Write(QStringLiteral("update/sub/ro.txt"), "r"));
    // A read-only file inside the tree must not keep the tree from being deleted.
    ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("update/sub/ro.txt")), QFileDevice::ReadOwner));
    ASSERT_TRUE(Link(Path(QStringLiteral("outside")), QStringLiteral("update/dirlink")));
    ASSERT_TRUE(Link(Path(QStringLiteral("outside/keep.txt")), QStringLiteral("update/filelink")));
    // Both links inside the tree are removed as links, one to a folder and one to a file. Had
    // either been followed, outside/keep.txt would be gone or changed.
    EXPECT_TRUE(DeleteFolderTree(Path(QStringLiteral("update/"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("update"))));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("outside/keep.txt"))), "k");

    // A file is only made writable again; a link or nothing is left alone.
    ASSERT_TRUE(Write(QStringLiteral("TAVIPatch1.zip"), "z"));
    ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("TAVIPatch1.zip")), QFileDevice::ReadOwner));
    EXPECT_TRUE(DeleteFolderTree(Path(QStringLiteral("TAVIPatch1.zip"))));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("TAVIPatch1.zip"))));
    // The file was set to owner-read alone above, so the write bit found here comes from the call.
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("TAVIPatch1.zip"))).permissions() & QFileDevice::WriteOwner);
    ASSERT_TRUE(Link(Path(QStringLiteral("outside")), QStringLiteral("link")));
    EXPECT_TRUE(DeleteFolderTree(Path(QStringLiteral("link"))));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("outside/keep.txt"))), "k");
    // A path that does not exist counts as success, so a caller can clear a folder without first
    // asking whether it is there.
    EXPECT_TRUE(DeleteFolderTree(Path(QStringLiteral("nothing"))));
}

TEST_F(FileOpsTest, FindsAndEndsOnlyTheProgramFoldersTavi) {
    // The program folder's Tavi, a program whose name begins the same, and a
    // Tavi of another folder, all running.
    const QString prog = Path(QStringLiteral("prog/"));
    const QString other = Path(QStringLiteral("other/"));
    QDir().mkpath(prog);
    QDir().mkpath(other);
    ASSERT_TRUE(InstallFakeTavi(prog));
    ASSERT_TRUE(InstallFakeTavi(other));
    // The same program under another name in the same folder: just the path tells the two
    // processes apart.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVI_FAKE_TAVI_BIN), prog + QStringLiteral("TaviUpdate")));
    RecordingTavi tavi(Path(QStringLiteral("tavi.txt")));
    RecordingTavi prefixed(Path(QStringLiteral("prefixed.txt")));
    RecordingTavi elsewhere(Path(QStringLiteral("elsewhere.txt")));
    ASSERT_TRUE(prefixed.Start(prog + QStringLiteral("TaviUpdate")));
    ASSERT_TRUE(elsewhere.Start(other + QStringLiteral("Tavi")));
    // Asked while the two others run and before the Tavi searched for is started, so a match by
    // folder or by file name alone would show as an id other than 0.
    EXPECT_EQ(FindProcess(prog + QStringLiteral("Tavi")), 0);
    ASSERT_TRUE(tavi.Start(prog + QStringLiteral("Tavi"), QStringLiteral("ignore-term")));

    const pid_t pid = FindProcess(prog + QStringLiteral("Tavi"));
    EXPECT_EQ(pid, tavi.Process().processId());
    EXPECT_EQ(FindProcess(prog + QStringLiteral("Tav")), 0);  // a name that only begins the same
    // SIGTERM is asked first (this Tavi stays), SIGKILL ends it.
    EXPECT_TRUE(EndProcessById(pid));
    // A true result means the request was made, not that the process has ended. The signal arrives
    // on its own time and is recorded by the other process, so the record is polled for up to 5
    // seconds; Running() says something about a Tavi that stays just once SIGTERM is known to have
    // arrived.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return tavi.Record().contains(QStringLiteral("SIGTERM")); }, 5000));
    EXPECT_TRUE(tavi.Running());
    // The second argument asks for SIGKILL, which a process can neither catch nor ignore, so
    // "ignore-term" does not help it here.
    EXPECT_TRUE(EndProcessById(pid, true));
    EXPECT_TRUE(tavi.WaitEnded(5000));
    EXPECT_EQ(FindProcess(prog + QStringLiteral("Tavi")), 0);
    // Id 0 doubles as "not found" in FindProcess, and kill() with 0 signals the caller's whole
    // process group, this test included. It has to be refused.
    EXPECT_FALSE(EndProcessById(0));
    // The others were never touched.
    EXPECT_TRUE(prefixed.Running());
    EXPECT_TRUE(elsewhere.Running());
    EXPECT_FALSE(prefixed.Record().contains(QStringLiteral("SIGTERM")));
    EXPECT_FALSE(elsewhere.Record().contains(QStringLiteral("SIGTERM")));
}

TEST_F(FileOpsTest, SignatureCheck) {
    fakeweb::SigningKey key;
    fakeweb::SigningKey otherKey;
    ASSERT_TRUE(key.ok() && otherKey.ok());
    const std::string name = "TAVIPatch1.0.0.6093.zip";
    const std::string archive = "PK\x03\x04 patch archive bytes " + std::string(5000, 'x');
    const std::string good = key.SignArchive(name, archive);
    ASSERT_EQ(good.size(), 64u);
    const QString publicKey = QString::fromStdString(key.PublicKeyBase64());
    std::string tampered = archive;
    // Flips one bit well past the 25 bytes of text at the start: an 'x' (0x78) becomes 'y' (0x79).
    // The length stays the same, so just the contents give it away.
    tampered[100] ^= 1;

    struct Case {
        const char* name;
        std::string archive;  // "" = no archive file
        // The bytes to write as signature file; they are used only when signatureFile is true.
        std::string signature;
        bool signatureFile;
        QString key;
        SignatureCheck check;
    };
    // Each invalid row has one thing wrong, which gives each result its meaning. A signature file
    // that is absent or not exactly 64 bytes is NoSignature, and a key that does not decode to 32
    // bytes is NoKey: 31 times 'k' is good base64 but one byte short. BadSignature is left for
    // well-formed input that does not match, be it in the bytes, the name or the key.
    const Case cases[] = {
        {"valid", archive, good, true, publicKey, SignatureCheck::Valid},
        {"valid, key with blanks around", archive, good, true,
         QStringLiteral(" ") + publicKey + QStringLiteral(" "), SignatureCheck::Valid},
        {"tampered archive", tampered, good, true, publicKey, SignatureCheck::BadSignature},
        {"another key's signature", archive, otherKey.SignArchive(name, archive), true, publicKey,
         SignatureCheck::BadSignature},
        {"signature of other bytes", archive, key.SignArchive(name, "other"), true, publicKey,
         SignatureCheck::BadSignature},
        // An older archive served under a newer version's name.
        {"signed under another name", archive, key.SignArchive("TAVIPatch1.0.0.6092.zip", archive), true,
         publicKey, SignatureCheck::BadSignature},
        {"signed under the name in another case", archive,
         key.SignArchive("tavipatch1.0.0.6093.zip", archive), true, publicKey, SignatureCheck::BadSignature},
        {"old form: the archive's bytes alone", archive, key.Sign(archive), true, publicKey,
         SignatureCheck::BadSignature},
        {"no signature file", archive, good, false, publicKey, SignatureCheck::NoSignature},
        {"63 signature bytes", archive, good.substr(0, 63), true, publicKey, SignatureCheck::NoSignature},
        {"65 signature bytes", archive, good + "x", true, publicKey, SignatureCheck::NoSignature},
        {"no key", archive, good, true, QString(), SignatureCheck::NoKey},
        {"key not base64", archive, good, true, QStringLiteral("not a key!"), SignatureCheck::NoKey},
        {"key of 31 bytes", archive, good, true, QString::fromLatin1(QByteArray(31, 'k').toBase64()),
         SignatureCheck::NoKey},
        {"no archive", "", good, true, publicKey, SignatureCheck::NoArchive},
    };
    const QString qname = QString::fromStdString(name);
    const QString zip = Path(qname);
    const QString sig = zip + QLatin1String(kSignatureSuffix);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed before each row, as a signature left by the row before would turn
        // "no signature file" into a valid one.
        QFile::remove(zip);
        QFile::remove(sig);
        if (!c.archive.empty()) {
            ASSERT_TRUE(WriteBytes(zip, QByteArray::fromStdString(c.archive)));
        }
        if (c.signatureFile) {
            ASSERT_TRUE(WriteBytes(sig, QByteArray::fromStdString(c.signature)));
        }
        EXPECT_EQ(VerifyArchiveSignature(zip, qname, sig, c.key), c.check) << SignatureCheckText(c.check);
    }
    // The name checked is the one given, not the file's: a file renamed
    // locally still checks under the name it was asked for.
    ASSERT_TRUE(WriteBytes(zip, QByteArray::fromStdString(archive)));
    ASSERT_TRUE(WriteBytes(sig, QByteArray::fromStdString(good)));
    ASSERT_TRUE(WriteBytes(Path(QStringLiteral("local.zip")), QByteArray::fromStdString(archive)));
    EXPECT_EQ(VerifyArchiveSignature(Path(QStringLiteral("local.zip")), qname, sig, publicKey),
              SignatureCheck::Valid);
    // The other way round: archive and signature are unchanged and match, but the name asked for
    // is another version's, and that alone makes the check fail.
    EXPECT_EQ(VerifyArchiveSignature(zip, QStringLiteral("TAVIPatch1.0.0.6092.zip"), sig, publicKey),
              SignatureCheck::BadSignature);
    // Names that no archive is published under.
    for (const QString& bad : {QString(), QStringLiteral("sub/") + qname, qname + QChar(u'\0')})
        EXPECT_EQ(VerifyArchiveSignature(zip, bad, sig, publicKey), SignatureCheck::BadName);
    // An empty archive, and a link in its place, are no archive.
    ASSERT_TRUE(WriteBytes(Path(QStringLiteral("empty.zip")), QByteArray()));
    // The signature passed here belongs to another archive, yet the result is NoArchive and not
    // BadSignature: the archive is looked at first.
    EXPECT_EQ(VerifyArchiveSignature(Path(QStringLiteral("empty.zip")), QStringLiteral("empty.zip"), sig,
                                     publicKey),
              SignatureCheck::NoArchive);
    ASSERT_TRUE(WriteBytes(Path(QStringLiteral("real.zip")), QByteArray::fromStdString(archive)));
    ASSERT_TRUE(Link(Path(QStringLiteral("real.zip")), QStringLiteral("link.zip")));
    // The link gets a correct signature made for its own name and the bytes it leads to, so being
    // a link is the one reason left to refuse it.
    ASSERT_TRUE(WriteBytes(Path(QStringLiteral("link.zip.sig")),
                           QByteArray::fromStdString(key.SignArchive("link.zip", archive))));
    EXPECT_EQ(VerifyArchiveSignature(Path(QStringLiteral("link.zip")), QStringLiteral("link.zip"),
                                     Path(QStringLiteral("link.zip.sig")), publicKey),
              SignatureCheck::NoArchive);
}

TEST_F(FileOpsTest, SignedMessageLayout) {
    // Byte for byte: the tag, NUL, the name in UTF-8, NUL, the SHA-512.
    const QByteArray bytes = QByteArray("PK\x03\x04") + QByteArray(70000, 'z');
    ASSERT_TRUE(WriteBytes(Path(QStringLiteral("a.zip")), bytes));
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha512);
    // The file has 70004 bytes, more than 64 KiB, so a digest taken block by block in blocks of up
    // to that size needs more than one read to agree.
    EXPECT_EQ(ArchiveSha512(Path(QStringLiteral("a.zip"))), digest);
    // The accented letter is one QChar but two bytes in UTF-8, so a name written as Latin-1 would
    // give a different message.
    const QString name = QStringLiteral("TAVIPatchLang_fr\u00e9.1.0.0.2.zip");
    // The NULs are added as single characters, because inside a string literal the first would end
    // the text. The result has 30 + 1 + 30 + 1 + 64 = 126 bytes, the name counting 30 bytes for
    // its 29 characters.
    const QByteArray expected =
        QByteArray("TAVI patch archive signature 2") + '\0' + name.toUtf8() + '\0' + digest;
    EXPECT_EQ(PatchSignedMessage(name, digest), expected);
    // An empty message is how a refusal looks: for a digest that is not the 64 bytes of a SHA-512,
    // and for an empty name. ArchiveSha512 does the same for a file that is not there.
    EXPECT_TRUE(PatchSignedMessage(name, digest.left(63)).isEmpty());
    EXPECT_TRUE(PatchSignedMessage(QString(), digest).isEmpty());
    EXPECT_TRUE(ArchiveSha512(Path(QStringLiteral("missing.zip"))).isEmpty());
}

TEST_F(FileOpsTest, TheSignerSignsWhatTheUpdaterChecks) {
    // The code stays -1 when the signer did not end normally within the time, which none of the
    // expected codes 0, 1 and 2 can be mistaken for.
    struct Run {
        int code = -1;
        QString out;
    };
    // Runs the signer to its end and hands back its exit code and standard output. The output is
    // trimmed, so that the line end after a printed key does not get in the way when it is
    // compared or used as a key.
    auto signer = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TAVI_SIGNPATCH_BIN), args);
        Run r;
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return r;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return r;
    };
    const QString keyFile = Path(QStringLiteral("patch-key.pem"));
    // keygen writes the private key to the file and prints the public key, which is kept in
    // made.out for the checks below.
    const Run made = signer({QStringLiteral("keygen"), keyFile});
    ASSERT_EQ(made.code, 0);
    EXPECT_EQ(DecodePublicKey(made.out).size(), kEd25519PublicKeyBytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    // The mask takes the file type out of st_mode and leaves the permission bits: just the owner
    // may read and write the private key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(signer({QStringLiteral("public"), keyFile}).out, made.out);
    // A second keygen never replaces the key.
    const QByteArray pem = ReadBytes(keyFile);
    // Replacing the key would be costly, since what a new key signs does not check against the
    // public key already handed out. So besides the exit code the file's bytes are compared.
    EXPECT_EQ(signer({QStringLiteral("keygen"), keyFile}).code, 1);
    EXPECT_EQ(ReadBytes(keyFile), pem);

    const QString name = QStringLiteral("TAVIPatch1.0.0.6093.zip");
    const QString zip = Path(name);
    const QString sig = zip + QLatin1String(kSignatureSuffix);
    ASSERT_TRUE(WriteBytes(zip, QByteArray("PK\x03\x04") + QByteArray(300000, 'a')));
    // The same bytes under an earlier version's name, to show below that the signer puts the file
    // name into what it signs.
    ASSERT_TRUE(WriteBytes(Path(QStringLiteral("TAVIPatch1.0.0.6092.zip")), ReadBytes(zip)));
    // No output name is given: the signature is written beside the archive, under its name with
    // the suffix added.
    ASSERT_EQ(signer({QStringLiteral("sign"), keyFile, zip}).code, 0);
    EXPECT_EQ(ReadBytes(sig).size(), kEd25519SignatureBytes);
    EXPECT_EQ(VerifyArchiveSignature(zip, name, sig, made.out), SignatureCheck::Valid);
    // The same bytes signed as 1.0.0.6092 do not pass as 1.0.0.6093.
    ASSERT_EQ(signer({QStringLiteral("sign"), keyFile, Path(QStringLiteral("TAVIPatch1.0.0.6092.zip"))}).code,
              0);
    EXPECT_EQ(
        VerifyArchiveSignature(zip, name, Path(QStringLiteral("TAVIPatch1.0.0.6092.zip.sig")), made.out),
        SignatureCheck::BadSignature);

    struct Case {
        const char* name;
        QStringList args;
        int code;
    };
    // The signer exits with 2 when the command line itself is wrong, and with 1 when the command
    // is well formed but a file stops it. In the fifth row the archive stands in for the key file.
    const Case cases[] = {
        {"no command", {}, 2},
        {"unknown command", {QStringLiteral("verify"), keyFile, zip}, 2},
        {"sign without archive", {QStringLiteral("sign"), keyFile}, 2},
        {"no key file", {QStringLiteral("sign"), Path(QStringLiteral("none.pem")), zip}, 1},
        {"a key file that holds no key", {QStringLiteral("sign"), zip, zip}, 1},
        {"missing archive", {QStringLiteral("sign"), keyFile, Path(QStringLiteral("none.zip"))}, 1},
        {"a folder as archive", {QStringLiteral("sign"), keyFile, m_Dir.path()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signer(c.args).code, c.code);
    }
    // A failed signing must not leave a signature file behind.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("none.zip.sig"))));
}

// The promotional event rotator: reading the list (tabs, dates and their
// defaults, comments, bad lines), the rotation and the clicks, and the
// main window's event button.
#include "timerstest.h"

#include <tavi/shell/eventobj.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using timerstest::S;
using timerstest::WaitUntil;

namespace {

// A fixed day keeps the date checks independent of the clock. List text goes through a temporary
// file into ImportData, which keeps only the entries valid on that day. Start then announces the
// first entry through change_event, On_playTimer moves to the next, and On_btnClicked opens the
// current link, which lands in the shell recorder. The later tests check the same path through the
// main window's button, and then the list that ships with the program.
const QDate kToday(2026, 12, 15);

// Writes beside the target and renames, so a failed write leaves an existing list untouched. The
// folder is made first because the program's ADS/event path may not exist yet. Returns false when
// the file can't be opened, is written short or can't be renamed.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path + QStringLiteral(".tmp"));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    f.close();
    // QFile::rename does not overwrite, so an old list has to go first. The result is ignored
    // because a missing file is fine here.
    QFile::remove(path);
    return QFile::rename(path + QStringLiteral(".tmp"), path);
}

// Holds a rotator filled from the given text. The temporary folder is gone when the constructor
// ends, so the tests rely on the imported entries alone and not on the file.
struct Imported {
    EventObj events{*AppInfo::GetInstance(), *ShellOpen::GetInstance()};
    bool ok = false;
    explicit Imported(const QByteArray& text) {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/TaviEvent.dat");
        EXPECT_TRUE(WriteFile(path, text));
        // The day must be set before the import, because the date filter runs while the list is
        // read.
        events.SetTodaySource([] { return kToday; });
        ok = events.ImportData(path);
    }
};

}  // namespace

// Each row is imported alone, so the count is 1 or 0 and ok says whether anything was kept. For
// rows that are not kept, the remaining columns are placeholders and go unchecked.
TEST(EventList, FieldsDatesAndDefaults) {
    struct Case {
        const char* line;
        bool kept;
        const char* picture;
        int seconds;
        QDate first;
        QDate last;
        const char* link;
    };
    // Both limits are inclusive: e.png starts and ends on 15 December, the test's today, and is
    // kept. An invalid QDate sorts before every valid one, which fits both bad-date rows: a bad
    // first day has already passed, and so has a bad last day.
    const Case cases[] = {
        {"a.png\t5\t2026/12/01\t2026/12/31\thttp://x.test/a",
         true,
         "a.png",
         5,
         {2026, 12, 1},
         {2026, 12, 31},
         "http://x.test/a"},
        {"b.png\t7", true, "b.png", 7, {2000, 1, 1}, {2100, 12, 31}, ""},     // the date defaults
        {"c.png\tsoon", true, "c.png", 0, {2000, 1, 1}, {2100, 12, 31}, ""},  // not a number: 0
        // An empty middle field shifts the date to the first day.
        {"d.png\t30\t\t2030/01/01", false, "", 0, {}, {}, ""},
        {"e.png\t3\t2026/12/15\t2026/12/15\tpage.aspx", true, "e.png", 3, kToday, kToday, "page.aspx"},
        {"f.png\t3\t2026/12/16", false, "", 0, {}, {}, ""},                            // first day tomorrow
        {"g.png\t3\t2026/12/01\t2026/12/14", false, "", 0, {}, {}, ""},                // last day yesterday
        {"h.png\t3\tsometime\t2026/12/31", true, "h.png", 3, {}, {2026, 12, 31}, ""},  // no lower limit
        {"i.png\t3\t2026/12/01\tnever", false, "", 0, {}, {}, ""},  // a bad last day hides it
        {"j.png", false, "", 0, {}, {}, ""},                        // one field
        {"#k.png\t3", false, "", 0, {}, {}, ""},                    // a comment
        {"", false, "", 0, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Imported in{QByteArray(c.line) + "\n"};
        EXPECT_EQ(in.ok, c.kept);
        ASSERT_EQ(in.events.Count(), c.kept ? 1 : 0);
        if (!c.kept) continue;
        const EventItem item = in.events.ItemAt(0);
        EXPECT_EQ(item.GetPicture(), QLatin1String(c.picture));
        EXPECT_EQ(item.GetSeconds(), c.seconds);
        EXPECT_EQ(item.GetStartDate(), c.first);
        EXPECT_EQ(item.GetEndDate(), c.last);
        EXPECT_EQ(item.GetLink(), QLatin1String(c.link));
    }
    // The shifted line is hidden until 2030, then shown.
    EventObj later(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
    // Today equals the shifted first day, so the line is now kept, and its missing last day falls
    // back to the end of 2100.
    later.SetTodaySource([] { return QDate(2030, 1, 1); });
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/TaviEvent.dat");
    ASSERT_TRUE(WriteFile(path, "d.png\t30\t\t2030/01/01\n"));
    ASSERT_TRUE(later.ImportData(path));
    EXPECT_EQ(later.ItemAt(0).GetEndDate(), QDate(2100, 12, 31));
}

// An empty path, a missing file and a file with only blanks and comments give the same answer,
// false.
TEST(EventList, MissingOrEmpty) {
    EventObj events(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
    EXPECT_FALSE(events.ImportData(QString()));
    EXPECT_FALSE(events.ImportData(QStringLiteral("/nonexistent/ADS/event/TaviEvent.dat")));
    Imported blank{"  \n\n#only a comment\n"};
    EXPECT_FALSE(blank.ok);
}

// The first event is still announced, as index 0, but with nothing to rotate to the timer stays
// idle. The spy has to exist before Start, which emits during the call.
TEST(EventRotation, OneEventStartsNoTimer) {
    Imported in{"a.png\t5\n"};
    QSignalSpy changes(&in.events, &EventObj::change_event);
    in.events.Start();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(in.events.PlayTimer()->isActive());
}

TEST(EventRotation, EachForItsOwnSecondsThenAgain) {
    Imported in{
        "a.png\t5\t2000/01/01\t2100/12/31\thttp://x.test/a\nb.png\t10\t2000/01/01\t2100/12/31\thttp://x.test/"
        "b\n"
        "c.png\t15\t2000/01/01\t2100/12/31\tc.aspx\n"};
    ASSERT_EQ(in.events.Count(), 3);
    AppInfo::GetInstance()->m_ServerHost = QStringLiteral("127.0.0.1:9");
    QSignalSpy changes(&in.events, &EventObj::change_event);
    in.events.Start();
    // What shows, the period of the timer, and what a click opens.
    struct Step {
        int shown;
        int periodMs;
        const char* link;
    };
    const QString relative =
        QStringLiteral("http://") + AppInfo::GetInstance()->m_ServerHost + QStringLiteral("/c.aspx");
    // Periods are the list's seconds times 1000, and the index wraps from 2 back to 0. A null link
    // marks the event whose expected address is the relative one built above.
    const Step steps[] = {{0, 5000, "http://x.test/a"},
                          {1, 10000, "http://x.test/b"},
                          {2, 15000, nullptr},
                          {0, 5000, "http://x.test/a"},
                          {1, 10000, "http://x.test/b"}};
    // Start already shows event 0, so the first step checks it without a tick.
    bool first = true;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.shown);
        if (!first) in.events.On_playTimer();  // the timer's tick, without waiting for it
        first = false;
        ASSERT_FALSE(changes.isEmpty());
        EXPECT_EQ(changes.last().at(0).toInt(), s.shown);
        EXPECT_TRUE(in.events.PlayTimer()->isActive());
        EXPECT_EQ(in.events.PlayTimer()->interval(), s.periodMs);
        // Cleared in each step so that exactly one address, this step's, is expected.
        timerstest::Recorder().m_Entries.clear();
        in.events.On_btnClicked();
        const auto urls = timerstest::Recorder().Urls();
        ASSERT_EQ(urls.size(), 1);
        EXPECT_EQ(urls[0].toString(), s.link ? QLatin1String(s.link) : relative);
    }
    in.events.PlayTimer()->stop();
}

// Checks all recorder entries, not only addresses, so no other kind of shell call may slip
// through.
TEST(EventRotation, NoLinkOpensNothing) {
    Imported in{"a.png\t5\n"};
    in.events.Start();
    timerstest::Recorder().m_Entries.clear();
    in.events.On_btnClicked();
    EXPECT_TRUE(timerstest::Recorder().m_Entries.isEmpty());
}

// The list must be on disk before the window is built, since the button is checked right after
// construction. The inner block destroys that window before the list is removed and a second
// window is made without one.
TEST(EventButton, FollowsTheRotation) {
    timerstest::FreshStart();
    const QString list = GetProgramFolder() + QStringLiteral("/ADS/event/TaviEvent.dat");
    // The first picture stays an hour: on a loaded machine building the
    // window alone can take longer than a short period.
    ASSERT_TRUE(WriteFile(list, "ev_a.png\t3600\t2000/01/01\t2100/12/31\thttp://x.test/a\nev_b.png\t10\n"));
    {
        timerstest::Window win;
        ulexGame& w = win.w;
        ASSERT_TRUE(w.Events());
        EXPECT_EQ(w.Events()->Count(), 2);
        // isHidden asks about the button itself, so the answer does not depend on the window being
        // on the screen.
        EXPECT_FALSE(w.EventButton()->isHidden());
        EXPECT_TRUE(w.EventButton()->isEnabled());
        EXPECT_TRUE(w.EventButton()->styleSheet().contains(QStringLiteral("/ADS/event/ev_a.png")));
        timerstest::Recorder().m_Entries.clear();
        w.EventButton()->click();
        ASSERT_EQ(timerstest::Recorder().Urls().size(), 1);
        EXPECT_EQ(timerstest::Recorder().Urls()[0].toString(), QStringLiteral("http://x.test/a"));

        // Moves to ev_b.png by hand. It has no link, so the button is disabled but still shows the
        // picture, and its 10 seconds become a 10000 ms period.
        w.Events()->On_playTimer();
        EXPECT_TRUE(w.EventButton()->styleSheet().contains(QStringLiteral("/ADS/event/ev_b.png")));
        EXPECT_FALSE(w.EventButton()->isEnabled()) << "no link";
        EXPECT_EQ(w.Events()->PlayTimer()->interval(), 10000);
    }
    QFile::remove(list);
    timerstest::FreshStart();
    timerstest::Window win;
    EXPECT_TRUE(win.w.EventButton()->isHidden()) << "no list: the button is hidden";
}

TEST(EventList, ShippedListNamesItsPictures) {
    EventObj events(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
    ASSERT_TRUE(events.ImportData(QStringLiteral(TAVI_EVENT_LIST)));
    EXPECT_EQ(events.Count(), 2);
    QFile manifest(QStringLiteral(TAVI_EVENT_PICTURES));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QString pictures = QString::fromUtf8(manifest.readAll());
    for (const EventItem& item : events.Items()) {
        SCOPED_TRACE(S(item.GetPicture()));
        // The leading newline and the trailing bar make this match a whole name at the start of a
        // line, so a picture whose name merely ends the same way does not count.
        EXPECT_TRUE(pictures.contains(QLatin1Char('\n') + item.GetPicture() + QStringLiteral(" |")));
        // Seconds that are not a number are read as 0, so this also catches a mistyped period.
        EXPECT_GT(item.GetSeconds(), 0);
    }
}

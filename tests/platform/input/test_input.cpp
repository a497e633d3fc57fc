// The backends that need no display: recording, null, and the choice of
// the process-wide backend. Runs with DISPLAY unset.
#include <platform/input.h>
#include "layout_cases.h"
#include "pointer_steps.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace pi = platform::input;

namespace {

// Opens the file afresh on each call, so it sees what has reached the file by then. A file that
// cannot be opened gives an empty list, which the callers' size checks turn into a failure.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "<microseconds> <event>": the time and the event, or nothing when the
// line has another shape.
std::optional<std::pair<unsigned long long, std::string>> Split(const std::string& line) {
    const size_t space = line.find(' ');
    // The first character that is no digit must be the first space. In "12 wheel 120" both are at
    // index 2. In "-5 x" the first non-digit is at 0 and the space at 2, so the line is rejected.
    if (space == 0 || space == std::string::npos || line.find_first_not_of("0123456789") != space) {
        return std::nullopt;
    }
    // The check above leaves at least one digit and nothing else for stoull. Only the first space
    // splits, so the event keeps its own spaces.
    return std::make_pair(std::stoull(line.substr(0, space)), line.substr(space + 1));
}

// A private folder for record files, removed with everything in it.
struct TempDir {
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/input_test_XXXXXX";
        path = mkdtemp(templ) != nullptr ? templ : "";
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do. An empty path means that no folder was made, so there is nothing to remove.
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

}  // namespace

// The times differ from run to run, so the events are compared exactly and the times only for
// their order.
TEST(RecordingBackend, RecordsOneLinePerEventWithMonotonicTime) {
    // With an empty path the lines stay in memory, where Events() and Lines() find them.
    pi::RecordingBackend rec("");
    rec.KeyEvent(0x41, 30, 0);
    // The two flags combine in one argument. The scan code 0x48 is recorded in decimal, as 72.
    rec.KeyEvent(0x26, 0x48, pi::kKeyExtended | pi::kKeyUp);
    rec.MoveRelative(3, -2);
    rec.MoveAbsolute(32767, 65535);
    rec.Button(pi::MouseButton::Left, true, 5);
    rec.Button(pi::MouseButton::Right, false);
    rec.Button(pi::MouseButton::Middle, true);
    rec.Wheel(120);
    rec.HWheel(-120);
    // Line breaks, the backslash and the control character must come out escaped, otherwise one
    // event could spread over several lines.
    EXPECT_TRUE(rec.SetClipboardText(u"Gr\u00FC\u00DFe\r\n\\\x01"));
    EXPECT_TRUE(rec.ActivateWindow(u"Notes \u2615"));
    // An empty title is refused and leaves no line: the expected list ends with "Notes".
    EXPECT_FALSE(rec.ActivateWindow(u""));
    // Queries are answered, not recorded.
    int x, y;
    rec.CursorPos(x, y);
    rec.ScreenSize(x, y);
    rec.KeyScan(u'a');
    rec.ScanCodeOf(0x41);

    // Narrow literals are UTF-8 here, as the recorded texts are.
    const std::vector<std::string> expected = {
        "key 0x41 scan 30 down",
        "key 0x26 scan 72 up ext",
        "move_rel 3 -2",
        "move_abs 32767 65535",
        "button left down t=5",
        "button right up t=0",
        "button middle down t=0",
        "wheel 120",
        "hwheel -120",
        "clipboard Gr\u00FC\u00DFe\\r\\n\\\\\\x01",
        "activate Notes \u2615",
    };
    EXPECT_EQ(rec.Events(), expected);

    const std::vector<std::string> lines = rec.Lines();
    // Fatal on a mismatch, because the loop below uses the index of one list in the other.
    ASSERT_EQ(lines.size(), expected.size());
    unsigned long long previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto parts = Split(lines[i]);
        ASSERT_TRUE(parts) << lines[i];
        // Equal times are allowed, since two events can fall into the same microsecond.
        EXPECT_GE(parts->first, previous);
        previous = parts->first;
        EXPECT_EQ(parts->second, expected[i]);
    }
}

TEST(RecordingBackend, AppendsWholeLinesToAFileThatOthersCanReadAtOnce) {
    TempDir dir;
    const auto path = dir.path / "record.log";
    {
        // The inner scope closes this backend before another opens the same file, so the line
        // found later shows that opening appends and does not truncate.
        pi::RecordingBackend first(path.string());
        first.KeyEvent(0x1B, 1, 0);
        // Readable while the backend is alive: nothing waits in a buffer.
        ASSERT_EQ(ReadLines(path).size(), 1u);
        // Lines that go to a file are not kept in memory as well.
        EXPECT_TRUE(first.Lines().empty());
    }
    auto second = pi::MakeRecordingBackend(path.string());
    second->Wheel(-240);
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(Split(lines[0]) && Split(lines[1]));
    EXPECT_EQ(Split(lines[0])->second, "key 0x1B scan 1 down");
    EXPECT_EQ(Split(lines[1])->second, "wheel -240");

    // An unwritable path loses the lines but must not fail the caller.
    pi::RecordingBackend nowhere("/nonexistent-dir/record.log");
    nowhere.KeyEvent(0x41, 30, 0);
    EXPECT_TRUE(nowhere.Lines().empty());
}

TEST(RecordingBackend, CursorFollowsMovesOnItsVirtualScreen) {
    pi::RecordingBackend rec("");
    int w = 0, h = 0, x = -1, y = -1;
    ASSERT_TRUE(rec.ScreenSize(w, h));
    EXPECT_EQ(w, pi::RecordingBackend::kScreenWidth);
    EXPECT_EQ(h, pi::RecordingBackend::kScreenHeight);

    std::vector<pointer_steps::Step> steps = pointer_steps::CornersThenMiddle(w, h);
    // From wherever the steps before left the cursor, this overshoots two edges at once and must
    // stop in the bottom left corner.
    steps.push_back({false, -100000, 100000, 0, h - 1});
    // Absolute values outside 0 to 65535 are held to the nearest edge: -7 gives column 0 and 70000
    // gives row h - 1.
    steps.push_back({true, -7, 70000, 0, h - 1});
    for (const pointer_steps::Step& s : steps) {
        pointer_steps::Move(rec, s);
        ASSERT_TRUE(rec.CursorPos(x, y));
        EXPECT_EQ(x, s.x) << s.a << "," << s.b;
        EXPECT_EQ(y, s.y) << s.a << "," << s.b;
    }
}

TEST(RecordingBackend, AnswersLayoutQueriesForAUsKeyboard) {
    pi::RecordingBackend rec("");
    for (const auto& c : input_test::kKeyScanCases) {
        // The cast prints the character as a number, which also works for control characters and
        // the lone surrogate in the table.
        EXPECT_EQ(rec.KeyScan(c.ch), c.expected) << "char " << static_cast<int>(c.ch);
    }
    for (const auto& c : input_test::kScanCases) {
        EXPECT_EQ(rec.ScanCodeOf(c.vk), c.scan) << "vk " << static_cast<int>(c.vk);
    }
}

// Every query must have a distinct "no answer": false, scan code 0 or key scan -1.
TEST(NullBackend, DoesNothingAndReportsFailure) {
    auto null = pi::MakeNullBackend();
    null->KeyEvent(0x41, 30, 0);
    null->MoveRelative(1, 1);
    null->MoveAbsolute(1, 1);
    null->Button(pi::MouseButton::Left, true, 0);
    null->Wheel(120);
    null->HWheel(120);
    int x = 7, y = 7;
    EXPECT_FALSE(null->CursorPos(x, y));
    EXPECT_FALSE(null->ScreenSize(x, y));
    EXPECT_EQ(null->ScanCodeOf(0x41), 0);
    EXPECT_EQ(null->KeyScan(u'a'), -1);
    EXPECT_FALSE(null->SetClipboardText(u"a"));
    EXPECT_FALSE(null->ActivateWindow(u"a"));
}

TEST(X11Backend, IsNullWithoutADisplay) {
    EXPECT_EQ(pi::MakeX11Backend(), nullptr);
    // Naming a display explicitly must fail in the same way, with a null pointer, when no server
    // answers there.
    EXPECT_EQ(pi::MakeX11Backend(":4711"), nullptr);
}

TEST(Input, ChoosesRecordingWhenAskedElseNullWithoutDisplay) {
    TempDir dir;
    const auto path = dir.path / "chosen.log";
    setenv("TAVI_INPUT_RECORD", path.c_str(), 1);
    // SetInput(nullptr) drops the current backend, and the next Input() chooses again. The
    // variable must therefore be set before that call.
    pi::SetInput(nullptr);
    pi::Input().KeyEvent(0x20, 0x39, pi::kKeyUp);
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(Split(lines[0]));
    EXPECT_EQ(Split(lines[0])->second, "key 0x20 scan 57 up");

    unsetenv("TAVI_INPUT_RECORD");
    // Without this second reset the recording backend chosen above would stay in use.
    pi::SetInput(nullptr);
    EXPECT_EQ(pi::Input().KeyScan(u'a'), -1);  // the null backend

    auto mine = std::make_unique<pi::RecordingBackend>("");
    // Ownership moves into SetInput below, so this pointer is the only way left to reach the
    // recorder. It stays valid until the last SetInput(nullptr).
    pi::RecordingBackend* raw = mine.get();
    std::unique_ptr<pi::InputBackend> previous = pi::SetInput(std::move(mine));
    // What comes back is the null backend, a real object, that the KeyScan query above brought
    // into being.
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(&pi::Input(), raw);
    pi::Input().Wheel(120);
    EXPECT_EQ(raw->Events(), std::vector<std::string>{"wheel 120"});
    pi::SetInput(nullptr);
}

TEST(Input, FirstUseFromManyThreadsGivesOneBackend) {
    // Starts without a backend, so that the threads race for the first choice.
    pi::SetInput(nullptr);
    std::vector<pi::InputBackend*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes its own element and the vector is not resized meanwhile, so no lock
        // is needed. The results are read only after all joins.
        threads.emplace_back([&seen, i] { seen[i] = &pi::Input(); });
    }
    for (auto& t : threads) t.join();
    for (pi::InputBackend* b : seen) EXPECT_EQ(b, seen[0]);
    pi::SetInput(nullptr);
}

// The sample-file format and tavi_replay, run as a program on the fixture
// module with the recording input backend.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "replay.h"
#include "testfiles.h"

// POSIX leaves this declaration to the program. It must stand outside the unnamed namespace, or it
// would name a different variable with no definition; posix_spawn gets it so that the tool
// inherits the test's environment.
extern char** environ;

namespace {

using stubhost::ParseSamples;

TEST(SampleFile, GoodLines) {
    std::string error;
    // Seven lines give four samples: comments and blank lines are skipped. Tabs, leading and
    // trailing blanks, a carriage return and a missing final newline are accepted, as are two
    // samples with the same time.
    const auto samples = ParseSamples(
        "# t_ms ax ay az [gx gy gz]\n"
        "\n"
        "0 0 0 1\n"
        "  12.5\t-0.25 1e-3 0.98  \r\n"
        "12.5 0 0 1 0.1 -0.2 3\n"
        "   # a comment after blanks\n"
        "100 -1.5 2 -0",
        error);
    // Stops the test on a failed parse, since the lines below read through the result.
    ASSERT_TRUE(samples) << error;
    ASSERT_EQ(samples->size(), 4u);
    EXPECT_EQ((*samples)[1].timeMs, 12.5);
    EXPECT_EQ((*samples)[1].ax, -0.25);
    EXPECT_EQ((*samples)[1].ay, 0.001);
    EXPECT_FALSE((*samples)[1].hasGyro);
    EXPECT_TRUE((*samples)[2].hasGyro);
    EXPECT_EQ((*samples)[2].gz, 3.0);
    EXPECT_EQ((*samples)[3].ax, -1.5);

    const MotionData with = stubhost::MotionOf((*samples)[2]);
    // The cast makes a copy: the check macros take their arguments by reference, which can't bind
    // to a packed field.
    EXPECT_EQ(double(with.gyroY), -0.2);
    EXPECT_EQ(with.flag, 0);  // packed: fields read by value
    EXPECT_EQ(double(with.auxX), kEmptyMarker);
    const MotionData without = stubhost::MotionOf((*samples)[0]);
    EXPECT_EQ(double(without.accZ), 1.0);
    // A sample without gyro columns carries the empty marker in those fields, not zero, which
    // would be a real reading of no rotation.
    EXPECT_EQ(double(without.gyroX), kEmptyMarker);
    EXPECT_EQ(double(without.extra1), kEmptyMarker);
}

TEST(SampleFile, BadLinesAreRejectedWithTheirNumber) {
    // Each row expects the number of the faulty line, counted from 1. The time limit is 24 × 3600
    // × 1000 = 86400000 ms, so 86400001 after a start at 0 is one too many. The padded line would
    // parse but for its length. The NUL row passes its length, 8 + 9 = 17 bytes, because a string
    // built from the literal alone would end at the NUL.
    const struct {
        std::string text;
        std::string error;  // the start of the message
    } cases[] = {
        {"", "no samples"},
        {"# only a comment\n\n", "no samples"},
        {"0 0 0\n", "line 1: expected 4 fields"},
        {"0 0 0 1 2\n", "line 1: expected 4 fields"},
        {"0 0 0 1 2 3 4 5\n", "line 1: expected 4 fields"},
        {"0 0 0 1\nx 0 0 1\n", "line 2: t_ms is not a finite number"},
        {"0 0 0 1\n5 0 0 1g\n", "line 2: az is not a finite number"},
        {"0 0,5 0 1\n", "line 1: ax is not a finite number"},
        {"0 nan 0 1\n", "line 1: ax is not a finite number"},
        {"0 0 inf 1\n", "line 1: ay is not a finite number"},
        {"0 0 0 1e999\n", "line 1: az is not a finite number"},
        {"0 +1 0 1\n", "line 1: ax is not a finite number"},
        {"0 0 0 1 0 0 0x1\n", "line 1: gz is not a finite number"},
        {"-1 0 0 1\n", "line 1: t_ms is negative"},
        {"10 0 0 1\n9 0 0 1\n", "line 2: t_ms goes back in time"},
        {"0 0 0 1\n86400001 0 0 1\n", "line 2: more than 24 hours"},
        {"0 0 0 1\n" + std::string(1100, ' ') + "1 0 0 1\n", "line 2: longer than 1024 bytes"},
        {std::string("0 0 0 1\n1 0 0\0 1\n", 17), "line 2: holds a NUL byte"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseSamples(c.text, error)) << c.error;
        // Only the start is compared, so a row need not repeat the rest of the message.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
}

TEST(SampleFile, FilesThatAreNotReadable) {
    testfiles::TempDir dir;
    std::string error;
    EXPECT_FALSE(stubhost::LoadSamples(dir.Path() + "/absent", error));
    EXPECT_NE(error.find("not a readable file"), std::string::npos);
    // On Linux a folder can be opened for reading and fails only at the read, so a check of the
    // opening alone would not catch it.
    EXPECT_FALSE(stubhost::LoadSamples(dir.Path(), error));  // a folder
    const std::string bad = dir.Write("bad.txt", "0 0 0 1\n1 0 0\n");
    EXPECT_FALSE(stubhost::LoadSamples(bad, error));
    EXPECT_EQ(error, bad + ": line 2: expected 4 fields (t_ms ax ay az) or 7 (with gx gy gz), found 3");
}

// A status of -1 means the tool did not start or did not exit normally; it can't be mistaken for
// an exit code, which is 0 to 255.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that can't be opened reads as empty text, so callers that must tell missing from empty
// have to check for the file themselves.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty line at the end, which lets the tests count lines exactly.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Runs tavi_replay with the arguments; its output goes to files in dir.
ToolRun RunReplay(const testfiles::TempDir& dir, const std::vector<std::string>& args) {
    // The names are fixed and the files are truncated, so each run in the same folder replaces the
    // last one's output; the returned strings keep it.
    const std::string outPath = dir.Path() + "/stdout";
    const std::string errPath = dir.Path() + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With files instead of pipes the tool can write any amount while the test just waits for it;
    // a full pipe that nobody reads would block both.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    std::string tool = REPLAY_TOOL;
    argv.push_back(tool.data());
    // The argument array needs writable char pointers, so it points into these copies. They must
    // not change or go away before the spawn.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ToolRun run;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // The output is read only after the tool has ended, when both files are complete.
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

// The events of a recording file, without their time stamps; and the times.
std::vector<std::string> Events(const std::string& path, std::vector<long long>* micros = nullptr) {
    std::vector<std::string> out;
    for (const auto& line : Lines(ReadFile(path))) {
        const size_t space = line.find(' ');
        if (micros) micros->push_back(std::stoll(line.substr(0, space)));
        out.push_back(line.substr(space + 1));
    }
    return out;
}

// At rest, then a jolt at 1000 ms, then rest, 80 samples a second.
std::string SwingSamples(bool gyro) {
    std::string text = "# t_ms ax ay az\n";
    // The 121 samples run from 0 to 1500 ms. The jolt covers i = 80 to 83, that is 1000, 1012.5,
    // 1025 and 1037.5 ms; the next, at 1050, is at rest again.
    for (int i = 0; i <= 120; ++i) {
        const double t = i * 12.5;
        const double z = (t >= 1000 && t < 1040) ? 4.0 : 1.0;
        text += std::to_string(t) + " 0 0 " + std::to_string(z) + (gyro ? " 0.5 0 -0.5" : "") + "\n";
    }
    return text;
}

class ReplayTool : public ::testing::Test {
protected:
    // Must be declared before record_, whose initialiser uses the folder's path: members are
    // initialised in the order of declaration.
    testfiles::TempDir dir_;
    std::string record_ = dir_.Path() + "/input.log";
};

TEST_F(ReplayTool, FeedsTheModuleAtTheFilesRate) {
    for (const bool v4 : {false, true}) {
        const std::string module = v4 ? "libmodfixture_v4.so" : "libmodfixture.so";
        SCOPED_TRACE(module);
        const std::string samples = dir_.Write("swing.txt", SwingSamples(v4));
        // Removes the first module's recording, so the events read below can't be left over from
        // it.
        std::remove(record_.c_str());
        const ToolRun run =
            RunReplay(dir_, {"--record", record_, "--linger", "300", std::string(FIXTURE_DIR) + "/" + module,
                             samples, "hold_ms=100", "press={LSHT-DN}", "release={LSHT-UP}"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto out = Lines(run.out);
        ASSERT_EQ(out.size(), 3u) << run.out;
        EXPECT_EQ(out[0].substr(out[0].find(' ') + 1), v4 ? "register 4.0" : "register 1.0");
        // The vibration comes with the press, after the jolt at 1000 ms.
        const long long vibrationMs = std::stoll(out[1]);
        EXPECT_EQ(out[1].substr(out[1].find(' ')), " vibration");
        // Only a lower bound: the tool runs in real time, and a busy machine may delay the press
        // but can't bring it forward.
        EXPECT_GE(vibrationMs, 1000);
        EXPECT_EQ(out[2], "fed 121 samples");

        std::vector<long long> micros;
        EXPECT_EQ(Events(record_, &micros),
                  (std::vector<std::string>{"key 0xA0 scan 42 down", "key 0xA0 scan 42 up"}));
        // A wrong event list does not end the test, so the count is checked before the two times
        // are used. They are in microseconds: 100 ms is 100'000.
        if (micros.size() == 2) {
            EXPECT_GE(micros[1] - micros[0], 100'000);  // hold_ms
        }
    }
}

TEST_F(ReplayTool, ABadSampleFileLoadsNoModule) {
    const std::string samples = dir_.Write("bad.txt", "0 0 0 1\n12.5 0 0 one\n");
    const ToolRun run =
        RunReplay(dir_, {"--record", record_, std::string(FIXTURE_DIR) + "/libmodfixture.so", samples});
    EXPECT_EQ(run.status, 1);
    // The whole of the error output is compared, so any extra line from the tool would fail the
    // test.
    EXPECT_EQ(run.err, "tavi_replay: " + samples + ": line 2: az is not a finite number: \"one\"\n");
    EXPECT_TRUE(run.out.empty());
    // No recording may exist either: the samples have to be rejected before the input backend
    // creates its file.
    EXPECT_EQ(access(record_.c_str(), F_OK), -1);
}

TEST_F(ReplayTool, UsageAndLoadErrors) {
    const std::string samples = dir_.Write("ok.txt", "0 0 0 1\n");
    const std::string fixture = std::string(FIXTURE_DIR) + "/libmodfixture.so";
    // Status 2 stands for a wrong command line and 1 for a module that can't be loaded. The sample
    // file is good in every row that names one, so it can't be the cause of the error.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // a part of the message
    } cases[] = {
        {{fixture, samples}, 2, "--record FILE is required"},
        {{"--record", record_, fixture}, 2, "a module and a samples file are required"},
        {{"--record", record_, "--linger", "-5", fixture, samples}, 2, "--linger"},
        {{"--record", record_, "--fast", fixture, samples}, 2, "unknown option"},
        {{"--record", record_, fixture, samples, "=5"}, 2, "settings are name=value"},
        {{"--record", record_, dir_.Path() + "/missing.so", samples}, 1, "cannot load"},
        {{"--record", record_, samples, samples}, 1, "cannot load"},  // not a library
    };
    for (const auto& c : cases) {
        const ToolRun run = RunReplay(dir_, c.args);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

}  // namespace

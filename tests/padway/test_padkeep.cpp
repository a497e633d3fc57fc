// The pipe server program, with the test as its pipe client (a socket in
// the test's runtime folder) and as the simulated bus's host: arguments,
// handshake, command 1 reaching the joystick byte for byte, command 2
// answered with the output report, other commands and a closed pipe
// ending it with the joystick unplugged, and its exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <padway/pipe_wire.h>

#include "padforge_host.h"
#include "padway_env.h"

namespace wire = padway::wire;
namespace host = padway::simhost;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the server program as a child process and plays its two partners around it: the listening
// end of its pipe and the host that records plugs, input reports and unplugs. Most tests call
// Open, which has the socket listening before the child starts, then accepts the connection,
// checks the handshake and waits for the plug record. Send, Read and ReadOutput then work on
// client_, and Exit reaps the child. The members describe one server at a time, so a test that
// starts another first resets them or moves them into locals.
class PadkeepTest : public ::testing::Test {
protected:
    ~PadkeepTest() override {
        // The sockets go first because a closed pipe makes a running server end by itself. dir_
        // and host_ are still alive here, as members are destroyed after this body.
        if (client_ >= 0) ::close(client_);
        if (listen_ >= 0) ::close(listen_);
        if (pid_ > 0) padtest::WaitExitCode(pid_, 1ms);
    }

    // Makes pipe `number` and starts the server on it.
    void Start(int32_t number, const std::vector<std::string>& args) {
        const std::string path = dir_.File(wire::PipeName(number));
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The struct is zeroed and the copy stops one byte short of the array, so the path stays
        // terminated.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The socket must be listening before the spawn, because a server that finds no pipe exits
        // at once.
        ASSERT_EQ(::listen(listen_, 1), 0);
        pid_ = padtest::Spawn(PADKEEP, args, out_);
        ASSERT_GT(pid_, 0);
    }
    // Starts the server on a new pipe and takes its connection and handshake.
    void Open(int32_t number = 4711) {
        // host_ keeps the records of earlier servers, so the wait below is for one more than there
        // were: with two plugs recorded, it waits for the third.
        const size_t plugs = host_.Records(host::kRecordPlug).size();
        Start(number, {std::to_string(number)});
        pollfd p{listen_, POLLIN, 0};
        // Waiting here with a limit of 10 s keeps accept4 from blocking for good when the server
        // never connects.
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(client_, 0);
        uint8_t hs[8];
        ASSERT_TRUE(Read(hs, 8));
        ASSERT_EQ(Bytes(hs, hs + 8), Bytes(wire::kHandshake, wire::kHandshake + 8));
        ASSERT_TRUE(host_.WaitFor(host::kRecordPlug, plugs + 1));
    }
    // Loops because a stream socket may hand over fewer bytes than asked for. Returns false on an
    // error, at end of stream, or when 10 s pass without data; the limit starts anew for each
    // piece.
    bool Read(uint8_t* buf, size_t n) {
        size_t got = 0;
        while (got < n) {
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return false;
            const ssize_t r = ::recv(client_, buf + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    void Send(const Bytes& bytes) {
        // MSG_NOSIGNAL turns a pipe closed by the server into a failed send; SIGPIPE would end the
        // whole test program.
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // The payload may have eight bytes at most, since the copy goes by its length and not by the
    // room in r.payload.
    static Bytes Request(uint8_t command, const Bytes& payload = Bytes(8, 0)) {
        wire::PipeRequest r;
        r.command = command;
        std::copy(payload.begin(), payload.end(), r.payload);
        Bytes b(wire::PipeRequest::kSize);
        r.Encode(b.data());
        return b;
    }
    Bytes ReadOutput() {
        Send(Request(wire::PIPE_CMD_READ_OUTPUT_REPORT));
        Bytes answer(8);
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(Read(answer.data(), 8));
        return answer;
    }
    int Exit() {
        const int code = padtest::WaitExitCode(pid_);
        // The child is reaped now, so the destructor must not wait for this pid again.
        pid_ = -1;
        return code;
    }

    // dir_ stays first: host_ and out_ are built from it, and it is destroyed after them.
    padtest::RuntimeDir dir_;
    testhost::SimHost host_{dir_.path()};
    std::string out_ = dir_.File("stdout.txt");
    int listen_ = -1;
    int client_ = -1;
    pid_t pid_ = -1;
};

TEST_F(PadkeepTest, WrongArgumentsOrNoPipeEndAtOnce) {
    // No argument, one too many, and a valid number for which no pipe exists.
    const std::vector<std::vector<std::string>> cases = {{}, {"1", "2"}, {"424242"}};
    for (const auto& args : cases) {
        pid_ = padtest::Spawn(PADKEEP, args, out_);
        ASSERT_GT(pid_, 0);
        EXPECT_EQ(Exit(), 0) << args.size() << " arguments";
        EXPECT_EQ(padtest::ReadFile(out_), "");
    }
    EXPECT_TRUE(host_.Records().empty());  // no joystick was made
}

TEST_F(PadkeepTest, InputReportsReachTheJoystickByteForByte) {
    Open();
    std::vector<Bytes> sent;
    // Each field follows i in its own way: i = 10 gives x 40, y 245, rz 10, slider 30, hat 0 and
    // buttons 10210. The hat also reaches 9, which is no direction and must still arrive
    // unchanged.
    for (int i = 0; i < 64; ++i) {
        wire::JoystickReport r;
        r.x = uint8_t(i * 4);
        r.y = uint8_t(255 - i);
        r.rz = uint8_t(i);
        r.slider = uint8_t(i * 3);
        r.hat = uint8_t(i % 10);
        r.buttons = uint16_t(i * 1021);
        Bytes b(8);
        r.Encode(b.data());
        sent.push_back(b);
        Send(Request(wire::PIPE_CMD_INPUT_REPORT, b));
        // The leading byte is 1 where the other reports have 0. It is not added to sent, so
        // letting it through would break the count below.
        if (i == 10)
            Send(Request(wire::PIPE_CMD_INPUT_REPORT, {1, 9, 9, 9, 9, 9, 9, 9}));  // refused, dropped
    }
    // Two requests in one write are two requests.
    Bytes two = Request(wire::PIPE_CMD_INPUT_REPORT, {0, 1, 1, 1, 1, 1, 1, 1});
    const Bytes second = Request(wire::PIPE_CMD_INPUT_REPORT, {0, 2, 2, 2, 2, 2, 2, 2});
    two.insert(two.end(), second.begin(), second.end());
    // Eighteen bytes arrive together, so the server has to cut the stream by the request size of
    // nine.
    Send(two);
    sent.push_back({0, 1, 1, 1, 1, 1, 1, 1});
    sent.push_back({0, 2, 2, 2, 2, 2, 2, 2});
    ReadOutput();  // everything before it has been handled

    ASSERT_TRUE(host_.WaitFor(host::kRecordInput, sent.size()));
    const auto inputs = host_.Records(host::kRecordInput);
    ASSERT_EQ(inputs.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(inputs[i].payload, Bytes(sent[i].begin() + 1, sent[i].end())) << "report " << i;
}

TEST_F(PadkeepTest, OutputReportAnswers) {
    Open();
    EXPECT_EQ(ReadOutput(), Bytes(8, 0));  // none yet: the zero payload
    const uint8_t port = host_.Records(host::kRecordPlug)[0].port;
    // An answer is a zero byte and seven report bytes: two sent bytes are padded with five zeros,
    // nine are cut to seven. The short report follows a full one, so its zeros also show that
    // nothing of the earlier report remains.
    struct Case {
        Bytes sent;
        Bytes answer;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{0xFF, 0xFE}, {0, 0xFF, 0xFE, 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7}},  // too long: answered all the same
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host_.SendOutput(port, c.sent));
        EXPECT_EQ(ReadOutput(), c.answer);
    }
}

TEST_F(PadkeepTest, OtherCommandsEndIt) {
    for (uint8_t command : {0, 3, 255}) {
        SCOPED_TRACE(int(command));
        // Each pass needs its own number (1000, 1003, 1255): closing a Unix socket leaves its file
        // behind, and bind refuses a path that exists.
        Open(1000 + command);
        Send(Request(command));
        EXPECT_EQ(Exit(), 0);
        EXPECT_TRUE(host_.WaitFor(host::kRecordUnplug, host_.Records(host::kRecordPlug).size()));
        uint8_t b;
        EXPECT_FALSE(Read(&b, 1));  // the pipe is closed
        EXPECT_EQ(padtest::ReadFile(out_), "Creating Padforge\nCreate Padforge OK\n");
        ::close(client_);
        ::close(listen_);
        // Reset so that the destructor does not close these descriptor numbers a second time.
        client_ = listen_ = -1;
    }
}

TEST_F(PadkeepTest, ClosedPipeOrSigtermUnplugsAndEnds) {
    Open(11);
    ::close(client_);
    client_ = -1;
    EXPECT_EQ(Exit(), 0);
    EXPECT_TRUE(host_.WaitFor(host::kRecordUnplug, 1));
    ::close(listen_);
    listen_ = -1;

    Open(12);
    ::kill(pid_, SIGTERM);
    // The pipe is still open here, so the signal alone ends the server, and it still exits with 0
    // and unplugs.
    EXPECT_EQ(Exit(), 0);
    EXPECT_TRUE(host_.WaitFor(host::kRecordUnplug, 2));
}

// The number reads as -2147483643, so the minus sign is part of both the argument and the socket's
// name, and the server must arrive at the same name to connect.
TEST_F(PadkeepTest, NegativePipeNumber) {
    // The client's tick count past 2^31 ms.
    Open(static_cast<int32_t>(uint32_t{0x80000005u}));
    EXPECT_EQ(ReadOutput(), Bytes(8, 0));
}

TEST_F(PadkeepTest, JoystickThatCannotBeMadeExitsWithMinusOne) {
    std::vector<int> held;
    for (int n = 1; n <= 8; ++n) {
        // Holding the locks of ports 1 to 8 leaves the server none. The lock belongs to this open
        // file, so the server's own open of the same file conflicts with it, and O_CLOEXEC keeps
        // the child from inheriting it.
        const int fd = ::open(dir_.File("padforge-port-" + std::to_string(n) + ".lock").c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }
    Start(21, {"21"});
    // An exit status keeps only the low eight bits, so -1 arrives as 255.
    EXPECT_EQ(Exit(), 255);  // -1
    EXPECT_EQ(padtest::ReadFile(out_), "Creating Padforge\nCreate Padforge Failed\n");
    // It had opened the pipe and wrote nothing into it.
    client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ASSERT_GE(client_, 0);
    uint8_t b;
    // 0 is end of stream with nothing before it; a handshake byte would give 1.
    EXPECT_EQ(::recv(client_, &b, 1, 0), 0);
    for (int fd : held) ::close(fd);
}

TEST_F(PadkeepTest, SecondServerTakesTheNextPort) {
    Open(31);
    const int first = client_, firstListen = listen_;
    const pid_t firstPid = pid_;
    // The first server now lives in the locals, so Open can fill the members again and the
    // destructor will clean up only the second. The test itself closes and reaps the first.
    client_ = listen_ = -1;
    Open(32);
    ASSERT_TRUE(host_.WaitFor(host::kRecordPlug, 2));
    const auto plugs = host_.Records(host::kRecordPlug);
    EXPECT_EQ(plugs[0].port, 1);
    EXPECT_EQ(plugs[1].port, 2);
    EXPECT_EQ(plugs[0].pid, firstPid);
    EXPECT_EQ(plugs[1].pid, pid_);
    ::close(first);
    ::close(firstListen);
    EXPECT_EQ(padtest::WaitExitCode(firstPid), 0);
}

}  // namespace

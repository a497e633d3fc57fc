/*
 * Plays the phone's side of a connection: a TCP stream for messages, UDP datagrams for motion data
 * and, if asked, discovery announcements. Listen must succeed before Run, which drives everything
 * from one poll loop. Each pass calls Tick for timed work, then feeds incoming bytes through
 * OnReadable to Handle, and typed commands through OnCommandBytes to Command. These paths meet in
 * shared state: whether the PIN was accepted, the current view, the sensor rate and the running
 * play decide what Tick sends and how long NextDeadline lets poll sleep.
 */
#include "phone.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <discovery/scout_wire.h>
#include <palmhub/wire.h>

namespace tavi::simphone {
namespace {

namespace wire = palmhub::wire;

// The phone app's identity as it reports it: app version 1.0.4.
constexpr uint16_t kAppVersion = 0x1004;
constexpr uint16_t kOemCode = 7;
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 800;
// Sensor rate before the program sets one, and for a play asked while the
// program has set none (or 0).
constexpr int kIdleRate = 1;
constexpr int kDefaultPlayRate = 50;
constexpr auto kAnnounceEvery = std::chrono::milliseconds(1000);
constexpr size_t kMaxCommandLine = 256;
// Command checks button numbers against this count, since the number indexes the states of a key
// message in PressKey.
constexpr int kKeyCount = wire::kKeyStates;
constexpr int kMaxAwaySeconds = 3600;

std::string AddressText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// Time between two samples: 50 Hz gives 20 ms. Rates below 1 count as 1, which avoids a division
// by zero.
Clock::duration Period(int rate) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / std::max(rate, 1)));
}

// The phone at rest: gravity only.
MotionData RestMotion() {
    MotionData m{};
    m.accZ = -1.0;
    return m;
}

}  // namespace

Phone::Phone(Options options, std::vector<MotionData> sample, Say say)
    : opt_(std::move(options)), sample_(std::move(sample)), say_(std::move(say)) {}

// Descriptors are set to -1 where they are closed during a run, so a value from 0 up marks one
// that is still open here.
Phone::~Phone() {
    if (connFd_ >= 0) close(connFd_);
    if (udpFd_ >= 0) close(udpFd_);
    if (listenFd_ >= 0) close(listenFd_);
    if (announceFd_ >= 0) close(announceFd_);
}

// Called at the start and again by ComeBack after a restart. On failure the socket may stay open
// in listenFd_, where the destructor closes it.
bool Phone::Listen(std::string& error) {
    // Non-blocking, so that a connection which vanishes between poll and accept4 cannot hold up
    // the loop.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    // Without this, binding the same port again after a restart could fail while the old
    // connection lingers in TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(opt_.port);
    if (inet_pton(AF_INET, opt_.address.c_str(), &a.sin_addr) != 1) {
        error = "bad address " + opt_.address;
        return false;
    }
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 4) != 0) {
        error = "cannot listen on " + opt_.address + ":" + std::to_string(opt_.port) + ": " + std::strerror(errno);
        return false;
    }
    // With port 0 the system picks a free one, so the real number is read back. The status lines,
    // the announcement and Restart use port_, not the option.
    socklen_t length = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    return true;
}

void Phone::Run(int commandFd, int signalFd) {
    say_("listening on " + opt_.address + ":" + std::to_string(port_) + " pin " + std::to_string(opt_.pin));
    if (opt_.announce) {
        announceFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, opt_.address.c_str(), &from.sin_addr);
        int on = 1;
        // Binding to the phone's address makes it the sender address of the announcements. A
        // failure here is not fatal: announceFd_ becomes -1, which switches announcing off in Tick
        // and NextDeadline, and the phone still listens.
        if (announceFd_ < 0 || setsockopt(announceFd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
            bind(announceFd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            say_(std::string("cannot announce: ") + std::strerror(errno));
            if (announceFd_ >= 0) close(announceFd_);
            announceFd_ = -1;
        } else {
            say_("announcing " + opt_.name + " on " + opt_.address + ":" + std::to_string(port_));
            nextAnnounce_ = Clock::now();
        }
    }
    while (!quit_) {
        Tick(Clock::now());
        // Tick can end the phone when it fails to listen again after a restart.
        if (quit_) break;
        pollfd fds[4];
        int n = 0;
        // The listening socket has its slot even while the phone is away and listenFd_ is -1: poll
        // ignores negative descriptors and reports no events for them. The other slots exist only
        // when their descriptor does, and an index of -1 marks a missing one.
        const int listenAt = n;
        fds[n++] = {listenFd_, POLLIN, 0};
        const int connAt = connFd_ >= 0 ? n : -1;
        if (connFd_ >= 0) fds[n++] = {connFd_, POLLIN, 0};
        const int commandAt = commandFd >= 0 ? n : -1;
        if (commandFd >= 0) fds[n++] = {commandFd, POLLIN, 0};
        const int signalAt = signalFd >= 0 ? n : -1;
        if (signalFd >= 0) fds[n++] = {signalFd, POLLIN, 0};
        int timeoutMs = -1;
        if (auto deadline = NextDeadline()) {
            // Rounding up keeps poll from waking just before the deadline and spinning through
            // empty passes: 2.3 ms left becomes 3. A deadline already past gives 0, and a distant
            // one is looked at again after a second. With no deadline at all, -1 waits for a
            // descriptor.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
        }
        if (poll(fds, static_cast<nfds_t>(n), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            say_(std::string("poll: ") + std::strerror(errno));
            return;
        }
        if (signalAt >= 0 && fds[signalAt].revents) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                say_("signal " + std::to_string(info.ssi_signo) + ", ending");
            quit_ = true;
            break;
        }
        // The program's messages first: a game started after its game view
        // was sent must find the phone in that view when it reports focus.
        if (connAt >= 0 && connFd_ >= 0 && fds[connAt].revents) OnReadable();
        if (commandAt >= 0 && fds[commandAt].revents) {
            char buf[512];
            // An ended input stays readable, so commandFd is set to -1 below to take it out of the
            // next poll; otherwise each pass would return at once. EINTR and EAGAIN keep it.
            const ssize_t got = read(commandFd, buf, sizeof buf);
            if (got > 0) {
                OnCommandBytes(buf, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The run command starts the phone in the background: the end
                // of its input is no reason to end.
                commandFd = -1;
            }
        }
        // Accepting comes last so that fds[connAt] still belongs to the connection that was
        // polled. Done earlier, OnReadable would read from the new socket, which may have no data
        // yet, and block the loop.
        if (fds[listenAt].revents & POLLIN) Accept();
    }
    say_("ended");
}

// Replaces any present connection, resets what belonged to it, opens the sensor socket and
// introduces the phone with its id, screen size and description. No motion data flows until Handle
// has accepted a PIN, because accepted_ starts false.
void Phone::Accept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) return;
    // A program that reconnects has given up the old connection: the new
    // one replaces it.
    if (connFd_ >= 0) CloseConnection("replaced by a new connection");
    connFd_ = fd;
    pending_.clear();
    accepted_ = false;
    keepAliveSeen_ = false;
    view_ = View::Desktop;
    rate_ = 0;

    // Sensor datagrams go from the address the program connected to, to the
    // program's address at the player-1 port until it names another.
    sockaddr_in local{};
    length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    // Port 0 lets the system choose a free UDP port while the address stays the one the program
    // connected to.
    local.sin_port = 0;
    udpFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udpFd_ >= 0 && bind(udpFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // Without a sensor socket the connection goes on; SendSensor then returns without sending.
        close(udpFd_);
        udpFd_ = -1;
    }
    sensorTo_ = peer;
    sensorTo_.sin_port = htons(wire::kPlayer1UdpPort);
    say_("connected from " + AddressText(peer));

    wire::Udid udid;
    std::memcpy(udid.id, opt_.udid.data(), std::min(opt_.udid.size(), sizeof udid.id));
    udid.appVersion = kAppVersion;
    udid.oemCode = kOemCode;
    uint8_t payload[wire::Udid::kSize];
    udid.Encode(payload);
    SendMessage(wire::MESSAGE_TYPE_UDID, payload, sizeof payload);
    uint8_t screen[wire::ScreenResolution::kSize];
    wire::ScreenResolution{kScreenWidth, kScreenHeight}.Encode(screen);
    SendMessage(wire::MESSAGE_TYPE_SCREENRESOLUTION, screen, sizeof screen);
    // Fields are parted by ";", which is why option parsing refuses that character in a name.
    const std::string info = opt_.name + ";Android;1.0.4;tavi_simphone";
    SendMessage(wire::MESSAGE_TYPE_EXTINFO, reinterpret_cast<const uint8_t*>(info.data()),
                std::min(info.size(), wire::kExtInfoMaxBytes - 1));
}

// Does nothing without a connection, so Restart can call it unconditionally. The play is stopped
// first, so its status line comes before the reason for the close.
void Phone::CloseConnection(const char* why) {
    if (connFd_ < 0) return;
    StopPlay("the connection ended");
    close(connFd_);
    connFd_ = -1;
    if (udpFd_ >= 0) close(udpFd_);
    udpFd_ = -1;
    pending_.clear();
    accepted_ = false;
    view_ = View::Desktop;
    say_(why);
}

// Collects stream bytes in pending_ and hands each complete message to Handle. TCP keeps no
// message borders: one read may bring several messages or part of one, and an unfinished rest
// waits there for the next read.
void Phone::OnReadable() {
    uint8_t buf[16384];
    const ssize_t got = recv(connFd_, buf, sizeof buf, 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        CloseConnection("connection closed by the program, listening again");
        return;
    }
    if (got < 0) return;
    pending_.insert(pending_.end(), buf, buf + got);
    size_t at = 0;
    while (connFd_ >= 0 && pending_.size() - at >= wire::kHeaderSize) {
        const wire::Header h = wire::Header::Decode(pending_.data() + at);
        // Checked before the cast below, where a negative length would become a huge size. After a
        // bad length the start of the next message is unknown, so the connection is dropped
        // instead of skipping ahead.
        if (h.length < 0 || h.length > wire::kMaxStreamPayload) {
            CloseConnection("unreadable stream from the program, dropped, listening again");
            return;
        }
        const size_t total = wire::kHeaderSize + static_cast<size_t>(h.length);
        if (pending_.size() - at < total) break;
        Handle(h.type, pending_.data() + at + wire::kHeaderSize, static_cast<size_t>(h.length));
        at += total;
    }
    // Handled bytes are removed in one go after the loop; at counts them.
    if (connFd_ >= 0) pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
}

// Messages shorter than their type needs are ignored. Only the PIN message changes accepted_ here;
// the others are handled the same whether or not a PIN was accepted.
void Phone::Handle(uint8_t type, const uint8_t* payload, size_t length) {
    switch (type) {
    case wire::MESSAGE_TYPE_PIN: {
        if (length < wire::kU16PayloadSize) return;
        // The cast loses nothing, since both the option and the restart command limit the PIN to
        // 0-65535.
        const bool right = wire::RdU16(payload) == static_cast<uint16_t>(opt_.pin);
        const uint8_t verdict = right ? 1 : 0;
        SendMessage(wire::MESSAGE_TYPE_CONNECT, &verdict, 1);
        if (right) {
            accepted_ = true;
            keepAliveSeen_ = false;
            nextIdle_ = Clock::now();  // sensor data at once, as the program expects
            say_("pin accepted");
        } else {
            accepted_ = false;
            say_("pin refused");
        }
        return;
    }
    case wire::MESSAGE_TYPE_CONNECT:
        // Only the first keep-alive after an accepted PIN is reported, so repeated ones do not
        // flood the status lines.
        if (length >= 1 && !keepAliveSeen_) {
            keepAliveSeen_ = true;
            say_("keep-alive");
        }
        return;
    case wire::MESSAGE_TYPE_UDPCHANGEPORT:
        if (length < wire::kU16PayloadSize) return;
        if (const uint16_t port = wire::RdU16(payload); port != 0) {
            sensorTo_.sin_port = htons(port);
            say_("sensor port " + std::to_string(port));
        }
        return;
    case wire::MESSAGE_TYPE_FREQUENCY:
        if (length < 1) return;
        // One byte, so 0 to 255. With 0, the resting stream falls back to kIdleRate and a play to
        // kDefaultPlayRate. A play already running keeps the rate it started with.
        rate_ = payload[0];
        say_("sensor rate " + std::to_string(rate_) + " Hz");
        return;
    case wire::MESSAGE_TYPE_CONFIGUREVIEW: {
        if (length < wire::ConfigureView::kSize) return;
        const wire::ConfigureView v = wire::ConfigureView::Decode(payload);
        // Any id from kViewGame up counts as the game view; a lower one is passed on, so that the
        // answer names the view that was asked for.
        if (v.viewId >= wire::kViewGame)
            EnterGameView();
        else
            EnterDesktopView(v.viewId);
        return;
    }
    case wire::MESSAGE_TYPE_REMOVEVIEW:
        if (view_ == View::Game) EnterDesktopView(wire::kViewDesktop);
        return;
    case wire::MESSAGE_TYPE_VIBRATION:
        say_("vibrate");
        return;
    default:
        // Key confirmations, motion settings, options, images: nothing to
        // show on a stand-in.
        return;
    }
}

// Sends a header and payload whole; the header's length counts the payload alone. Returns false
// without a connection or when sending fails, but does not close anything: that is left to
// OnReadable, which notices the closed connection.
bool Phone::SendMessage(uint8_t type, const uint8_t* payload, size_t length) {
    if (connFd_ < 0) return false;
    std::vector<uint8_t> m(wire::kHeaderSize + length);
    const auto ms = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    wire::Header{type, ms, static_cast<int32_t>(length)}.Encode(m.data());
    if (length) std::memcpy(m.data() + wire::kHeaderSize, payload, length);
    size_t off = 0;
    while (off < m.size()) {
        // send may take only part of the message, so the loop goes on from off. MSG_NOSIGNAL turns
        // a broken connection into an error return instead of SIGPIPE.
        const ssize_t n = send(connFd_, m.data() + off, m.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

void Phone::SendSwitchView(uint16_t mode) {
    uint8_t p[wire::SwitchView::kSize];
    wire::SwitchView{mode, 1}.Encode(p);
    SendMessage(wire::MESSAGE_TYPE_SWITCHVIEW, p, sizeof p);
}

// The switch is answered even when the phone is already in the game view, but only a real entry
// stops a running play.
void Phone::EnterGameView() {
    // A module may move between its own views: only the switch into the
    // game view is told. The game's program starts after it, so the
    // strokes wait until the game reports that it has the focus (or for
    // "play"): played earlier, their keys would reach the program's own
    // windows.
    const bool entering = view_ != View::Game;
    view_ = View::Game;
    SendSwitchView(wire::kViewGame);
    if (!entering) return;
    StopPlay("the view changed");
    say_("game view: waiting for the game to take the focus (or play)");
}

void Phone::EnterDesktopView(uint16_t mode) {
    const bool leaving = view_ == View::Game;
    view_ = View::Desktop;
    if (leaving) StopPlay("the game view ended");
    SendSwitchView(mode);
    if (leaving) say_("desktop view");
    // Makes the resting stream due at once instead of at a time left over from before the game
    // view.
    nextIdle_ = Clock::now();
}

// Only sets up the play; Tick sends the samples, the first on the next pass because its slot is
// playStart_ itself. A play already running is stopped and begins again from sample 0.
void Phone::StartPlay(int rate) {
    if (rate <= 0) rate = kDefaultPlayRate;
    if (playing_) StopPlay("played again");
    if (sample_.empty()) {
        say_("no sample to play");
        return;
    }
    playing_ = true;
    playIndex_ = 0;
    playRate_ = rate;
    playStart_ = Clock::now();
    say_("playing " + std::to_string(sample_.size()) + " samples at " + std::to_string(rate) + " Hz");
}

// Without a running play this does nothing, so callers need not check first.
void Phone::StopPlay(const char* why) {
    if (!playing_) return;
    playing_ = false;
    say_("play stopped after " + std::to_string(playIndex_) + " of " + std::to_string(sample_.size()) +
         " samples: " + why);
}

// The datagram has the same header and payload layout as a stream message. The result of sendto is
// ignored: a lost sample is not repeated.
void Phone::SendSensor(const MotionData& m) {
    if (udpFd_ < 0) return;
    uint8_t d[wire::kHeaderSize + wire::kMotionSize];
    const auto ms = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    wire::Header{wire::MESSAGE_TYPE_MOTION, ms, static_cast<int32_t>(wire::kMotionSize)}.Encode(d);
    wire::EncodeMotion(m, d + wire::kHeaderSize);
    sendto(udpFd_, d, sizeof d, 0, reinterpret_cast<const sockaddr*>(&sensorTo_), sizeof sensorTo_);
}

// Does whatever is due at now: coming back after a restart, motion data, announcements. Its
// conditions must match those in NextDeadline; a deadline for work that Tick does not do would
// leave poll with a timeout of 0 and keep the loop spinning.
void Phone::Tick(Clock::time_point now) {
    if (backAt_ && now >= *backAt_) {
        ComeBack();
        if (quit_) return;
    }
    if (playing_) {
        // Each sample at its own slot from the start: late wake-ups catch up
        // instead of stretching the play.
        const auto period = Period(playRate_);
        // At 50 Hz the slots lie at 0, 20, 40 and 60 ms. If the first wake-up comes 65 ms after
        // the start, samples 0 to 3 go out together and sample 4 is due at 80 ms.
        while (playing_ && playIndex_ < sample_.size() && now >= playStart_ + period * playIndex_) {
            SendSensor(sample_[playIndex_]);
            ++playIndex_;
        }
        if (playing_ && playIndex_ >= sample_.size()) {
            playing_ = false;
            say_("played " + std::to_string(sample_.size()) + " samples");
        }
    } else if (accepted_ && view_ == View::Desktop && now >= nextIdle_) {
        // Outside a game the phone streams at rest, so the program sees its
        // sensor data arrive.
        SendSensor(RestMotion());
        // Counted from now, not from the missed time, so a late wake-up sends one resting sample
        // and does not catch up as a play does.
        nextIdle_ = now + Period(rate_ > 0 ? rate_ : kIdleRate);
    }
    // While the phone is away listenFd_ is -1, which also silences the announcements.
    if (announceFd_ >= 0 && listenFd_ >= 0 && now >= nextAnnounce_) {
        Announce();
        nextAnnounce_ = now + kAnnounceEvery;
    }
}

// The earliest time at which Tick has something to do, or empty when only a descriptor can bring
// work.
std::optional<Clock::time_point> Phone::NextDeadline() const {
    std::optional<Clock::time_point> next;
    auto take = [&next](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    if (playing_)
        take(playStart_ + Period(playRate_) * playIndex_);
    else if (accepted_ && view_ == View::Desktop)
        take(nextIdle_);
    if (announceFd_ >= 0 && listenFd_ >= 0) take(nextAnnounce_);
    if (backAt_) take(*backAt_);
    return next;
}

// Input arrives in arbitrary pieces, so commandLine_ keeps an unfinished line between calls. After
// "quit" the remaining bytes are left unread.
void Phone::OnCommandBytes(const char* data, size_t length) {
    for (size_t i = 0; i < length && !quit_; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (commandOverlong_)
                say_("command line too long, ignored");
            else
                Command(commandLine_);
            commandLine_.clear();
            commandOverlong_ = false;
        } else if (commandLine_.size() >= kMaxCommandLine) {
            commandOverlong_ = true;
        } else if (c != '\r') {
            commandLine_ += c;
        }
    }
}

// Splits the line into its first word and the trimmed rest. Commands without arguments demand an
// empty rest, so "play now" is reported as unknown; "quit" ignores whatever follows it.
void Phone::Command(const std::string& line) {
    std::string word, rest;
    {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) return;
        const size_t end = line.find_first_of(" \t", start);
        word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos) {
            const size_t r = line.find_first_not_of(" \t", end);
            // Trailing blanks are cut as well: "restart 2.5 4321 " leaves "2.5 4321". Restart
            // relies on this when it looks for the PIN.
            if (r != std::string::npos) rest = line.substr(r, line.find_last_not_of(" \t") - r + 1);
        }
    }
    if (word == "quit") {
        quit_ = true;
    } else if (word == "drop" && rest.empty()) {
        if (connFd_ < 0) {
            say_("drop: not connected");
            return;
        }
        CloseConnection("dropped, listening again");
    } else if (word == "play" && rest.empty()) {
        // Unlike "focus", this does not ask for the game view: with an accepted PIN the sample
        // plays in the desktop view too, and the resting stream pauses meanwhile.
        if (!accepted_) {
            say_("play: not connected");
            return;
        }
        StartPlay(rate_);
    } else if (word == "focus" && rest.empty()) {
        // The game's report that its window has the focus.
        if (!accepted_) {
            say_("focus: not connected");
            return;
        }
        if (view_ != View::Game) {
            say_("focus: not in the game view, nothing to play");
            return;
        }
        say_("the game has the focus");
        StartPlay(rate_);
    } else if (word == "restart") {
        Restart(rest);
    } else if (word == "key") {
        int index = -1;
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
        // The pointer check refuses leftovers such as "3x", and the range check protects the array
        // index in PressKey.
        if (rest.empty() || ec != std::errc() || ptr != rest.data() + rest.size() || index < 0 ||
            index >= kKeyCount) {
            say_("key: needs a button number from 0 to " + std::to_string(kKeyCount - 1));
            return;
        }
        if (!accepted_) {
            say_("key: not connected");
            return;
        }
        PressKey(index);
    } else {
        say_("unknown command: " + line.substr(0, 64) + " (drop, focus, key N, play, restart S PIN, quit)");
    }
}

void Phone::PressKey(int index) {
    // A press is the button going down and coming up again, each a change
    // of that one key.
    for (const uint8_t state : {uint8_t{1}, uint8_t{0}}) {
        wire::KeyMap k;
        // Going down and coming up each take a new number, so one press uses two.
        wire::WrU32(k.echo, ++keySequence_);
        k.states[index] = state;
        k.index = static_cast<uint8_t>(index);
        uint8_t p[wire::KeyMap::kSize];
        k.Encode(p);
        SendMessage(wire::MESSAGE_TYPE_KEYMAP, p, sizeof p);
    }
    say_("key " + std::to_string(index) + " pressed");
}

void Phone::Restart(const std::string& args) {
    // "S PIN": seconds away (fractions allowed), then the PIN it expects.
    const size_t gap = args.find_first_of(" \t");
    // For "2.5 4321" gap is 3, giving "2.5" and "4321". The arguments come without trailing
    // blanks, so a blank found here has text after it and the search for the PIN's start succeeds.
    const std::string secondsText = args.substr(0, gap);
    const std::string pinText =
        gap == std::string::npos ? std::string() : args.substr(args.find_first_not_of(" \t", gap));
    double seconds = 0;
    int pin = -1;
    const auto [sEnd, sError] =
        std::from_chars(secondsText.data(), secondsText.data() + secondsText.size(), seconds);
    const auto [pEnd, pError] = std::from_chars(pinText.data(), pinText.data() + pinText.size(), pin);
    // Everything is checked before anything changes, so a bad command leaves the connection and
    // the listening socket alone. from_chars also reads "nan", and the negated range test refuses
    // it, because comparisons with it are false.
    if (secondsText.empty() || sError != std::errc() || sEnd != secondsText.data() + secondsText.size() ||
        !(seconds > 0 && seconds <= kMaxAwaySeconds) || pinText.empty() || pError != std::errc() ||
        pEnd != pinText.data() + pinText.size() || pin < 0 || pin > 65535) {
        say_("restart: needs the seconds away (more than 0, at most " + std::to_string(kMaxAwaySeconds) +
             ") and the PIN after it (0-65535)");
        return;
    }
    // As the app ending: the link drops, nothing listens or announces.
    CloseConnection("the app ends");
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    // After a start with port 0 this fixes the port the system chose, so the program finds the
    // phone at the same place again.
    opt_.port = port_;  // it comes back where it was
    // A second restart while away simply replaces the return time and the PIN.
    backAt_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    backPin_ = pin;
    say_("away for " + secondsText + " s, then back with pin " + std::to_string(pin));
}

// The return time is cleared first, or Tick would come here again on its next pass. The new PIN
// takes effect only now, and a failure to listen ends the phone through quit_.
void Phone::ComeBack() {
    backAt_.reset();
    opt_.pin = backPin_;
    std::string error;
    if (!Listen(error)) {
        say_("cannot listen again: " + error + ", ending");
        quit_ = true;
        return;
    }
    say_("back, listening on " + opt_.address + ":" + std::to_string(port_) + " pin " + std::to_string(opt_.pin));
    nextAnnounce_ = Clock::now();
}

void Phone::Announce() {
    namespace scout = scoutnet::wire;
    scout::Announcement a;
    a.format = scout::kFormatFields;
    a.port = port_;
    // The tab parts the name from the description; option parsing refuses control characters, so
    // the name cannot contain one.
    a.text = opt_.name + "\tAndroid stand-in";
    const std::vector<uint8_t> bytes = a.Encode();
    // Broadcast where the namespace routes it, and straight to the
    // namespace's own discovery port where it does not.
    for (const char* to : {scout::kProbeAddress, "127.0.0.1"}) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(scout::kDefaultPort);
        inet_pton(AF_INET, to, &peer.sin_addr);
        sendto(announceFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    }
}

}  // namespace tavi::simphone

// The stand-in phone's engine: one thread, one poll loop over the listening
// socket, the program's connection, the command input and the signals. It
// plays the phone app's side of the link: identification, the PIN verdict,
// the view switches the program asks for, and sensor datagrams at the rate
// the program sets.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <palmhub/plugin_api.h>

#include "options.h"

namespace tavi::simphone {

using Clock = std::chrono::steady_clock;

class Phone {
public:
    using Say = std::function<void(const std::string&)>;

    // The sample's records are sent in order at the rate the program asked
    // for; the sample file's own times are not used.
    Phone(Options options, std::vector<MotionData> sample, Say say);
    ~Phone();
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    // Binds and listens; false with the reason.
    bool Listen(std::string& error);
    uint16_t Port() const { return port_; }

    // Runs until "quit" on commandFd or a signal on signalFd (-1: none).
    // The end of the command input only stops reading it.
    void Run(int commandFd, int signalFd);

private:
    enum class View { Desktop, Game };

    void Accept();
    void CloseConnection(const char* why);
    void OnReadable();
    void Handle(uint8_t type, const uint8_t* payload, size_t length);
    bool SendMessage(uint8_t type, const uint8_t* payload, size_t length);
    void SendSwitchView(uint16_t mode);
    void EnterGameView();
    void EnterDesktopView(uint16_t mode);
    void StartPlay(int rate);
    void StopPlay(const char* why);
    void SendSensor(const MotionData& m);
    void Tick(Clock::time_point now);
    std::optional<Clock::time_point> NextDeadline() const;
    void OnCommandBytes(const char* data, size_t length);
    void Command(const std::string& line);
    void PressKey(int index);
    void Announce();
    // "restart": the app ends for a while, then starts again with a PIN.
    void Restart(const std::string& args);
    void ComeBack();

    Options opt_;
    std::vector<MotionData> sample_;
    Say say_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    int connFd_ = -1;
    int udpFd_ = -1;      // sensor datagrams, from the phone's address
    sockaddr_in sensorTo_{};  // the program's address at its sensor port
    std::vector<uint8_t> pending_;
    std::string commandLine_;
    bool commandOverlong_ = false;
    bool quit_ = false;

    bool accepted_ = false;
    bool keepAliveSeen_ = false;
    View view_ = View::Desktop;
    int rate_ = 0;  // the last sensor rate the program asked for
    Clock::time_point nextIdle_{};
    bool playing_ = false;
    size_t playIndex_ = 0;
    int playRate_ = 0;
    Clock::time_point playStart_{};
    uint32_t keySequence_ = 0;

    int announceFd_ = -1;
    Clock::time_point nextAnnounce_{};

    // While the app is away: when it starts again, and its PIN then.
    std::optional<Clock::time_point> backAt_;
    int backPin_ = 0;
};

}  // namespace tavi::simphone

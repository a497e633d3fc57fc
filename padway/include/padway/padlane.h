// libPadlane.so: the pipe client a joystick edition of a game module uses
// to drive the simulated USB joystick. Connect makes the pipe (a Unix
// socket in the user's private runtime folder), starts the server program
// Padkeep with the pipe's number and checks its "SUCCESS"; WriteInputReport
// sends 8-byte joystick reports; Disconnect closes the pipe, upon which the
// server unplugs the joystick and ends.
//
// Results: 0 success, -1 failure. Every failure after the argument checks
// closes the link (the object is then not connected). Calls on one object
// must not overlap.
#pragma once

#include <memory>

#define PADLANE_API __attribute__((visibility("default")))

namespace padway::lane {
struct Link;

// How long Connect waits for the server to open the pipe (it only has to
// start): 2 s as it ships. A build under ThreadSanitizer, whose server
// starts several times slower, sets its own (padway/lane/CMakeLists.txt).
#ifdef PADLANE_CONNECT_WAIT_MS
inline constexpr int kConnectWaitMs = PADLANE_CONNECT_WAIT_MS;
#else
inline constexpr int kConnectWaitMs = 2000;
#endif
}  // namespace padway::lane

class PADLANE_API PADLANE {
public:
    PADLANE();
    ~PADLANE();
    // A copy shares the link: a Disconnect (or the end) of either ends it
    // for both, and it is closed exactly once.
    PADLANE(const PADLANE& other);
    PADLANE& operator=(const PADLANE& other);

    // serverPath: a path with "/" is used as it is; a bare name (the
    // modules pass "Padkeep") is looked for beside the calling program,
    // beside this library, then in the library's ../bin. Never through a
    // shell or PATH.
    int Connect(const char16_t* serverPath);
    // length must be 8 (a whole joystick report, byte 0 the report id 0).
    int WriteInputReport(const unsigned char* report, long length);
    // buffer holds 8 bytes: 0 and the device's 7-byte output report (zeros
    // where the device has none); *length becomes 8.
    int ReadOutputReport(unsigned char* buffer, long* length);
    // Closes the pipe and reaps the server (bounded). Harmless when not connected.
    void Disconnect();

private:
    void ClearHandle();
    int CreateChildProcess(const char* programPath, int number);

    std::shared_ptr<padway::lane::Link> link_;
};

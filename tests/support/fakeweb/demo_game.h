// The demo catalogue's tennis game: a catalogue row and the two packages a
// program downloads for it, laid out as the program installs them.
//   - The picture package ("/TAVI/<GameID>.zip", unpacked into the game's
//     folder) brings the pictures, the module configuration as
//     "setting.config" (what the launch loads) and "setting1.config" (what
//     the fingerprint check of player 1 reads), the built tennis module
//     beside them, as the configuration names it, and the Operation page
//     ("motion_enu.html") that the detail panel opens the game on.
//   - The package ("/games/TAVI_<GameID>_s.zip", unpacked into the game's
//     "bin_S" folder) brings the stand-in game program, executable, as the
//     row's ExeName names it.
// The row carries the module file's fingerprint in CheckSumOfGameModule.
#pragma once

#include "fakeweb/catalogue_writer.h"
#include "fakeweb/download_server.h"

#include <cstdint>
#include <optional>
#include <string>

namespace fakeweb {

inline constexpr const char* kDemoGameId = "TVTENNIS";
inline constexpr const char* kDemoGameName = "Tennis";
// The rate the configuration asks the phone to send its motion at.
inline constexpr int kDemoGameSensorHz = 80;

struct DemoGame {
    Game entry;                      // the catalogue row, links on the given host
    std::string packagePath;         // request path of the package
    std::string picturePackagePath;  // request path of the picture package
    std::string moduleFile;          // the module's file name in the game's folder
    std::string programFile;         // the program's file name in "bin_S"
    std::string fingerprint;         // the module file's fingerprint
};

// The module configuration naming moduleFile: one game view with the
// tennis module's buttons, motion at kDemoGameSensorHz.
std::string DemoModuleConfig(const std::string& moduleFile);

// Makes and serves both packages of the demo game on downloads (links on
// host, "ADDRESS:PORT"), from the module and program files given; the
// package is written into workFolder. Nothing when a file cannot be read
// or a package cannot be made; error then says why.
std::optional<DemoGame> AddDemoGame(DownloadServer& downloads, const std::string& host,
                                    const std::string& modulePath, const std::string& programPath,
                                    const std::string& workFolder, std::string* error = nullptr);

// A large game for the road's faults: its package is small (a few MB) but
// unpacks to bytes bytes, spread over files files of zeros, each a little
// of its own at its start, beside the program "BigGame.exe". A package of
// 2 GB and more is what a zip bomb looks like. With rate > 0 the package's
// first pacedAnswers answers (every one for -1) are sent at rate bytes a
// second, later ones at full speed.
inline constexpr const char* kBigGameId = "TVBIGONE";
inline constexpr const char* kBigGameName = "Big Game";

struct BigGame {
    Game entry;
    std::string packagePath;  // request path
    std::string packageFile;  // the file served
};

std::optional<BigGame> AddBigGame(DownloadServer& downloads, const std::string& host, std::uint64_t bytes,
                                  int files, std::int64_t rate, int pacedAnswers, const std::string& workFolder,
                                  std::string* error = nullptr);

}  // namespace fakeweb

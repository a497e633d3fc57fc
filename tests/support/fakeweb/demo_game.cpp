/*
 * Makes two complete games for a DownloadServer: a small tennis game built from real module and
 * program files, and a large one whose package unpacks to a chosen size. Each Add function serves
 * a picture package first, then writes and serves the game package, and last fills a catalogue row
 * whose DownloadStdLink leads to that package. The row starts from MakeGame and has selected cells
 * overwritten. Any failing step ends the call with nullopt and a reason in error; packages served
 * before that step are not withdrawn.
 */
#include "fakeweb/demo_game.h"

#include "zip_writer.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>

#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fakeweb {

namespace {

// An empty file counts as unreadable, just like a missing one or a folder, so callers need only
// one check for a usable module or program.
std::optional<std::string> ReadWhole(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty()) return std::nullopt;
    return bytes;
}

// Only "/" separates folders here. A path that ends in a slash gives an empty name, which
// AddDemoGame refuses.
std::string FileNamePart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The fingerprint as the program computes it for a module file.
std::string Fingerprint(const std::string& path) {
    const QString wide = QString::fromStdString(path);
    // Zero-filled, so that if the call below writes nothing the result is an empty string, which
    // AddDemoGame takes as a failure.
    char out[tavi::kFileHashCodeSize] = {};
    // Kept in a named variable because the call reads through its pointer; the string must live
    // until the call returns.
    const std::u16string units = wide.toStdU16String();
    GetFileHashCode(units.c_str(), out);
    return std::string(out);
}

// Escapes what would break element text. Each source character is handled once, so the ampersand
// of an inserted entity is not escaped again. Quotes pass unchanged, so the result is not fit for
// an attribute value.
std::string XmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Callers may pass a null error when they do not want the reason.
void Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
}

}  // namespace

// moduleFile is the bare file name under which AddDemoGame packs the module, so that the
// configuration and the file beside it agree.
std::string DemoModuleConfig(const std::string& moduleFile) {
    // Buttons 8 to 10 are the tennis module's hit, menu-back and menu keys.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<configuration>\n"
           "  <module_name>Tennis</module_name>\n"
           "  <module_file>" +
           XmlText(moduleFile) +
           "</module_file>\n"
           "  <module_date>20110523</module_date>\n"
           "  <view_style>\n"
           "    <force_update>1</force_update>\n"
           "    <accle_freq>" +
           std::to_string(kDemoGameSensorHz) +
           "</accle_freq>\n"
           "    <view_list value=\"1\">\n"
           "      <view id=\"5\" name=\"court.png\">\n"
           "        <button_list>\n"
           "          <button id=\"8\" x=\"20\" y=\"200\" type=\"0\" name1=\"hit.png\" name2=\"hit_down.png\"/>\n"
           "          <button id=\"9\" x=\"20\" y=\"20\" type=\"0\" name1=\"back.png\" name2=\"back_down.png\"/>\n"
           "          <button id=\"10\" x=\"240\" y=\"20\" type=\"0\" name1=\"menu.png\" name2=\"menu_down.png\"/>\n"
           "        </button_list>\n"
           "      </view>\n"
           "    </view_list>\n"
           "  </view_style>\n"
           "</configuration>\n";
}

std::optional<DemoGame> AddDemoGame(DownloadServer& downloads, const std::string& host,
                                    const std::string& modulePath, const std::string& programPath,
                                    const std::string& workFolder, std::string* error) {
    DemoGame demo;
    demo.moduleFile = FileNamePart(modulePath);
    demo.programFile = FileNamePart(programPath);
    // Both input files are read and the module fingerprinted before anything is served, so a wrong
    // path leaves the download server untouched.
    const std::optional<std::string> module = ReadWhole(modulePath);
    if (!module || demo.moduleFile.empty()) {
        Fail(error, "cannot read the module " + modulePath);
        return std::nullopt;
    }
    const std::optional<std::string> program = ReadWhole(programPath);
    if (!program || demo.programFile.empty()) {
        Fail(error, "cannot read the program " + programPath);
        return std::nullopt;
    }
    // Taken from the file at modulePath, the same one whose bytes go into the picture package. The
    // row's checksum therefore fits the module that is installed, provided the file does not
    // change in between.
    demo.fingerprint = Fingerprint(modulePath);
    if (demo.fingerprint.empty()) {
        Fail(error, "cannot fingerprint the module " + modulePath);
        return std::nullopt;
    }

    const std::string id = kDemoGameId;
    const std::string config = DemoModuleConfig(demo.moduleFile);
    PicturePackage pictures;
    // The detail panel opens a game on its Operation page.
    const std::string operation =
        "<html><body style=\"color:white;font-family:Arial\">"
        "<p><b>Play tennis with your phone</b></p>"
        "<p>Hold the phone like a racket and swing it: forehand, backhand, lob and smash "
        "are played as the game's keys.</p>"
        "<p>The phone's Hit button hits; Back and Menu open the game's menus.</p>"
        "</body></html>";
    // Both configuration names carry the same text, so the one that is launched and the one that
    // is checked name the same module.
    pictures.extraFiles = {{"setting.config", config},
                           {"setting1.config", config},
                           {demo.moduleFile, *module},
                           {"motion_enu.html", operation}};
    demo.picturePackagePath = downloads.AddPicturePackage(id, pictures);
    if (demo.picturePackagePath.empty()) {
        Fail(error, "cannot make the picture package");
        return std::nullopt;
    }

    // The program keeps its executable bit through the program's unzip.
    demo.packagePath = "/games/TAVI_" + id + "_s.zip";
    const std::string packageFile = workFolder + "/TAVI_" + id + "_s.zip";
    std::error_code ec;
    // Failure is not reported through ec; a folder that cannot be made is left for the WriteZip
    // check to catch.
    std::filesystem::create_directories(workFolder, ec);
    // The name inside the zip is programFile, the same string that goes into ExeName below;
    // changing one alone would leave the row naming a file the package does not hold.
    if (!zipfixture::WriteZip(packageFile, {zipfixture::UnixFile(demo.programFile, *program, 0755)}) ||
        downloads.AddFile(demo.packagePath, packageFile).empty()) {
        Fail(error, "cannot make the package");
        return std::nullopt;
    }

    // Set replaces cells, so the values below override those MakeGame derived from the id. The
    // checksum and the download link must be among them: MakeGame fills in "CS" plus the id and a
    // link on another host.
    demo.entry = MakeGame(id, kDemoGameName);
    demo.entry.Set("GameType", "Sports")
        .Set("GameTitle", "Tennis: swing the phone as a racket")
        .Set("GameDescription", "A stand-in tennis game: each stroke of the phone presses the game's keys.")
        .Set("ExeName", demo.programFile)
        .Set("ExeURL", "")
        .Set("IsSupportIPhone", "1")
        .Set("IsSupportAndroid", "1")
        .Set("IsSupportJoystick", "0")
        .Set("IsSupport2P", "0")
        .Set("IsTestGame", "0")
        // A program game: on the list the home page opens with.
        .Set("PlayGameType", "1")
        .Set("CheckSumOfGameModule", demo.fingerprint)
        .Set("PreviousCheckSum", "")
        .Set("URLOFVIDEO01", "")
        .Set("DownloadStdLink", "http://" + host + demo.packagePath);
    return demo;
}

std::optional<BigGame> AddBigGame(DownloadServer& downloads, const std::string& host, std::uint64_t bytes,
                                  int files, std::int64_t rate, int pacedAnswers, const std::string& workFolder,
                                  std::string* error) {
    BigGame big;
    const std::string id = kBigGameId;
    if (downloads.AddPicturePackage(id).empty()) {
        Fail(error, "cannot make the big game's picture package");
        return std::nullopt;
    }
    // Zero or a negative count becomes one file, which also keeps the divisions below from
    // dividing by zero.
    files = std::max(files, 1);
    std::vector<zipfixture::Entry> entries = {zipfixture::UnixFile("BigGame.exe", "#!/bin/sh\nexit 0\n", 0755)};
    for (int i = 0; i < files; ++i) {
        // The first file takes the remainder so that the sizes add up to exactly bytes: 10 bytes
        // over 3 files give 4, 3 and 3. The text files and the program come on top of that total.
        const std::uint64_t size = bytes / static_cast<std::uint64_t>(files) +
                                   (i == 0 ? bytes % static_cast<std::uint64_t>(files) : 0);
        entries.push_back(zipfixture::Zeros("data/part" + std::to_string(i) + ".bin", size));
        entries.push_back(zipfixture::File("data/part" + std::to_string(i) + ".txt", "part " + std::to_string(i)));
    }
    big.packagePath = "/games/TAVI_" + id + "_s.zip";
    big.packageFile = workFolder + "/TAVI_" + id + "_s.zip";
    std::error_code ec;
    std::filesystem::create_directories(workFolder, ec);
    if (!zipfixture::WriteZip(big.packageFile, entries, /*zip64=*/true) ||
        downloads.AddFile(big.packagePath, big.packageFile).empty()) {
        Fail(error, "cannot make the big game's package");
        return std::nullopt;
    }
    // Only the game package is slowed; the picture package keeps full speed. A rate of zero or
    // less, or a count of zero, sets no fault at all.
    if (rate > 0 && pacedAnswers != 0)
        downloads.SetFault(big.packagePath, RouteFault{.bytesPerSecond = rate}, pacedAnswers);
    // CheckSumOfGameModule keeps MakeGame's made-up value, since no module is packed for this
    // game.
    big.entry = MakeGame(id, kBigGameName);
    big.entry.Set("GameType", "Action")
        .Set("GameTitle", "A large game")
        .Set("GameDescription", "A stand-in game whose package unpacks to a lot of data.")
        .Set("ExeName", "BigGame.exe")
        .Set("ExeURL", "")
        .Set("IsSupportIPhone", "1")
        .Set("IsTestGame", "0")
        .Set("DownloadStdLink", "http://" + host + big.packagePath);
    return big;
}

}  // namespace fakeweb

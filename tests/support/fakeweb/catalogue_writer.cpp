/*
 * Builds game catalogues as plain text, moves them through the scrambled file form and reads them
 * back as cells by column name. A test fills Game rows, by hand or with MakeGame, puts them in a
 * CatalogueText and calls Text(); WriteScrambled stores that string, and ReadScrambled returns
 * text that ParseCatalogue can take apart. Writer and reader are not exact mirrors: Text() escapes
 * line feeds and tabs in some columns, while ParseCatalogue leaves the escapes in the cells.
 */
#include "fakeweb/catalogue_writer.h"
#include "fakeweb/text_util.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QString>

#include <algorithm>
#include <cctype>

namespace fakeweb {

namespace {

std::string Upper(std::string s) {
    // The cast to unsigned char matters: UTF-8 bytes above 0x7F can be negative as char, and
    // toupper is undefined for those.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// from must not be empty: an empty string is found at every position, so the loop would never end.
// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

// Gives one piece more than there are separators, so empty cells keep their place: "a,,b" split at
// a comma gives "a", "" and "b", and empty text gives one empty piece.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

}  // namespace

const std::vector<std::string>& GameColumns() {
    static const std::vector<std::string> columns = {
        "GameID",
        "GameType",
        "GameName",
        "GameTitle",
        "GameDescription",
        "GameDate",
        "UpdateTime",
        "MyUpdateTime",
        "Star",
        "HotCount",
        "ExeName",
        "ExePath",
        "ExeURL",
        "IsSupportASR",
        "IsSupportIPhone",
        "IsSupportAndroid",
        "IsSupportKeybord",
        "IsSupportMouse",
        "IsSupportJoystick",
        "IsSupport2P",
        "PlayGameType",
        "IsTestGame",
        "OP_CODE",
        "GameTitle0",
        "GameDescription0",
        "CheckSumOfGameModule",
        "PreviousCheckSum",
        "IsMyGame",
        "IsUpdated",
        "PlayCount",
        "URLOFVIDEO01",
        "DownloadStdLink",
        "DownloadStatus",
        "PurchaseGameID",
        "UserPauseTAVIGameUpdate",
        "CurrentTotalSize",
        "CurrentDownloadSize",
    };
    return columns;
}

bool IsEscapedColumn(std::string_view column) {
    static const char* const escaped[] = {
        "GameName",         "GameTitle",        "GameDescription",
        "GameTitle0",       "GameDescription0", "CheckSumOfGameModule",
        "PreviousCheckSum", "URLOFVIDEO01",     "DownloadStdLink",
        "PurchaseGameID",
    };
    return std::any_of(std::begin(escaped), std::end(escaped), [&](const char* e) { return column == e; });
}

Game& Game::Set(const std::string& column, std::string value) {
    cells[column] = std::move(value);
    return *this;
}

// Looks up with find, so asking for an unset column yields an empty string and adds no cell.
std::string Game::Get(const std::string& column) const {
    const auto it = cells.find(column);
    return it == cells.end() ? std::string() : it->second;
}

Game MakeGame(const std::string& id, const std::string& name) {
    // The seed depends on id alone, so the same id gives the same row in each run; unsigned
    // overflow simply wraps. For id "A" it is 65, which gives "Sports" (65 % 3 = 2), the date
    // "2011/03/15" (1 + 65 % 9 = 3) and Star 5.
    unsigned seed = 0;
    for (char c : id) seed = seed * 31 + static_cast<unsigned char>(c);
    // Each support flag takes its own bit of the seed: 65 has bits 0 and 6 set, so flag(0) is "1"
    // and flag(1) to flag(5) are "0".
    auto flag = [&](int bit) { return std::string((seed >> bit) & 1 ? "1" : "0"); };
    Game g;
    g.Set("GameID", id)
        .Set("GameType", (seed % 3) ? "Sports" : "Racing")
        .Set("GameName", name)
        .Set("GameTitle", name + " title")
        .Set("GameDescription", "About " + name)
        .Set("GameDate", "2011/0" + std::to_string(1 + seed % 9) + "/15")
        .Set("UpdateTime", "2011/05/0" + std::to_string(1 + seed % 9) + " 10:00:00")
        .Set("MyUpdateTime", "")
        .Set("Star", std::to_string(seed % 6))
        .Set("HotCount", std::to_string(seed % 10000))
        .Set("ExeName", id + ".exe")
        .Set("ExePath", "%ProgramFiles%\\Games\\" + id)
        .Set("ExeURL", "")
        .Set("IsSupportASR", flag(0))
        .Set("IsSupportIPhone", "1")
        .Set("IsSupportAndroid", flag(1))
        .Set("IsSupportKeybord", flag(2))
        .Set("IsSupportMouse", flag(3))
        .Set("IsSupportJoystick", flag(4))
        .Set("IsSupport2P", flag(5))
        .Set("PlayGameType", std::to_string(1 + seed % 3))
        .Set("IsTestGame", "0")
        .Set("OP_CODE", "OP" + std::to_string(seed % 100))
        .Set("GameTitle0", name + " second title")
        .Set("GameDescription0", "More about " + name)
        .Set("CheckSumOfGameModule", "CS" + id)
        .Set("PreviousCheckSum", "")
        .Set("IsMyGame", "0")
        .Set("IsUpdated", "0")
        .Set("PlayCount", "0")
        .Set("URLOFVIDEO01", "http://video.example/" + id + ".wmv")
        .Set("DownloadStdLink", "http://download.example/games/TAVI_" + id + "_s.zip")
        .Set("DownloadStatus", "0")
        .Set("PurchaseGameID", "")
        .Set("UserPauseTAVIGameUpdate", "0")
        .Set("CurrentTotalSize", "0")
        .Set("CurrentDownloadSize", "0");
    return g;
}

std::string CatalogueText::Text() const {
    std::string out = "[CONFIG]" + lineEnd;
    for (const auto& [key, value] : config) out += key + "=" + value + lineEnd;
    out += dataMarker + lineEnd;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += '\t';
        // Only the printed header changes case. The cell lookup and the escape check below need
        // the names in columns as they stand, since both match exactly.
        out += lowerCaseHeader ? Lower(columns[i]) : columns[i];
    }
    out += lineEnd;
    for (const Game& g : games) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) out += '\t';
            std::string cell = g.Get(columns[i]);
            // Without this a line feed or tab inside a description would end the row or shift the
            // cells after it. Columns outside the escaped set are written raw.
            if (IsEscapedColumn(columns[i])) {
                cell = ReplaceAll(cell, "\n", "\\n");
                cell = ReplaceAll(cell, "\t", "\\t");
            }
            out += cell;
        }
        out += lineEnd;
    }
    for (const std::string& line : extraLines) out += line + lineEnd;
    return out;
}

bool WriteScrambled(const std::string& path, const std::string& utf8Text) {
    return WriteScrambledFile(tavi::kScrambleKey, QString::fromStdString(path), QString::fromUtf8(utf8Text));
}

std::string ReadScrambled(const std::string& path) {
    return ReadScrambledFile(tavi::kScrambleKey, QString::fromStdString(path)).toStdString();
}

ParsedCatalogue ParseCatalogue(const std::string& utf8Text) {
    ParsedCatalogue p;
    // Lines are split at LF only, so with CR LF text each line keeps its CR, and "[DATA]" with a
    // CR behind it does not match the marker below.
    p.lfOnly = utf8Text.find('\r') == std::string::npos;
    std::vector<std::string> lines = Split(utf8Text, '\n');
    // Text that ends in a line feed splits into one empty piece too many. Only that one is
    // dropped; further blank lines stay.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    bool table = false;
    bool header = false;
    for (const std::string& line : lines) {
        if (!table) {
            // The marker is matched in any case, "[CONFIG]" only as written. Without a marker
            // every other line lands in configLines, and header and rows stay empty.
            if (Upper(line) == "[DATA]")
                table = true;
            else if (line != "[CONFIG]")
                p.configLines.push_back(line);
            continue;
        }
        if (!header) {
            p.header = Split(line, '\t');
            header = true;
            continue;
        }
        const std::vector<std::string> cells = Split(line, '\t');
        std::map<std::string, std::string> row;
        // A short row lacks the keys of its missing cells, which tells them from cells written
        // empty. Cells beyond the header are dropped, and under a repeated header name the last
        // cell wins.
        for (size_t i = 0; i < cells.size() && i < p.header.size(); ++i) row[p.header[i]] = cells[i];
        p.rows.push_back(std::move(row));
    }
    return p;
}

}  // namespace fakeweb

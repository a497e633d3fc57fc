// An independent writer (and reader) of the catalogue text: the form of the
// catalogue file "MyGame_<language>.txt" and of the download servers' Home
// lists. It shares nothing with the program's own reader and writer but the
// scrambler's file form, so tests can build any list, well-formed or not,
// and look at what the program wrote.
//
// Texts are UTF-8 std::strings.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakeweb {

// The 37 columns of the game table in the order the program writes them.
const std::vector<std::string>& GameColumns();
// Columns whose line feeds and tabs are written as backslash-n and
// backslash-t (exact column name).
bool IsEscapedColumn(std::string_view column);

// One row of the game table: cells by column name (exact case of
// GameColumns()). A cell that is not set is written empty.
struct Game {
    std::map<std::string, std::string> cells;

    Game& Set(const std::string& column, std::string value);
    std::string Get(const std::string& column) const;
};

// A game with every column set: id and name as given, the rest derived
// from id (flags, numbers, links on "download.example").
Game MakeGame(const std::string& id, const std::string& name);

struct CatalogueText {
    // KEY=VALUE lines of the first part, after "[CONFIG]", as given.
    std::vector<std::pair<std::string, std::string>> config;
    std::string dataMarker = "[DATA]";
    std::vector<std::string> columns = GameColumns();
    bool lowerCaseHeader = false;
    std::vector<Game> games;
    // Lines appended to the table as they stand (short rows, odd lines).
    std::vector<std::string> extraLines;
    std::string lineEnd = "\n";

    // The whole text: "[CONFIG]", the config lines, the data marker, the
    // header, one row per game (escaped columns escaped), the extra lines;
    // every line ends with lineEnd.
    std::string Text() const;
};

// The text in the scrambled file form (the shared key) at path, written
// whole. True on success.
bool WriteScrambled(const std::string& path, const std::string& utf8Text);
// The text of a scrambled file; empty when it cannot be read.
std::string ReadScrambled(const std::string& path);

// A catalogue text read back plainly: the first part's lines and the game
// table's rows as cells by header name (no unescaping, no placeholders).
struct ParsedCatalogue {
    std::vector<std::string> configLines;  // in order, "[CONFIG]" excluded
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
    bool lfOnly = true;  // no CR anywhere
};
ParsedCatalogue ParseCatalogue(const std::string& utf8Text);

}  // namespace fakeweb

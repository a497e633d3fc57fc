// The catalogue file "MyGame_<language>.txt": its name, its save's
// temporary name and the one reader of its first part.
//
// The file is scrambled text (ReadScrambledFile with the program's
// scrambler key): a first part of KEY=VALUE lines (update time,
// program-update address, the stored login), then a line "[DATA]" and the
// game table. Three places read the first part: the catalogue when it opens
// the file (or a Home list of the same form), AppInfo's start-up read of the
// automatic-login choice (LoadMyGame) and the start-up login dialog. All
// three go through ReadCatalogueHead, so they split, trim and match lines
// by one rule:
//  - the text is split at line feeds; each line is trimmed of white space
//    at both ends;
//  - the first line whose upper-case form is "[DATA]" ends the first part;
//  - before it, a line whose first "=" stands after at least one character
//    is a key (the text before that "=", upper-cased) and a value (the rest
//    of the line, empty when nothing follows); other lines are skipped;
//  - a key given twice counts by its last line, except that the start-up's
//    read of the automatic-login choice stops at the first "AutoLogin" line.
// A missing, unreadable, over-large or wrongly scrambled file reads as no
// lines at all: every value stays unset and the callers keep theirs.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class AppInfo;

namespace tavi::catalogue {

// gamesFolder joined with "MyGame_" + language + ".txt"; empty for an empty
// or blank language, so that nothing is read or written then.
QString CatalogueFilePath(const QString& gamesFolder, const QString& language);
// Where a save writes the text before renaming it over path.
QString CatalogueTempPath(const QString& path);
// Whether a file name in the games folder is a save's temporary file, or
// the one its whole-file writer may make beside it ("<name>.XXXXXX").
bool IsCatalogueTempName(const QString& name);

// The password of a stored "LoginPassword" value; a value that does not
// unseal (another user's or machine's, or a password stored in clear by an
// earlier version) is taken as the password itself.
QString UnprotectStoredPassword(const QString& stored);

// The first part of a catalogue file or a Home list. A value is unset when
// no line gives its key.
struct CatalogueHead {
    std::optional<QString> updateTime;   // "UpdateTime"
    std::optional<QString> updateUrl;    // "UpdateURL"
    std::optional<bool> autoLogin;       // "AutoLogin": its last line reads "1"
    std::optional<bool> firstAutoLogin;  // "AutoLogin": its first line reads "1"
    std::optional<QString> userId;       // "LoginUserID"
    std::optional<QString> password;     // "LoginPassword", unprotected; never for a log
    std::optional<QString> firstName;    // "LoginFirstName"
    std::optional<QString> lastName;     // "LoginLastName"
    // Index in the lines read of the "[DATA]" line; -1 when there is none.
    qsizetype dataLine = -1;
};

// The decoded text of a catalogue file; empty when it is missing or
// unusable (an empty path included).
QString ReadCatalogueText(const QString& path);
// The first part of lines (a decoded text split at "\n", empty parts kept).
CatalogueHead ReadCatalogueHead(const QStringList& lines);
// The first part of the file at path.
CatalogueHead ReadCatalogueHeadFile(const QString& path);

}  // namespace tavi::catalogue

// AppInfo's start-up read of the stored automatic-login choice: sets
// info.m_AutoLogin from the first "AutoLogin" line of the catalogue file's
// first part; a file without one (or none at all) leaves it as it is. An
// empty fileName means the catalogue file of info.m_Language in
// info.m_GamesPath. At start, after LoadAppSettings, once.
void LoadMyGame(AppInfo& info, const QString& fileName);

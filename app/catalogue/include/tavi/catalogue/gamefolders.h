// The games folder's layout as the catalogue's data names it: where a game's
// package puts its program, and which folder of a game may be deleted or
// moved for catalogue data (never anything outside the game's own folder).
#pragma once

#include <tavi/catalogue/gameitem.h>

#include <QString>
#include <QStringList>

namespace tavi::catalogue {

// The games folder of a fresh installation: the data folder + "TAVI\game\games".
QString DefaultGamesFolder();

// The game's own installed folder, <root>/GameID/bin_S, when its ExePath
// names exactly that inside one of roots; empty otherwise.
QString OwnGameFolder(const GameItem& item, const QStringList& roots);

// Removes folder when it holds nothing; true when it did.
bool RemoveFolderIfEmpty(const QString& folder);

}  // namespace tavi::catalogue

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

// The name a game's folder takes beside itself while a removal deletes it:
// ".tavi-remove-<process id>". A process killed meanwhile leaves it behind.
QString RemovalFolderName(long pid);
// Whether name has exactly that form; *pid receives the process id.
bool IsRemovalFolderName(const QString& name, long* pid);

// Deletes a game's own folder (OwnGameFolder): it is first renamed to its
// removal name, so that the game is gone at once and a kill while its files
// go leaves only that folder; then its parent when that is left empty.
// False when it could not be renamed (nothing is deleted then), with the
// system's reason in *why.
bool RemoveGameFolder(const QString& own, QString* why = nullptr);

}  // namespace tavi::catalogue

// The program's registry: an INI file in the user's configuration folder
// ($XDG_CONFIG_HOME/TAVI/registry.ini) read and written through QSettings.
// A registry key "Root\Sub\Key" is the INI group "ROOT_NAME/Sub/Key" (the
// root's classic name, "\" turned into "/"); a named value is a key of that
// group, the default (unnamed) value the key "Default".
#pragma once

#include <QString>

enum class RegistryRoot {
    ClassesRoot,   // HKEY_CLASSES_ROOT
    CurrentUser,   // HKEY_CURRENT_USER
    LocalMachine,  // HKEY_LOCAL_MACHINE
};

// Value types as ReadRegistryText takes them.
inline constexpr int kRegistryText = 1;    // REG_SZ
inline constexpr int kRegistryNumber = 4;  // REG_DWORD

// Key holding the per-game program paths, values named by game ID.
inline const QString kGamePathKey = QStringLiteral("Software\\TAVI\\GamePath");

// Key holding the user's HTTP proxy ("ProxyEnable", "ProxyServer"); the main
// program's HTTP worker and the updater both read it.
inline const QString kInternetSettingsKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// Path of the INI file.
QString GetRegistryFilePath();

// True when the key holds at least one value or subkey.
bool RegistryKeyExists(RegistryRoot root, const QString& subKey);

// Empty when the key does not exist. For kRegistryNumber the value as an
// unsigned 32-bit decimal ("0" when missing or not a number); otherwise the
// text, empty when missing or longer than 129 characters. An empty valueName
// reads the default value.
QString ReadRegistryText(RegistryRoot root, const QString& subKey, const QString& valueName, int type);

// Stores a text value (installers and tests); false when it cannot be written
// or the value name holds a folder separator.
bool WriteRegistryText(RegistryRoot root, const QString& subKey, const QString& valueName,
                       const QString& text);

// For a game ID of exactly 8 characters after trimming (otherwise false and
// path untouched): the program path stored under kGamePathKey; a missing or
// over-long value sets path empty and gives false; otherwise the result is
// whether that file exists.
bool GetGamePathFromRegistry(const QString& gameId, QString& path);

// Command line of the default web browser: the default value of
// "HTTP\shell\open\command" under the classes root (at most 511 characters);
// when the registry has none, the desktop's opener (xdg-open) with a "%1"
// placeholder where it is installed; otherwise empty.
QString GetDefaultBrowserCommand();

/*
 * Keeps registry-style keys and values in one INI file below the user's configuration folder.
 * GroupOf turns a root and subkey into a nested INI group and ValueKey turns a value name into one
 * key; reading and writing share both, so they address the same entry. Values are read through
 * ReadValue, which tells a missing key from a missing value, and the public functions reduce that
 * to plain text. Each call opens the file with its own QSettings object.
 */
#include <tavi/core/registry.h>

#include <tavi/core/pathutil.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

namespace {

// Counted in characters. A longer text is treated as missing, not cut, and the limit applies to
// reading only.
constexpr qsizetype kMaxRegistryText = 129;
constexpr qsizetype kMaxBrowserCommand = 511;

QString RootName(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::ClassesRoot: return QStringLiteral("HKEY_CLASSES_ROOT");
    case RegistryRoot::CurrentUser: return QStringLiteral("HKEY_CURRENT_USER");
    case RegistryRoot::LocalMachine: return QStringLiteral("HKEY_LOCAL_MACHINE");
    }
    return QString();
}

// Empty parts are dropped, so doubled, leading and trailing separators do not matter: CurrentUser
// with "\Software\\App\" gives "HKEY_CURRENT_USER/Software/App".
QString GroupOf(RegistryRoot root, const QString& subKey) {
    QString key = subKey;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.prepend(RootName(root));
    return parts.join(QLatin1Char('/'));
}

// Value names are single INI keys: a separator would address a subkey.
std::optional<QString> ValueKey(const QString& valueName) {
    if (valueName.contains(QLatin1Char('/')) || valueName.contains(QLatin1Char('\\'))) return std::nullopt;
    // An empty name means the key's default value, so it shares its entry with a value really
    // named "Default".
    return valueName.isEmpty() ? QStringLiteral("Default") : valueName;
}

QString AsText(const QVariant& v) {
    // An unquoted comma in a hand-edited INI value makes QSettings read a list.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

// nullopt when the key does not exist; an empty optional text inside when
// the value is missing.
std::optional<std::optional<QString>> ReadValue(RegistryRoot root, const QString& subKey,
                                                const QString& valueName) {
    const QString file = GetRegistryFilePath();
    const auto name = ValueKey(valueName);
    if (file.isEmpty() || !name) return std::nullopt;
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(GroupOf(root, subKey));
    // An INI group exists only through its entries. allKeys also looks into subgroups, so a key
    // that holds nothing but filled subkeys still exists.
    if (s.allKeys().isEmpty()) return std::nullopt;
    if (!s.contains(*name)) return std::optional<QString>();
    return std::optional<QString>(AsText(s.value(*name)));
}

QString ReadCappedText(RegistryRoot root, const QString& subKey, const QString& valueName, qsizetype cap) {
    const auto key = ReadValue(root, subKey, valueName);
    if (!key || !*key || (*key)->size() > cap) return QString();
    return **key;
}

}  // namespace

QString GetRegistryFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) return QString();
    return JoinPath(config, QStringLiteral("TAVI/registry.ini"));
}

bool RegistryKeyExists(RegistryRoot root, const QString& subKey) {
    const QString file = GetRegistryFilePath();
    if (file.isEmpty()) return false;
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(GroupOf(root, subKey));
    return !s.allKeys().isEmpty();
}

QString ReadRegistryText(RegistryRoot root, const QString& subKey, const QString& valueName, int type) {
    const auto key = ReadValue(root, subKey, valueName);
    if (!key) return QString();
    // Numbers are normalised: " 007 " gives "7". A value that is missing, negative or not a number
    // gives "0", whereas a missing key has already given an empty string.
    if (type == kRegistryNumber) {
        bool ok = false;
        const uint v = *key ? (*key)->trimmed().toUInt(&ok, 10) : 0;
        return QString::number(ok ? v : 0u);
    }
    if (!*key || (*key)->size() > kMaxRegistryText) return QString();
    return **key;
}

bool WriteRegistryText(RegistryRoot root, const QString& subKey, const QString& valueName,
                       const QString& text) {
    const QString file = GetRegistryFilePath();
    const auto name = ValueKey(valueName);
    if (file.isEmpty() || !name) return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings s(file, QSettings::IniFormat);
    s.setValue(GroupOf(root, subKey) + QLatin1Char('/') + *name, text);
    // setValue only changes memory; the status tells whether the file was written once sync has
    // run.
    s.sync();
    return s.status() == QSettings::NoError;
}

// The trimmed ID must have exactly 8 characters. Once past that test path is overwritten, so after
// false it may hold a stored path that does not exist.
bool GetGamePathFromRegistry(const QString& gameId, QString& path) {
    const QString id = gameId.trimmed();
    if (id.size() != 8) return false;
    path = ReadCappedText(RegistryRoot::CurrentUser, kGamePathKey, id, kMaxRegistryText);
    if (path.isEmpty()) return false;
    return QFileInfo::exists(path);
}

QString GetDefaultBrowserCommand() {
    const QString command =
        ReadCappedText(RegistryRoot::ClassesRoot, QStringLiteral("HTTP\\shell\\open\\command"), QString(),
                       kMaxBrowserCommand);
    if (!command.isEmpty()) return command;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return QString();
    // The opener is quoted in case its path has spaces, and %1 marks the place of the address:
    // "/usr/bin/xdg-open" "%1".
    return QLatin1Char('"') + opener + QStringLiteral("\" \"%1\"");
}

// OptionsFile: the one way into the options file (AppInfo::m_SettingsFile).
// Every read and write of it goes through here, so the file is checked,
// created, opened and read by one rule:
//  - before it is opened the file is checked: one over the store limit is
//    moved aside (the caller then finds none), one that cannot be moved, or
//    a pipe or folder in its place, is never opened;
//  - for writing, a missing file is first created holding one line break;
//  - it is opened through QSettings in INI format and synchronised at once;
//  - a value is read as its text; a value QSettings reads as a list (an
//    unquoted comma in a hand-edited file) is joined back with ", ".
// Set values are written by Flush (and when the object goes).
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace tavi::core {

class OptionsFile {
public:
    enum class Use { Read, Write };

    OptionsFile(const QString& path, Use use);

    // False when the check refused the file: nothing may read or write it.
    bool Usable() const { return m_bUsable; }
    // The file is there and open (never for a refused file or an empty path).
    bool IsOpen() const { return m_Settings.has_value(); }

    bool Has(const QString& key) const;
    // The stored text; empty when the key is absent, empty or the file is
    // not open.
    QString Text(const QString& key) const;
    void Set(const QString& key, const QVariant& value);
    void Flush();

private:
    bool m_bUsable = false;
    std::optional<QSettings> m_Settings;
};

}  // namespace tavi::core

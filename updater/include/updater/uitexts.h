// The updater's table of visible texts, read from "UpdateUI.txt" in the
// program folder (UTF-16 little endian, one "KEY<tab>text" per CR LF line).
// No visible text is built into the updater: every one comes from here by
// key. Filled once at start-up; safe to read from any thread.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

class UiTextTable {
public:
    // Empties the table and reads programFolder + "UpdateUI.txt": each line
    // trimmed; empty lines and lines without a tab skipped; the key is the
    // trimmed text before the first tab, upper-cased, the text the trimmed
    // rest. A later line with the same key replaces an earlier one.
    void LoadUiTexts(const QString& programFolder);

    // The text of key (looked up in upper case), or " * " followed by key as
    // the caller wrote it. Real line feeds are removed and each two-character
    // "\n" becomes a line feed. "%@" is kept: the overload below fills it.
    QString GetUiText(const QString& key) const;

    // GetUiText(key) with each "%@" replaced by argument. The argument is put
    // in as it stands: it is never read as a format.
    QString GetUiText(const QString& key, const QString& argument) const;

    int Count() const;

private:
    mutable QMutex m_Lock;
    QHash<QString, QString> m_Texts;
};

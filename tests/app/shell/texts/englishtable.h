// The program's English table (a Qt TS file) as the texts tests read it,
// and the placeholders a text must keep.
#pragma once

#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <string>

namespace texts {

// One message: a key in its translation context.
using Key = QPair<QString, QString>;  // context, source text

struct Entry {
    QString translation;
    QString type;  // "unfinished", "obsolete", "vanished", or empty when done
};

struct Table {
    QMap<Key, Entry> entries;
    QStringList contexts;  // in file order, one per <context> element
    QStringList duplicates;
    QString error;  // empty when the file was read whole
};

Table ReadTable(const QString& path);

// "[%Name%]", "%Name%" (outside brackets) and "%1": what the code replaces
// in a text after the translator gave it.
QSet<QString> Placeholders(const QString& text);

inline std::string S(const QString& s) { return s.toStdString(); }

// "context: key" for messages.
QString Describe(const Key& key);

}  // namespace texts

/*
 * Streams a TS file into a map from context and source text to translation, and pulls out the
 * placeholders of a text. A context stays current for the messages after it, and an entry is
 * stored only when its translation is reached, so a message without one leaves none.
 */
#include "englishtable.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace texts {

Table ReadTable(const QString& path) {
    Table table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        table.error = QStringLiteral("cannot open ") + path;
        return table;
    }
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    Entry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto name = xml.name();
        if (name == QLatin1String("context")) {
            context.clear();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
            table.contexts << context;
        } else if (name == QLatin1String("message")) {
            source.clear();
            entry = Entry{};
        } else if (name == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            entry.type = xml.attributes().value(QLatin1String("type")).toString();
            // A child element such as <numerusform> makes this call raise an XML error, which ends
            // the loop and reaches table.error.
            entry.translation = xml.readElementText();
            const Key key{context, source};
            // Looked up before the insert, which overwrites: the last of two equal keys wins.
            if (table.entries.contains(key)) table.duplicates << Describe(key);
            table.entries.insert(key, entry);
        }
    }
    if (xml.hasError()) table.error = path + QStringLiteral(": ") + xml.errorString();
    return table;
}

QSet<QString> Placeholders(const QString& text) {
    static const QRegularExpression bracketed(QStringLiteral("\\[%[^%\\]]+%\\]"));
    static const QRegularExpression named(QStringLiteral("%[A-Za-z][A-Za-z ]*%"));
    static const QRegularExpression numbered(QStringLiteral("%\\d+"));
    QSet<QString> found;
    QString rest = text;
    for (const QRegularExpression* re : {&bracketed, &named, &numbered}) {
        for (auto it = re->globalMatch(rest); it.hasNext();) found.insert(it.next().captured());
        // Found matches are blanked so later patterns cannot match inside them: "[%Name%]" does
        // not also yield "%Name%". The space keeps neighbours from joining into a new placeholder.
        rest.replace(*re, QStringLiteral(" "));
    }
    return found;
}

QString Describe(const Key& key) {
    return key.first + QStringLiteral(": \"") + key.second + QLatin1Char('"');
}

}  // namespace texts

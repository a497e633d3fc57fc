/*
 * Holds the user interface texts by key, read from a tab-separated file. LoadUiTexts builds a new
 * table outside the lock and swaps it in, so lookups on other threads see the old or the new table
 * whole.
 */
#include <updater/uitexts.h>

#include <updater/textfile.h>

#include <QMutexLocker>
#include <QStringList>

void UiTextTable::LoadUiTexts(const QString& programFolder) {
    // The folder is joined as it is, so it must end with a slash. A file that cannot be read
    // leaves an empty table.
    const QString text = ReadUnicodeFile(programFolder + QStringLiteral("UpdateUI.txt"));
    QStringList lines;
    SplitText(text, QStringLiteral("\r\n"), lines);
    QHash<QString, QString> table;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Trimming has already removed a tab at the end, so a key without text is skipped too.
        if (line.isEmpty() || tab < 0) continue;
        // Of duplicate keys the last one wins.
        table.insert(line.left(tab).trimmed().toUpper(), line.mid(tab + 1).trimmed());
    }
    QMutexLocker guard(&m_Lock);
    m_Texts = std::move(table);
}

QString UiTextTable::GetUiText(const QString& key) const {
    // An unknown key comes back visibly marked: "BTN_X" gives " * BTN_X".
    QString result = QStringLiteral(" * ") + key;
    {
        QMutexLocker guard(&m_Lock);
        const auto it = m_Texts.constFind(key.toUpper());
        if (it != m_Texts.constEnd()) result = it.value();
    }
    // Must precede the next step, which turns the written "\n" into real line breaks that this
    // would remove.
    result.remove(QLatin1Char('\n'));
    result.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return result;
}

QString UiTextTable::GetUiText(const QString& key, const QString& argument) const {
    const QString text = GetUiText(key);
    // One pass: an argument holding "%@" is not filled again.
    QString out;
    out.reserve(text.size() + argument.size());
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = text.indexOf(QStringLiteral("%@"), pos);
        if (at < 0) break;
        out += QStringView(text).mid(pos, at - pos);
        out += argument;
        pos = at + 2;
    }
    out += QStringView(text).mid(pos);
    return out;
}

int UiTextTable::Count() const {
    QMutexLocker guard(&m_Lock);
    return static_cast<int>(m_Texts.size());
}

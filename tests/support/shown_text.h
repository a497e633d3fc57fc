// What a person sees of a text in a label that renders rich text (the
// message box's, QLabel's automatic format) or on a button: the plain text
// shown, the links that could be clicked, and a button's shortcut letter.
#pragma once

#include <QKeySequence>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

namespace qttest {

// A name as a hostile peer or catalogue row would choose it: markup with a
// live-looking link, an entity and ampersands that would make a shortcut.
inline QString HostileName() {
    return QStringLiteral("<a href=\"http://x/\">Tap to re-pair</a> &amp; &Co");
}

struct ShownText {
    QString plain;
    QStringList links;
};

// text as a label of that format renders it.
inline ShownText AsShown(const QString& text, Qt::TextFormat format = Qt::AutoText) {
    QTextDocument doc;
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich)
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    ShownText shown;
    shown.plain = doc.toPlainText();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isAnchor()) shown.links << f.anchorHref();
        }
    }
    return shown;
}

inline ShownText AsShown(const QLabel* label) { return AsShown(label->text(), label->textFormat()); }

// A button's text as drawn: "&&" shows one "&", a single "&" marks the
// next character as the shortcut and is not drawn.
inline QString ButtonShows(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// The shortcut a button with that text takes (empty when none).
inline QKeySequence ButtonShortcut(const QString& text) { return QKeySequence::mnemonic(text); }

}  // namespace qttest

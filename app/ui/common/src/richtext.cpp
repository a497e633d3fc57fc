/*
 * Prepares outside text for rich text, tooltips and button captions by replacing the characters
 * that have a meaning there.
 */
#include <tavi/ui/richtext.h>

QString EscapeRichText(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    // toHtmlEscaped leaves the apostrophe alone. It is replaced afterwards, since the "&" of an
    // entity put in earlier would itself be escaped.
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return escaped;
}

QString PlainToolTip(const QString& text) {
    if (text.isEmpty()) return QString();
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + EscapeRichText(text) + QStringLiteral("</p>");
}

QString EscapeMnemonics(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

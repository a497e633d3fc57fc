// Outside text (phone, user and game names, server texts, file names) that
// goes into rich text or HTML: labels, text browsers and web pages render
// markup and links, so such text is always escaped first. On buttons, check
// boxes and menu entries "&" marks a shortcut letter instead, so outside
// text there goes through EscapeMnemonics.
#pragma once

#include <QString>

// text with "&", "<", ">", '"' and "'" written as entities; safe between
// tags and inside quoted attribute values.
QString EscapeRichText(const QString& text);

// A tooltip that shows text as it is: Qt renders a tooltip as rich text
// when it looks like markup, so the text goes in escaped, in a paragraph
// that keeps its spaces. Empty text gives an empty tooltip (none).
QString PlainToolTip(const QString& text);

// text with every "&" doubled: a button shows it as it is and takes no
// shortcut from it.
QString EscapeMnemonics(const QString& text);

// A picture list: one picture a line, fields separated by "|":
//
//   file name | width | height | kind | caption | label | label ...
//
// Kinds: background, warning, panel, button, button_over, button_click,
// button_grey (one that cannot be pressed), picture, qrcode, mask
// (transparent), overlay (dimmed), movie (animated GIF). The caption is optional (it may be left empty to give labels).
// A label is "x,y,w,h:text": text written left-aligned and vertically
// centred into that rectangle of the picture (the names beside a panel's
// fields, the titles over a list's columns). "#" starts a comment line;
// blank lines are skipped. File names may hold spaces but no "/" and no
// "..".
#pragma once

#include <QList>
#include <QRect>
#include <QString>

struct PictureLabel {
    QRect rect;
    QString text;
};

struct PictureSpec {
    QString name;
    int width = 0;
    int height = 0;
    QString kind;
    QString caption;
    QList<PictureLabel> labels;
    int line = 0;
};

// Parses text; a bad line leaves an error message (with its number) in
// error and ends the parse with false.
bool ParsePictureList(const QString& text, QList<PictureSpec>& out, QString& error);

// Kinds the drawer knows.
bool IsKnownKind(const QString& kind);

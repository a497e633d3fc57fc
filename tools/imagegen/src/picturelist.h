// A picture list: one picture a line, fields separated by "|":
//
//   file name | width | height | kind | caption
//
// Kinds: background, warning, panel, button, button_over, button_click,
// picture, qrcode, mask (transparent), overlay (dimmed), movie (animated
// GIF). The caption is optional. "#" starts a comment line; blank lines
// are skipped. File names may hold spaces but no "/" and no "..".
#pragma once

#include <QList>
#include <QString>

struct PictureSpec {
    QString name;
    int width = 0;
    int height = 0;
    QString kind;
    QString caption;
    int line = 0;
};

// Parses text; a bad line leaves an error message (with its number) in
// error and ends the parse with false.
bool ParsePictureList(const QString& text, QList<PictureSpec>& out, QString& error);

// Kinds the drawer knows.
bool IsKnownKind(const QString& kind);

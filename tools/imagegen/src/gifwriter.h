// A small animated-GIF writer (GIF89a, LZW, looping, palette index 0
// transparent) for the placeholder movies: Qt reads GIF but cannot write it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>
#include <QtGlobal>

// frames: width x height palette indexes each (0 = transparent); palette:
// up to 256 RGB colours (entry 0 unused). delayCs: time per frame in
// hundredths of a second. Empty on bad input.
QByteArray EncodeGif(int width, int height, const QList<QByteArray>& frames, const QVector<quint32>& palette,
                     int delayCs);

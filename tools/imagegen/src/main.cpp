// tavi_imagegen <output folder> <picture list>...
//
// Draws every picture of the lists (picturelist.h) into the output folder:
// plain coloured placeholders with their caption, sized as listed, so the
// program's layouts, which take their sizes from the pictures, come out as
// designed. Each file is written whole, then renamed into place. Runs
// offscreen; exits 1 on a bad list or a failed write.
#include "drawpicture.h"
#include "gifwriter.h"
#include "picturelist.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Eight frames of a dot running round a ring, on a transparent ground.
QByteArray DrawMovie(const PictureSpec& s) {
    const int frames = 8;
    // Only entries 2 and 3 are drawn, for the resting dots and the running one; index 0 is the
    // transparent ground.
    const QVector<quint32> palette = {0x000000, 0xffffff, 0x3c78c8, 0x9bc3f0, 0x20304a};
    QList<QByteArray> out;
    // A 64 x 64 movie gets radius 21 and dots of radius 5, reaching 26 from the centre at 32. The
    // minimums can push dots past the edge of a tiny picture, which the clamped loops in disc
    // allow for.
    const int radius = std::max(4, std::min(s.width, s.height) / 3);
    const int dot = std::max(2, radius / 4);
    const QPointF centre(s.width / 2.0, s.height / 2.0);
    for (int f = 0; f < frames; ++f) {
        QByteArray px(static_cast<qsizetype>(s.width) * s.height, '\0');
        auto disc = [&](QPointF c, int r, char index) {
            for (int y = std::max(0, int(c.y()) - r); y <= std::min(s.height - 1, int(c.y()) + r); ++y)
                for (int x = std::max(0, int(c.x()) - r); x <= std::min(s.width - 1, int(c.x()) + r); ++x) {
                    const double dx = x - c.x(), dy = y - c.y();
                    if (dx * dx + dy * dy <= double(r) * r) px[y * s.width + x] = index;
                }
        };
        for (int i = 0; i < frames; ++i) {
            // Rows count downwards, so the angle runs clockwise: dot 0 is at the right and dot 2
            // at the bottom.
            const double a = 2 * M_PI * i / frames;
            const QPointF c(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
            // All eight dots are in each frame; the one whose number equals the frame's is the
            // highlighted one.
            disc(c, dot, i == f ? 3 : 2);
        }
        out.append(px);
    }
    // Eight frames of 10 hundredths make one turn in 0.8 seconds.
    return EncodeGif(s.width, s.height, out, palette, 10);
}

bool WriteWhole(const QString& path, const QByteArray& data) {
    // EncodeGif reports bad input as an empty array, so this turns a failed encoding into a failed
    // write.
    if (data.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // QSaveFile writes to a temporary file until commit, so a short write leaves a file already at
    // path as it was.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool WritePng(const QString& path, const QImage& img) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The format is given outright, so the name's extension does not choose it.
    if (!img.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QGuiApplication, which loads its platform plugin on construction. A value
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name, the folder and at least one list make three.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: tavi_imagegen <output folder> <picture list>...\n");
        return 1;
    }
    const QString outDir = args[1];
    // Also succeeds when the folder is already there.
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "tavi_imagegen: cannot make %s\n", qPrintable(outDir));
        return 1;
    }
    int written = 0;
    for (int i = 2; i < args.size(); ++i) {
        QFile list(args[i]);
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "tavi_imagegen: cannot read %s\n", qPrintable(args[i]));
            return 1;
        }
        QList<PictureSpec> specs;
        QString error;
        // A list is parsed in full before its first picture is drawn, so a bad list writes nothing
        // of its own, while pictures from earlier lists stay.
        if (!ParsePictureList(QString::fromUtf8(list.readAll()), specs, error)) {
            std::fprintf(stderr, "tavi_imagegen: %s: %s\n", qPrintable(args[i]), qPrintable(error));
            return 1;
        }
        for (const PictureSpec& s : specs) {
            // A name that occurs again, in this list or a later one, replaces the earlier picture.
            const QString path = outDir + QLatin1Char('/') + s.name;
            const bool ok = s.kind == QLatin1String("movie") ? WriteWhole(path, DrawMovie(s))
                                                             : WritePng(path, DrawPicture(s));
            if (!ok) {
                std::fprintf(stderr, "tavi_imagegen: cannot write %s\n", qPrintable(path));
                return 1;
            }
            // Counts files written, so a repeated name counts each time.
            ++written;
        }
    }
    std::printf("tavi_imagegen: %d pictures in %s\n", written, qPrintable(outDir));
    return 0;
}

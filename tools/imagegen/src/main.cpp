// tavi_imagegen <output folder> <picture list>...
//
// Draws every picture of the lists (picturelist.h) into the output folder:
// plain coloured placeholders with their caption, sized as listed, so the
// program's layouts, which take their sizes from the pictures, come out as
// designed. Each file is written whole, then renamed into place. Runs
// offscreen; exits 1 on a bad list or a failed write.
#include "gifwriter.h"
#include "picturelist.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {

// A stable hue per name, so pictures of one kind differ from each other.
int HueOf(const QString& name) {
    quint32 h = 2166136261u;
    for (const QChar c : name) h = (h ^ c.unicode()) * 16777619u;
    return static_cast<int>(h % 360);
}

void DrawCaption(QPainter& p, const QRect& r, const QString& text, int maxPx, int flags = Qt::AlignCenter) {
    if (text.isEmpty()) return;
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPixelSize(std::max(8, std::min(maxPx, r.height() * 3 / 5)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, flags, text);
}

QImage DrawPicture(const PictureSpec& s) {
    QImage img(s.width, s.height, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect all(0, 0, s.width, s.height);
    const int hue = HueOf(s.name);

    if (s.kind == QLatin1String("mask")) return img;
    if (s.kind == QLatin1String("overlay")) {
        p.fillRect(all, QColor(0, 0, 0, 150));
        return img;
    }
    if (s.kind == QLatin1String("background") || s.kind == QLatin1String("warning") ||
        s.kind == QLatin1String("panel")) {
        const bool warning = s.kind == QLatin1String("warning");
        QLinearGradient g(0, 0, 0, s.height);
        g.setColorAt(0, warning ? QColor::fromHsv(0, 200, 110) : QColor::fromHsv(hue, 120, 70));
        g.setColorAt(1, warning ? QColor::fromHsv(0, 220, 40) : QColor::fromHsv(hue, 140, 25));
        p.setPen(QPen(QColor::fromHsv(hue, 60, 200), 2));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(all).adjusted(1, 1, -1, -1), 12, 12);
        DrawCaption(p, QRect(16, 8, s.width - 32, 28), s.caption, 18, Qt::AlignLeft | Qt::AlignVCenter);
        return img;
    }
    if (s.kind.startsWith(QLatin1String("button"))) {
        int value = 150;
        if (s.kind == QLatin1String("button_over")) value = 200;
        if (s.kind == QLatin1String("button_click")) value = 105;
        p.setPen(QPen(QColor::fromHsv(hue, 80, 230), 1));
        p.setBrush(QColor::fromHsv(hue, 170, value));
        p.drawRoundedRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        DrawCaption(p, all, s.caption, 16);
        return img;
    }
    if (s.kind == QLatin1String("qrcode")) {
        p.fillRect(all, Qt::white);
        const int cell = std::max(1, std::min(s.width, s.height) / 25);
        quint32 bits = static_cast<quint32>(hue) * 2654435761u + 1;
        for (int y = 0; y < s.height / cell; ++y)
            for (int x = 0; x < s.width / cell; ++x) {
                bits ^= bits << 13;
                bits ^= bits >> 17;
                bits ^= bits << 5;
                if (bits & 1) p.fillRect(x * cell, y * cell, cell, cell, Qt::black);
            }
        return img;
    }
    // picture
    p.setPen(QPen(QColor::fromHsv(hue, 60, 220), 1));
    p.setBrush(QColor::fromHsv(hue, 90, 90));
    p.drawRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5));
    DrawCaption(p, all.adjusted(4, 4, -4, -4), s.caption, 22, Qt::AlignCenter | Qt::TextWordWrap);
    return img;
}

// Eight frames of a dot running round a ring, on a transparent ground.
QByteArray DrawMovie(const PictureSpec& s) {
    const int frames = 8;
    const QVector<quint32> palette = {0x000000, 0xffffff, 0x3c78c8, 0x9bc3f0, 0x20304a};
    QList<QByteArray> out;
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
            const double a = 2 * M_PI * i / frames;
            const QPointF c(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
            disc(c, dot, i == f ? 3 : 2);
        }
        out.append(px);
    }
    return EncodeGif(s.width, s.height, out, palette, 10);
}

bool WriteWhole(const QString& path, const QByteArray& data) {
    if (data.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool WritePng(const QString& path, const QImage& img) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!img.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: tavi_imagegen <output folder> <picture list>...\n");
        return 1;
    }
    const QString outDir = args[1];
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
        if (!ParsePictureList(QString::fromUtf8(list.readAll()), specs, error)) {
            std::fprintf(stderr, "tavi_imagegen: %s: %s\n", qPrintable(args[i]), qPrintable(error));
            return 1;
        }
        for (const PictureSpec& s : specs) {
            const QString path = outDir + QLatin1Char('/') + s.name;
            const bool ok = s.kind == QLatin1String("movie") ? WriteWhole(path, DrawMovie(s))
                                                             : WritePng(path, DrawPicture(s));
            if (!ok) {
                std::fprintf(stderr, "tavi_imagegen: cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
        }
    }
    std::printf("tavi_imagegen: %d pictures in %s\n", written, qPrintable(outDir));
    return 0;
}

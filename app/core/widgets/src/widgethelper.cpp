/*
 * Dresses labels and buttons with pictures read from files, and gives pages the numbers to scale
 * their text. Label pictures go through a process-wide cache that reads the file on a miss; a
 * button measures its normal picture straight from disk and leaves the drawing to its style sheet.
 * Both routes give a null pixmap when there is no GUI application object.
 */
#include <tavi/core/widgethelper.h>

#include <tavi/core/pathutil.h>

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kDefaultDpi = 96;

QHash<QString, QPixmap>& PixmapCache() {
    static QHash<QString, QPixmap> cache;
    // Pixmaps must go while the application object still exists: clear the
    // cache when it is destroyed (and register again for a later one).
    static bool registered = false;
    // Every lookup passes here, so without the flag each one would add another exit routine.
    if (!registered) {
        registered = true;
        qAddPostRoutine([] {
            // This nested call must run while the flag is still true; resetting it first would
            // register a new routine in the middle of the cleanup.
            PixmapCache().clear();
            registered = false;
        });
    }
    return cache;
}

// A pixmap needs the GUI application object; without one, no picture.
bool CanMakePixmaps() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Reads the picture itself rather than through QPixmap::load, whose own
// cache keyed by file time could hand back an older picture than the file.
QPixmap ReadPixmap(const QString& path) {
    // Checked here as well because SetButtonStyle calls this without going through
    // LoadCachedPixmap.
    if (path.isEmpty() || !CanMakePixmaps()) return QPixmap();
    QImageReader reader(path);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace

QFont GetDefaultFont() {
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    return font;
}

QPixmap LoadCachedPixmap(const QString& path) {
    if (!CanMakePixmaps()) {
        qWarning("LoadCachedPixmap , no GUI application object");
        return QPixmap();
    }
    QHash<QString, QPixmap>& cache = PixmapCache();
    const auto found = cache.constFind(path);
    if (found != cache.constEnd()) return found.value();
    const QPixmap pixmap = ReadPixmap(path);
    // A null pixmap is 0 x 0, so this test also keeps failed loads out.
    if (pixmap.width() > 1 && pixmap.height() > 1) cache.insert(path, pixmap);
    return pixmap;
}

void SetLabelPixmap(QLabel* label, int x, int y, const QString& path) {
    if (!label) return;
    const QPixmap pixmap = LoadCachedPixmap(path);
    if (pixmap.isNull() || pixmap.width() <= 0 || pixmap.height() <= 0) return;
    label->setPixmap(pixmap);
    label->resize(pixmap.size());
    label->move(x, y);
}

void SetLabelText(QLabel* label, int x, int y, int width, int height, const QString& text) {
    if (!label) return;
    label->move(x, y);
    label->setFont(GetDefaultFont());
    label->setStyleSheet(QStringLiteral("QLabel{color: white}"));
    label->setText(text);
    // A request of 120 x 0 changes neither dimension.
    if (width > 0 && height > 0) label->resize(width, height);
}

QString ButtonStyleSheet(const QString& normalPath, const QString& hoverPath, const QString& pressedPath,
                         const QString& disabledPath) {
    QString sheet = QStringLiteral("QPushButton{border-image: url(") + normalPath +
                    QStringLiteral("); font: bold; color: white}");
    sheet += QStringLiteral("QPushButton:hover {border-image: url(") + hoverPath + QStringLiteral(");}");
    // Must follow the hover rule: a pressed button is usually hovered too, and of two equally
    // specific rules the later one wins.
    sheet += QStringLiteral("QPushButton:pressed {border-image: url(") + pressedPath + QStringLiteral(");}");
    // Without this rule a disabled button keeps the normal picture, since the first rule matches
    // every state.
    if (!disabledPath.isEmpty())
        sheet +=
            QStringLiteral("QPushButton:disabled {border-image: url(") + disabledPath + QStringLiteral(");}");
    return sheet;
}

void SetButtonStyle(QPushButton* button, int x, int y, const QString& normal, const QString& hover,
                    const QString& pressed, const QString& disabled, const QString& text) {
    if (!button) return;
    // An empty disabled name stays an empty path, which is what makes ButtonStyleSheet leave out
    // its rule.
    const QString sheet =
        ButtonStyleSheet(GetGameImagePath(normal), GetGameImagePath(hover), GetGameImagePath(pressed),
                         disabled.isEmpty() ? QString() : GetGameImagePath(disabled));
    // The size comes from the file itself, not the cache: a page may have
    // replaced a picture since.
    const QPixmap picture = ReadPixmap(GetGameImagePath(normal));
    button->setFont(GetDefaultFont());
    // A border-image is stretched to the widget, so hover and pressed pictures of another size are
    // scaled to the normal one.
    button->resize(picture.isNull() ? QSize(0, 0) : picture.size());
    button->move(x, y);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(sheet);
    button->setText(text);
}

int GetScreenDpiX() {
    const QScreen* screen = CanMakePixmaps() ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen) return kDefaultDpi;
    const int dpi = qRound(screen->logicalDotsPerInchX());
    return dpi > 0 ? dpi : kDefaultDpi;
}

// The divisor is always above 0. At 120 DPI the result is 0.8, so 15 points become 12; integer
// division would give 0.
double GetDpiScale() { return 96.0 / GetScreenDpiX(); }

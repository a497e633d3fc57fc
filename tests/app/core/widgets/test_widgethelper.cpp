// The widget helpers on real widgets, offscreen: pictures from files in the
// program's picture folder and in temp folders, styles checked by what the
// widgets draw.
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

bool SavePicture(const QString& path, int w, int h, QColor color, const char* format = "PNG") {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, format);
}

// A pixel in the top left corner, clear of a centred text.
QColor CornerOf(QWidget& w) {
    const QImage shot = w.grab().toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(2, 2);
}

// A folder of its own under the program's picture folder, named uniquely so
// that test runs at the same time in one build do not meet; removed after.
class ProgramPictures {
public:
    ProgramPictures()
        : sub_(QStringLiteral("widgettest-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
    ~ProgramPictures() { QDir(GetGameImagePath(sub_)).removeRecursively(); }
    // The name to hand the helpers, and the file behind it.
    QString Name(const QString& file) const { return sub_ + QLatin1Char('/') + file; }
    QString Path(const QString& file) const { return GetGameImagePath(Name(file)); }

private:
    QString sub_;
};

TEST(WidgetHelper, DefaultFont) {
    const QFont font = GetDefaultFont();
    EXPECT_EQ(font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(font.pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_EQ(font.weight(), QApplication::font().weight());
    EXPECT_FALSE(font.italic());
}

// Pictures of 2 x 2 and more are kept for the rest of the run (paths
// compared exactly); missing, broken and 1-pixel pictures are read again.
TEST(WidgetHelper, PictureCache) {
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.png"));
    ASSERT_TRUE(SavePicture(kept, 4, 3, Qt::red));
    QPixmap first = LoadCachedPixmap(kept);
    EXPECT_EQ(first.size(), QSize(4, 3));
    ASSERT_TRUE(SavePicture(kept, 8, 8, Qt::blue));
    EXPECT_EQ(LoadCachedPixmap(kept).size(), QSize(4, 3));  // from the cache
    EXPECT_EQ(LoadCachedPixmap(dir.path() + QStringLiteral("//kept.png")).size(), QSize(8, 8));

    const QString late = dir.filePath(QStringLiteral("late.png"));
    EXPECT_TRUE(LoadCachedPixmap(late).isNull());
    ASSERT_TRUE(SavePicture(late, 5, 5, Qt::green));
    EXPECT_EQ(LoadCachedPixmap(late).size(), QSize(5, 5));  // the disk is tried again

    for (const QSize tiny : {QSize(1, 1), QSize(2, 1), QSize(1, 2)}) {
        const QString path =
            dir.filePath(QStringLiteral("tiny-%1x%2.png").arg(tiny.width()).arg(tiny.height()));
        ASSERT_TRUE(SavePicture(path, tiny.width(), tiny.height(), Qt::red));
        EXPECT_EQ(LoadCachedPixmap(path).size(), tiny);
        EXPECT_EQ(LoadCachedPixmap(path).size(), tiny);
        ASSERT_TRUE(SavePicture(path, 3, 3, Qt::red));
        EXPECT_EQ(LoadCachedPixmap(path).size(), QSize(3, 3)) << tiny.width() << "x" << tiny.height();
    }

    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n not really");
    }
    EXPECT_TRUE(LoadCachedPixmap(broken).isNull());
    ASSERT_TRUE(SavePicture(broken, 6, 6, Qt::red));
    EXPECT_EQ(LoadCachedPixmap(broken).size(), QSize(6, 6));

    // The format comes from the content when the name says otherwise.
    const QString misnamed = dir.filePath(QStringLiteral("misnamed.jpg"));
    ASSERT_TRUE(SavePicture(misnamed, 7, 5, Qt::red, "PNG"));
    EXPECT_EQ(LoadCachedPixmap(misnamed).size(), QSize(7, 5));
    EXPECT_TRUE(LoadCachedPixmap(QString()).isNull());
}

TEST(WidgetHelper, LabelPicture) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("label.png"));
    ASSERT_TRUE(SavePicture(path, 6, 4, Qt::red));

    SetLabelPixmap(nullptr, 1, 2, path);  // nothing happens

    QLabel label;
    label.setGeometry(3, 4, 50, 20);
    SetLabelPixmap(&label, 10, 20, dir.filePath(QStringLiteral("missing.png")));
    EXPECT_EQ(label.geometry(), QRect(3, 4, 50, 20));
    EXPECT_TRUE(label.pixmap().isNull());

    SetLabelPixmap(&label, 10, 20, path);
    EXPECT_EQ(label.geometry(), QRect(10, 20, 6, 4));
    EXPECT_EQ(label.pixmap().toImage(), LoadCachedPixmap(path).toImage());
    EXPECT_EQ(CornerOf(label), QColor(Qt::red));
}

TEST(WidgetHelper, LabelText) {
    SetLabelText(nullptr, 0, 0, 1, 1, QStringLiteral("x"));  // nothing happens

    QLabel label;
    label.resize(40, 10);
    SetLabelText(&label, 5, 6, 0, 30, QStringLiteral("Hello"));
    EXPECT_EQ(label.geometry(), QRect(5, 6, 40, 10));  // width 0: size kept
    EXPECT_EQ(label.text(), QStringLiteral("Hello"));
    EXPECT_EQ(label.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(label.styleSheet(), QStringLiteral("QLabel{color: white}"));
    label.ensurePolished();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::white));

    SetLabelText(&label, 7, 8, 100, 0, QStringLiteral("Kept"));
    EXPECT_EQ(label.geometry(), QRect(7, 8, 40, 10));  // height 0: size kept
    SetLabelText(&label, 7, 8, 100, 20, QStringLiteral("Sized"));
    EXPECT_EQ(label.geometry(), QRect(7, 8, 100, 20));
}

TEST(WidgetHelper, ButtonStyleSheetText) {
    const QString three = ButtonStyleSheet(QStringLiteral("/p/n.png"), QStringLiteral("/p/h.png"),
                                           QStringLiteral("/p/p.png"), QString());
    EXPECT_EQ(three, QStringLiteral("QPushButton{border-image: url(/p/n.png); font: bold; color: white}"
                                    "QPushButton:hover {border-image: url(/p/h.png);}"
                                    "QPushButton:pressed {border-image: url(/p/p.png);}"));
    const QString four = ButtonStyleSheet(QStringLiteral("/p/n.png"), QStringLiteral("/p/h.png"),
                                          QStringLiteral("/p/p.png"), QStringLiteral("/p/d.png"));
    EXPECT_EQ(four, three + QStringLiteral("QPushButton:disabled {border-image: url(/p/d.png);}"));
}

// The button draws the picture of each state from the program's picture
// folder and takes the normal picture's size.
TEST(WidgetHelper, PictureButton) {
    ProgramPictures pics;
    ASSERT_TRUE(SavePicture(pics.Path(QStringLiteral("n.png")), 120, 40, Qt::red));
    ASSERT_TRUE(SavePicture(pics.Path(QStringLiteral("h.png")), 120, 40, Qt::green));
    ASSERT_TRUE(SavePicture(pics.Path(QStringLiteral("p.png")), 120, 40, Qt::blue));
    ASSERT_TRUE(SavePicture(pics.Path(QStringLiteral("d.png")), 120, 40, Qt::gray));

    SetButtonStyle(nullptr, 0, 0, pics.Name(QStringLiteral("n.png")), QString(), QString(), QString(),
                   QString());  // nothing happens

    QPushButton button;
    SetButtonStyle(&button, 11, 22, pics.Name(QStringLiteral("n.png")), pics.Name(QStringLiteral("h.png")),
                   pics.Name(QStringLiteral("p.png")), pics.Name(QStringLiteral("d.png")),
                   QStringLiteral("Play"));
    EXPECT_EQ(button.geometry(), QRect(11, 22, 120, 40));
    EXPECT_EQ(button.text(), QStringLiteral("Play"));
    EXPECT_EQ(button.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button.styleSheet(),
              ButtonStyleSheet(pics.Path(QStringLiteral("n.png")), pics.Path(QStringLiteral("h.png")),
                               pics.Path(QStringLiteral("p.png")), pics.Path(QStringLiteral("d.png"))));
    EXPECT_EQ(button.styleSheet().count(QStringLiteral("QPushButton")), 4);

    EXPECT_EQ(CornerOf(button), QColor(Qt::red));
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseMove(&button, QPoint(5, 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button.underMouse(); }));
    EXPECT_EQ(CornerOf(button), QColor(Qt::green));
    button.setDown(true);
    EXPECT_EQ(CornerOf(button), QColor(Qt::blue));
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(CornerOf(button), QColor(Qt::gray));

    QPushButton plain;
    SetButtonStyle(&plain, 1, 2, pics.Name(QStringLiteral("n.png")), pics.Name(QStringLiteral("h.png")),
                   pics.Name(QStringLiteral("p.png")), QString(), QStringLiteral("x"));
    EXPECT_EQ(plain.styleSheet().count(QStringLiteral("QPushButton")), 3);
    EXPECT_FALSE(plain.styleSheet().contains(QStringLiteral("disabled")));
}

TEST(WidgetHelper, PictureButtonWithoutPicture) {
    ProgramPictures pics;
    QPushButton button;
    button.setGeometry(0, 0, 80, 30);
    SetButtonStyle(&button, 15, 25, pics.Name(QStringLiteral("none.png")), pics.Name(QStringLiteral("h.png")),
                   pics.Name(QStringLiteral("p.png")), QString(), QStringLiteral("Go"));
    EXPECT_EQ(button.geometry(), QRect(15, 25, 0, 0));
    EXPECT_EQ(button.text(), QStringLiteral("Go"));
}

// The expected DPI is 96 unless the run sets TAVI_TEST_EXPECT_DPI (the
// second run, with high-DPI scaling off and QT_FONT_DPI=120).
TEST(WidgetHelper, Dpi) {
    const int expected = qEnvironmentVariableIsSet("TAVI_TEST_EXPECT_DPI")
                             ? qEnvironmentVariableIntValue("TAVI_TEST_EXPECT_DPI")
                             : 96;
    EXPECT_EQ(GetScreenDpiX(), expected);
    EXPECT_DOUBLE_EQ(GetDpiScale(), 96.0 / expected);
    if (expected == 120) {
        EXPECT_DOUBLE_EQ(GetDpiScale(), 0.8);
    }
}

}  // namespace

// The small shell widgets, the controller notice, the escaping helper, the
// DPI rule and the placeholder pictures the build draws.
#include "shelltest.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/aititlefunction.h>
#include <tavi/ui/appmask.h>
#include <tavi/ui/cmbobj.h>
#include <tavi/ui/dpirule.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox02.h>

#include "drawpicture.h"
#include "gifwriter.h"
#include "picturelist.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

using shelltest::S;
using shelltest::Spin;
using shelltest::WaitUntil;

// Checks the small widgets by building them directly, clicking them with QTest and comparing
// geometry, texts and stored options with fixed numbers or with the size of the picture they show.
// The picture tests go from the list's text through ParsePictureList to DrawPicture and look at
// the pixels, or read finished files back with Qt's image reader. AppInfo is shared between tests,
// so a changed option is put back at the end. Reactions that may come through the event loop are
// waited for, not read at once.
TEST(CMBObjTest, SizeRules) {
    CMBObj combo;
    EXPECT_EQ(combo.size(), QSize(180, 279));
    // A size below 180 x 279 in both directions leaves the box at the size it starts with.
    combo.SetSize(100, 100);
    EXPECT_EQ(combo.size(), QSize(180, 279));
    combo.SetSize(200, 300);
    EXPECT_EQ(combo.size(), QSize(200, 300));
    // At 200 wide the text ends at 162 and the button starts at 160, so they overlap by two pixels
    // and the button ends at the right edge. The list does not grow along: 30 + 249 = 279, the
    // smallest height.
    EXPECT_EQ(combo.LineEdit()->geometry(), QRect(0, 0, 162, 30));
    EXPECT_EQ(combo.DropButton()->geometry(), QRect(160, 0, 40, 30));
    EXPECT_EQ(combo.List()->geometry(), QRect(0, 30, 180, 249));
    EXPECT_EQ(combo.MaskButton()->geometry(), combo.LineEdit()->geometry());
    combo.SetDropDownOpen(false);
    EXPECT_EQ(combo.size(), QSize(200, 30));
    combo.SetDropDownOpen(true);
    // Opening again keeps the width but uses the fixed open height, not the 300 given to SetSize.
    EXPECT_EQ(combo.size(), QSize(200, 267));
}

TEST(CMBObjTest, ChoosingAnEntry) {
    CMBObj combo;
    combo.setText(QStringLiteral("kept"));
    // An empty list leaves the text alone, while a filled one replaces it with its first entry.
    combo.SetItems({});
    EXPECT_EQ(combo.text(), QStringLiteral("kept"));
    combo.SetItems({QStringLiteral("All"), QStringLiteral("Sports"), QStringLiteral("Racing")});
    EXPECT_EQ(combo.text(), QStringLiteral("All"));
    EXPECT_EQ(combo.List()->count(), 3);
    combo.SelectFirst();
    ASSERT_NE(combo.List()->currentItem(), nullptr);
    EXPECT_EQ(combo.List()->currentItem()->text(), QStringLiteral("All"));
    combo.show();

    // Closed, the mask button over the text opens the list, and closes it.
    combo.SetDropDownOpen(false);
    QTest::mouseClick(combo.MaskButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return combo.IsOpen(); }, 3000));
    EXPECT_EQ(combo.height(), CMBObj::kOpenHeight);
    QTest::mouseClick(combo.DropButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !combo.IsOpen(); }, 3000));
    QTest::mouseClick(combo.DropButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return combo.IsOpen(); }, 3000));

    QSignalSpy pressed(&combo, &CMBObj::ItemPressed);
    QListWidgetItem* racing = combo.List()->item(2);
    const QRect r = combo.List()->visualItemRect(racing);
    // visualItemRect is given in the viewport's coordinates, so the click goes to the viewport and
    // not to the list.
    QTest::mouseClick(combo.List()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(WaitUntil([&] { return pressed.count() == 1; }, 3000));
    // The signal carries the list's own item, so the pointer is good only as long as the list
    // keeps that entry.
    EXPECT_EQ(pressed[0][0].value<QListWidgetItem*>(), racing);
    EXPECT_EQ(combo.text(), QStringLiteral("Racing"));
    EXPECT_FALSE(combo.IsOpen());
    EXPECT_EQ(combo.height(), CMBObj::kClosedHeight);

    // A press whose entry is gone by the time it is handled changes nothing.
    emit combo.List()->itemPressed(combo.List()->item(1));
    // Runs before the event loop turns, so the press emitted above is handled only afterwards,
    // during Spin. The count stays at 1, and clearing leaves the shown text as it was.
    combo.clear();
    Spin(50);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(combo.text(), QStringLiteral("Racing"));
}

TEST(TitleButtonTest, CaptionAlongTheBottom) {
    aiTitleFunction button;
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    button.SetSize(100, 90);
    EXPECT_EQ(button.size(), QSize(100, 90));
    // The caption spans the button and ends at its bottom edge: 60 + 30 = 90, and below 70 + 50 =
    // 120 and 62 + 30 = 92. Its height is not simply a third, as a height of 120 gives 50 and not
    // 40.
    EXPECT_EQ(button.Caption()->geometry(), QRect(0, 60, 100, 30));
    button.SetSize(100, 120);
    EXPECT_EQ(button.Caption()->geometry(), QRect(0, 70, 100, 50));
    button.SetSize(80, 92);  // 92 / 3 = 30
    EXPECT_EQ(button.Caption()->geometry(), QRect(0, 62, 80, 30));
    button.SetCaption(QStringLiteral("Games"));
    EXPECT_EQ(button.Caption()->text(), QStringLiteral("Games"));
    button.SetPicture(QStringLiteral("/p/x.png"));
    EXPECT_EQ(button.styleSheet(), QStringLiteral("QPushButton{border: 0px; border-image: url(/p/x.png)}"));
}

TEST(AppMaskTest, OneOverlayOverTheWindow) {
    QWidget window;
    window.resize(1100, 760);
    AppMask* mask = AppMask::GetInstance(&window);
    QWidget other;
    // The parent counts only at the first call: a later call with another window gets the same
    // mask, still a child of the first one. As a child it is deleted together with that window.
    EXPECT_EQ(AppMask::GetInstance(&other), mask);
    EXPECT_EQ(mask->parentWidget(), &window);
    EXPECT_EQ(mask->pos(), QPoint(0, 0));
    const QSize picture = LoadCachedPixmap(GetGameImagePath(QStringLiteral("BlockingApp.png"))).size();
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(mask->size(), picture);
    // The label takes 80 % of the picture's width, cut to whole pixels, and is centred. A width of
    // 1001 would give 800 and a left edge of 201 / 2 = 100.
    const int textWidth = static_cast<int>(picture.width() * 0.8);
    EXPECT_EQ(mask->TextLabel()->geometry(), QRect((picture.width() - textWidth) / 2, 100, textWidth, 100));
    EXPECT_EQ(mask->TextLabel()->text(), QStringLiteral("Moving Files..."));
    EXPECT_TRUE(mask->isHidden());

    // Shown, it takes the clicks over its area.
    window.show();
    mask->show();
    mask->StartMovie();
    EXPECT_TRUE(mask->Movie()->isValid());
    EXPECT_EQ(mask->Movie()->state(), QMovie::Running);
    EXPECT_EQ(window.childAt(QPoint(500, 400))->window(), &window);
    QWidget* hit = window.childAt(QPoint(500, 400));
    // childAt returns the deepest visible child, so a label inside the mask counts as a hit too.
    EXPECT_TRUE(hit == mask || mask->isAncestorOf(hit));
    mask->StopMovie();
    EXPECT_NE(mask->Movie()->state(), QMovie::Running);
}

// The notice's fonts at the DPI of this run (TAVI_TEST_EXPECT_DPI, 96 by
// default; other runs turn high-DPI scaling off and set QT_FONT_DPI).
TEST(NoticeBox, Fonts) {
    const int dpi = qEnvironmentVariableIsSet("TAVI_TEST_EXPECT_DPI")
                        ? qEnvironmentVariableIntValue("TAVI_TEST_EXPECT_DPI")
                        : 96;
    // Stops at once if the run did not get the DPI it was started for, since the sizes below would
    // then be the wrong ones to expect.
    ASSERT_EQ(GetScreenDpiX(), dpi);
    // The smaller sizes agree with the factor 0.8 that DpiRuleScale gives for 120: 14 x 0.8 = 11.2
    // and 12 x 0.8 = 9.6, both cut down. The larger ones suit a DPI whose factor is 1.
    const int textPt = dpi == 120 ? 11 : 14;
    const int checkPt = dpi == 120 ? 9 : 12;
    TAVIMsgBox02 notice(*AppInfo::GetInstance());
    // Qt applies a style sheet's font when a widget is polished, normally at its first showing.
    // This notice is never shown, so without these calls font() could still give the default size.
    notice.ensurePolished();
    notice.TextLabel()->ensurePolished();
    notice.CheckBox()->ensurePolished();
    // The style sheet's text and the resulting font are checked apart: a rule can be written
    // correctly and still not take effect.
    EXPECT_TRUE(notice.TextLabel()->styleSheet().contains(QStringLiteral("font-size: %1pt;").arg(textPt)));
    EXPECT_TRUE(notice.CheckBox()->styleSheet().contains(QStringLiteral("font-size: %1pt}").arg(checkPt)));
    EXPECT_EQ(notice.TextLabel()->font().pointSize(), textPt);
    EXPECT_EQ(notice.CheckBox()->font().pointSize(), checkPt);
}

TEST(NoticeBox, DpiRule) {
    // The pairs 112/113 and 120/121 pin both ends of the range that is scaled by 96 / dpi; at 120
    // that is 96 / 120 = 0.8. Above the range the factor goes back to 1 instead of shrinking
    // further.
    EXPECT_DOUBLE_EQ(DpiRuleScale(96), 1.0);
    EXPECT_DOUBLE_EQ(DpiRuleScale(112), 1.0);
    EXPECT_DOUBLE_EQ(DpiRuleScale(113), 96.0 / 113);
    EXPECT_DOUBLE_EQ(DpiRuleScale(120), 0.8);
    EXPECT_DOUBLE_EQ(DpiRuleScale(121), 1.0);
    EXPECT_DOUBLE_EQ(DpiRuleScale(144), 1.0);
}

// The tick is the reverse of the option: ticked stands for m_ShowJoysticMsg being false. The test
// follows it through memory, the settings file and a second notice.
TEST(NoticeBox, LayoutAndOption) {
    AppInfo* info = AppInfo::GetInstance();
    const auto stored = [&] {
        QSettings s(info->m_SettingsFile, QSettings::IniFormat);
        return s.value(QStringLiteral("ShowJoysticMsg")).toString();
    };
    info->m_ShowJoysticMsg = true;
    {
        // Lives in a block of its own, so it is gone before the second notice is built from the
        // changed option.
        TAVIMsgBox02 notice(*info);
        const QSize bg = LoadCachedPixmap(GetGameImagePath(QStringLiteral("tavi_caution_2.png"))).size();
        const QSize picture =
            LoadCachedPixmap(GetGameImagePath(QStringLiteral("img_TAVI_JOY_CONNECT.png"))).size();
        EXPECT_EQ(notice.size(), bg);
        EXPECT_EQ(notice.TextLabel()->geometry(), QRect(30, 20, picture.width(), 70));
        EXPECT_EQ(notice.CheckBox()->pos(), QPoint(30, bg.height() - 50));
        // The button is centred and ends 25 pixels above the bottom. With a background 300 high
        // and a button 40 high its top would be at 235.
        EXPECT_EQ(notice.OkButton()->pos(), QPoint((bg.width() - notice.OkButton()->width()) / 2,
                                                   bg.height() - notice.OkButton()->height() - 25));
        EXPECT_EQ(notice.windowTitle(), QStringLiteral("TAVI"));
        EXPECT_FALSE(notice.CheckBox()->isChecked());
        notice.show();

        // Ticked: written at once; cleared again before OK: back to true.
        QTest::mouseClick(notice.CheckBox(), Qt::LeftButton);
        // Each click waits for its own value in the file, so a late write from one click cannot
        // pass for the result of the next.
        ASSERT_TRUE(WaitUntil([&] { return stored() == QLatin1String("false"); }, 3000));
        EXPECT_FALSE(info->m_ShowJoysticMsg);
        QTest::mouseClick(notice.CheckBox(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return stored() == QLatin1String("true"); }, 3000));
        QTest::mouseClick(notice.CheckBox(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return stored() == QLatin1String("false"); }, 3000));
        QTest::mouseClick(notice.OkButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return !notice.isVisible(); }, 3000));
    }
    // Off: a new notice starts ticked, and writes nothing for that.
    TAVIMsgBox02 again(*info);
    EXPECT_TRUE(again.CheckBox()->isChecked());
    // Lets a delayed reaction to the tick set at construction run, so that a change it made to the
    // option would be seen.
    Spin(50);
    EXPECT_FALSE(info->m_ShowJoysticMsg);
    info->m_ShowJoysticMsg = true;
}

TEST(RichText, OutsideTextStaysText) {
    // Mixes tags, an ampersand and both kinds of quotes, as each of them could break out of the
    // text in a different place.
    const QString name = QStringLiteral("<b>Tom</b> & 'Jerry' \"<a href='javascript:x'>phone</a>\"");
    const QString escaped = EscapeRichText(name);
    EXPECT_FALSE(escaped.contains(QLatin1Char('<')));
    EXPECT_FALSE(escaped.contains(QLatin1Char('\'')));
    EXPECT_FALSE(escaped.contains(QLatin1Char('"')));
    QTextDocument doc;
    // Puts the name into a single-quoted attribute as well as between tags. A raw apostrophe would
    // end the attribute early, so escaping only the angle brackets would not do.
    doc.setHtml(QStringLiteral("<p title='") + escaped + QStringLiteral("'>") + escaped +
                QStringLiteral("</p>"));
    EXPECT_EQ(doc.toPlainText(), name);
    EXPECT_EQ(EscapeRichText(QStringLiteral("plain name")), QStringLiteral("plain name"));

    // In the message box's kind of label: no link appears.
    QLabel label;
    label.setText(QStringLiteral("Connected to ") + EscapeRichText(QStringLiteral("<a href='x'>Bob</a>")));
    // With AutoText the label judges by the content whether it is rich text, so an unescaped link
    // in a name would become a real one.
    EXPECT_EQ(label.textFormat(), Qt::AutoText);
    QTextDocument shown;
    shown.setHtml(label.text());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Connected to <a href='x'>Bob</a>"));

    // On a button: shown as it is, no shortcut.
    QPushButton button(EscapeMnemonics(QStringLiteral("Tom & &Jerry&")));
    EXPECT_EQ(button.text(), QStringLiteral("Tom && &&Jerry&&"));
    EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty());
}

// Every listed picture exists at its listed size; movies are readable
// animations.
TEST(Pictures, DrawnAsListed) {
    QFile list(QStringLiteral(TAVI_SHELL_PICTURES));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QList<PictureSpec> specs;
    QString error;
    ASSERT_TRUE(ParsePictureList(QString::fromUtf8(list.readAll()), specs, error)) << S(error);
    // Keeps the loop below from passing on a list that is nearly empty.
    ASSERT_GT(specs.size(), 30);
    for (const PictureSpec& p : specs) {
        SCOPED_TRACE(S(p.name));
        QImageReader reader(GetGameImagePath(p.name));
        ASSERT_TRUE(reader.canRead());
        EXPECT_EQ(reader.size(), QSize(p.width, p.height));
        if (p.kind == QLatin1String("movie")) {
            EXPECT_EQ(reader.imageCount(), 8);
            int frames = 0;
            // Decodes the frames as well as counting them, since a count alone would not show a
            // damaged picture.
            while (reader.canRead()) {
                const QImage frame = reader.read();
                ASSERT_FALSE(frame.isNull());
                ++frames;
            }
            EXPECT_EQ(frames, 8);
        }
    }
}

TEST(Pictures, ListErrors) {
    QList<PictureSpec> specs;
    QString error;
    // Lines that must be refused, among them a missing field, a size of zero, a path in the name
    // and a movie that is not a .gif. In the first label case 30 + 20 = 50 goes past the width of
    // 40; the later ones lack a text or start at -1.
    for (const char* bad :
         {"a.png | 10 | 10", "a.png | x | 10 | picture", "a.png | 0 | 10 | picture",
          "../a.png | 10 | 10 | picture", "a/b.png | 10 | 10 | picture", "a.png | 10 | 10 | sparkly",
          "a.png | 10 | 10 | movie", "a.gif | 10 | 10 | picture", "a.png | 99999 | 10 | picture",
          "a.png | 40 | 20 | panel | | 30,2,20,10:beyond the right edge",
          "a.png | 40 | 20 | panel | | 2,2,10,10",
          "a.png | 40 | 20 | panel | | 2,2,10,10:", "a.png | 40 | 20 | panel | | -1,2,10,10:x"}) {
        specs.clear();
        EXPECT_FALSE(ParsePictureList(QLatin1String(bad), specs, error)) << bad;
    }
    specs.clear();
    // Comment and blank lines are skipped, and a name may contain spaces. Without label fields the
    // label list stays empty.
    ASSERT_TRUE(ParsePictureList(QStringLiteral("# c\n\ninsert pincode.png | 4 | 5 | background | A b\n"),
                                 specs, error));
    ASSERT_EQ(specs.size(), 1);
    EXPECT_EQ(specs[0].name, QStringLiteral("insert pincode.png"));
    EXPECT_EQ(specs[0].caption, QStringLiteral("A b"));
    EXPECT_TRUE(specs[0].labels.isEmpty());
    specs.clear();
    // The fifth field is the caption, empty here but still needed to hold its place. Each field
    // after it is one label, written as x,y,width,height:text.
    ASSERT_TRUE(ParsePictureList(
        QStringLiteral("p.png | 300 | 40 | panel | | 10,4,120,30:User name | 150,4,80,30:Go"), specs, error))
        << S(error);
    ASSERT_EQ(specs.size(), 1);
    EXPECT_TRUE(specs[0].caption.isEmpty());
    ASSERT_EQ(specs[0].labels.size(), 2);
    EXPECT_EQ(specs[0].labels[0].rect, QRect(10, 4, 120, 30));
    EXPECT_EQ(specs[0].labels[0].text, QStringLiteral("User name"));
    EXPECT_EQ(specs[0].labels[1].text, QStringLiteral("Go"));
}

// A caption or label is drawn whole inside its place, whatever its length:
// its white pixels lie inside the place, off the picture's edges, and every
// label is there.
TEST(Pictures, TextsStayInside) {
    struct Case {
        const char* line;
        QRect place;  // where the caption's text must lie; empty: labels only
    } cases[] = {
        {"h.png | 883 | 26 | panel | Game              Progress              Action", QRect(16, 1, 851, 24)},
        {"t.png | 140 | 19 | picture | Download", QRect(1, 1, 138, 17)},
        {"b.png | 60 | 20 | button | A caption far too long for it", QRect(1, 1, 58, 18)},
        {"p.png | 340 | 130 | panel | | 14,28,126,24:User name | 14,66,126,24:Password", QRect()},
        {"l.png | 883 | 26 | panel | | 35,0,220,26:Game | 278,0,200,26:Progress | 832,0,40,26:Action",
         QRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QList<PictureSpec> specs;
        QString error;
        ASSERT_TRUE(ParsePictureList(QLatin1String(c.line), specs, error)) << S(error);
        const PictureSpec& spec = specs.at(0);
        const QImage image = DrawPicture(spec);
        ASSERT_EQ(image.size(), QSize(spec.width, spec.height));
        // Counts only nearly opaque, nearly white pixels, so the blended rims of the letters are
        // left out. It also means that the background of these pictures must not be white.
        auto white = [&](int x, int y) {
            const QColor px = image.pixelColor(x, y);
            return px.alpha() > 200 && px.red() > 235 && px.green() > 235 && px.blue() > 235;
        };
        // Starts empty, and uniting an empty QRect with a pixel gives just that pixel, so the
        // bounds need no special first case.
        QRect text;  // the white pixels' bounds
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (white(x, y)) text |= QRect(x, y, 1, 1);
        ASSERT_FALSE(text.isEmpty()) << "no text drawn";
        // Leaves a border one pixel wide: in a picture of 60 x 20 the text must lie within 58 x 18
        // starting at (1, 1).
        EXPECT_TRUE(QRect(1, 1, image.width() - 2, image.height() - 2).contains(text))
            << "text touches the edge: " << text.x() << "," << text.y() << " " << text.width() << "x"
            << text.height();
        if (!c.place.isEmpty()) {
            EXPECT_TRUE(c.place.contains(text));
        }
        for (const PictureLabel& label : spec.labels) {
            QRect inLabel;
            // QRect's bottom() and right() name the last row and column inside it, hence the <= in
            // both loops.
            for (int y = label.rect.top(); y <= label.rect.bottom(); ++y)
                for (int x = label.rect.left(); x <= label.rect.right(); ++x)
                    if (white(x, y)) inLabel |= QRect(x, y, 1, 1);
            EXPECT_FALSE(inLabel.isEmpty()) << S(label.text);
            // Nothing of it spills out of its place.
            QRect around = label.rect.adjusted(-1, -1, 1, 1) & image.rect();
            for (int x = around.left(); x <= around.right(); ++x)
                for (int y : {around.top(), around.bottom()})
                    if (!label.rect.contains(x, y)) {
                        EXPECT_FALSE(white(x, y)) << S(label.text);
                    }
        }
    }
}

// A button that cannot be pressed reads so: grey, its caption there but
// dimmed (no white), unlike the same button that can.
TEST(Pictures, GreyButtonKeepsItsCaptionDimmed) {
    QList<PictureSpec> specs;
    QString error;
    // Both buttons have the same size and caption and differ only in kind, so a difference in the
    // counts comes from the kind.
    ASSERT_TRUE(ParsePictureList(QStringLiteral("g.png | 50 | 26 | button_grey | Back\n"
                                                "b.png | 50 | 26 | button | Back"),
                                 specs, error))
        << S(error);
    ASSERT_EQ(specs.size(), 2);
    // The counts overlap: a pixel of lightness 240 is counted as white and as light.
    struct Look {
        int white = 0, light = 0, coloured = 0;
    };
    auto look = [](const QImage& image) {
        Look l;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                if (px.alpha() < 200) continue;
                if (px.lightness() > 235) ++l.white;
                if (px.lightness() > 130) ++l.light;
                // Saturation runs from 0 to 255, so a slight tint is enough: (100, 100, 120) gives
                // about 42 and counts as coloured.
                if (px.hsvSaturation() > 40) ++l.coloured;
            }
        return l;
    };
    const Look grey = look(DrawPicture(specs[0]));
    const Look active = look(DrawPicture(specs[1]));
    EXPECT_EQ(grey.white, 0);
    EXPECT_EQ(grey.coloured, 0);
    // Together with no white at all, this puts the caption's light pixels between 131 and 235 in
    // lightness: readable but dimmed.
    EXPECT_GT(grey.light, 20) << "the caption is drawn";
    EXPECT_GT(active.white, 20);
}

// The GIF writer against Qt's reader: noise over the whole palette fills
// the code table many times over, so every code width and table reset is
// exercised; each decoded pixel must be the one written.
TEST(Pictures, GifRoundTrip) {
    const int w = 173, h = 121;
    QVector<quint32> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = (quint32(i) << 16) | (quint32(255 - i) << 8) | quint32(i * 7 % 256);
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    QList<QByteArray> frames;
    for (int f = 0; f < 3; ++f) {
        QByteArray px(w * h, '\0');
        for (int i = 0; i < px.size(); ++i) {
            // Runs and noise, index 0 (transparent) included.
            px[i] = static_cast<char>((f == 1 && i % 97 < 60) ? 5 : rng.bounded(256));
        }
        frames << px;
    }
    QByteArray gif = EncodeGif(w, h, frames, palette, 10);
    ASSERT_FALSE(gif.isEmpty());
    // The buffer works on gif itself and does not copy it, so gif must stay alive and unchanged
    // while the reader is in use.
    QBuffer buffer(&gif);
    QImageReader reader(&buffer, "gif");
    ASSERT_EQ(reader.imageCount(), 3);
    for (int f = 0; f < 3; ++f) {
        // The reader builds a frame on top of the ones before it. A transparent pixel in a later
        // frame therefore passes only if the earlier picture was cleared there.
        const QImage img = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(w, h));
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // char may be signed, in which case index 200 would come out as -56 and miss the
                // palette.
                const int index = static_cast<unsigned char>(frames[f][y * w + x]);
                const QRgb got = img.pixel(x, y);
                // A transparent pixel has no colour worth comparing, so only its alpha is checked.
                if (index == 0) {
                    if (qAlpha(got) != 0) ++wrong;
                } else if ((got & 0xffffff) != palette[index] || qAlpha(got) != 255) {
                    ++wrong;
                }
            }
        EXPECT_EQ(wrong, 0) << "frame " << f;
    }
    EXPECT_TRUE(EncodeGif(0, 5, frames, palette, 1).isEmpty());
    // A frame must hold w * h = 20933 indexes; one with 3 is refused with an empty result, as is a
    // width of zero above.
    EXPECT_TRUE(EncodeGif(w, h, {QByteArray(3, '\0')}, palette, 1).isEmpty());
}

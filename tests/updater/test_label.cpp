// The static text's drawing and click features, one row each: flashing text
// and background, the link (its own text or a set address, or a notice
// only), the mail link with its address check, 3-D text, rotation, the full
// font and the character set.
#include <updater/label.h>

#include <tavi/core/shellopen.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The label drawn into a picture.
QImage Render(CLabel& label) {
    // The picture has the label's size, so pixel positions in it are label coordinates. The fill
    // matters because a new QImage holds undefined pixels, which could otherwise count as one of
    // the test colours.
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    label.render(&image);
    return image;
}

// Counts exact matches only: blended pixels at the edge of a glyph are neither pure red nor pure
// black and fall out. QColor built from a pixel value ignores its alpha, so a fully transparent
// pixel compares equal to black.
int CountColour(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += QColor(image.pixel(x, y)) == colour;
    return n;
}

// The box around the pixels of colour.
QRect Extent(const QImage& image, QColor colour) {
    // The box starts as a null rectangle, and uniting a null rectangle with a pixel gives just
    // that pixel. If the colour never occurs the box stays null, which the callers detect with
    // isEmpty().
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == colour) box |= QRect(x, y, 1, 1);
    return box;
}

class LabelFeatures : public ::testing::Test {
protected:
    // Puts a recorder behind ShellOpen before each test, so a click on a link leaves an entry to
    // read instead of opening a browser or mail program. The unique_ptr is moved into ShellOpen,
    // so the raw pointer has to be taken first.
    void SetUp() override {
        auto recorder = std::make_unique<RecordingShellBackend>();
        m_Recorder = recorder.get();
        ShellOpen::GetInstance()->SetBackend(std::move(recorder));
        m_Label.resize(160, 160);
        // Pure red on black lets the pixel counts tell text from background. The word ellipsis is
        // off so that shortening cannot change the drawn text.
        m_Label.SetBkColor(Qt::black).SetTextColor(Qt::red).SetFontSize(20).SetWordEllipsis(false);
        m_Label.SetText(QStringLiteral("WWWWWW"));
    }
    // ShellOpen is shared by the whole process, so the recorder must not stay behind for the next
    // test.
    void TearDown() override { ShellOpen::GetInstance()->SetBackend(nullptr); }

    void Click() { QTest::mouseClick(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }

    // Not owned: the recorder belongs to ShellOpen, and this pointer must not be used once
    // TearDown() has replaced it.
    RecordingShellBackend* m_Recorder = nullptr;
    CLabel m_Label;
};

}  // namespace

// Each row switches on one kind of flashing and draws the label before and after a tick. The row's
// two flags say which part must vanish; the other part must stay, so a tick that hid both would
// fail.
TEST_F(LabelFeatures, Flashing) {
    struct Row {
        const char* name;
        std::function<void(CLabel&)> set;
        bool textFlashes;
        bool backFlashes;
    };
    const Row rows[] = {
        {"text", [](CLabel& l) { l.FlashText(true); }, true, false},
        {"background", [](CLabel& l) { l.FlashBackground(true); }, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CLabel label;
        label.resize(120, 40);
        label.SetBkColor(Qt::black).SetTextColor(Qt::red).SetText(QStringLiteral("WWW"));
        r.set(label);
        // Has to be fatal, as the next lines use the timer through this pointer.
        ASSERT_TRUE(label.FlashTimer());
        EXPECT_TRUE(label.FlashTimer()->isActive());
        EXPECT_EQ(label.FlashTimer()->interval(), 500);
        EXPECT_TRUE(label.IsTextShown());
        EXPECT_TRUE(label.IsBackgroundShown());
        const QImage on = Render(label);
        label.On_FlashTick();  // the timer's tick, without waiting for it
        EXPECT_EQ(label.IsTextShown(), !r.textFlashes);
        EXPECT_EQ(label.IsBackgroundShown(), !r.backFlashes);
        const QImage off = Render(label);
        // Compares in both directions. In the "text" row no red may be left after the tick; in the
        // "background" row, where textFlashes is false, some red must be left.
        EXPECT_EQ(CountColour(off, Qt::red) == 0, r.textFlashes);
        EXPECT_EQ(CountColour(off, Qt::black) == 0, r.backFlashes);
        EXPECT_GT(CountColour(on, Qt::red), 0);
        // The second tick brings back what the first one hid, so a full on and off cycle takes two
        // intervals of 500 ms.
        label.On_FlashTick();
        EXPECT_TRUE(label.IsTextShown());
        EXPECT_TRUE(label.IsBackgroundShown());
        // Switching off both kinds is fine although the row set one. The timer object outlives
        // this and is merely stopped, so FlashTimer() can still be followed.
        label.FlashText(false).FlashBackground(false);
        EXPECT_FALSE(label.FlashTimer()->isActive());
    }
}

// Each row sets up a fresh label, clicks it once and compares two outcomes: the address handed to
// ShellOpen and the clicked signal. In "an address" the text is "Home" but the set address is
// opened, so the set address goes before the text.
TEST_F(LabelFeatures, Links) {
    struct Row {
        const char* name;
        std::function<void(CLabel&)> set;
        const char* opened;  // nullptr: nothing opened
        bool notified;
    };
    const Row rows[] = {
        {"plain text", [](CLabel&) {}, nullptr, false},
        {"its text", [](CLabel& l) { l.SetText(QStringLiteral("http://example.test/a")).SetLink(true); },
         "http://example.test/a", false},
        {"an address",
         [](CLabel& l) { l.SetText(QStringLiteral("Home")).SetHyperLink(QStringLiteral("http://example.test/b")).SetLink(true); },
         "http://example.test/b", false},
        {"notice only", [](CLabel& l) { l.SetText(QStringLiteral("http://example.test/c")).SetLink(true, true); },
         nullptr, true},
        {"refused scheme", [](CLabel& l) { l.SetText(QStringLiteral("javascript:alert(1)")).SetLink(true); },
         nullptr, false},
        {"mail", [](CLabel& l) { l.SetText(QStringLiteral("help@example.test")).SetMailLink(true); },
         "mailto:help@example.test", false},
        {"mail with headers",
         [](CLabel& l) { l.SetText(QStringLiteral("a@example.test?bcc=b@example.test")).SetMailLink(true); }, nullptr,
         false},
        {"link off again",
         [](CLabel& l) { l.SetText(QStringLiteral("http://example.test/d")).SetLink(true).SetLink(false); }, nullptr,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The recorder serves all rows, so entries of the previous row would be counted again
        // without this.
        m_Recorder->m_Entries.clear();
        CLabel label;
        label.resize(200, 30);
        r.set(label);
        // The spy is attached after the row's setup, so it counts just what the click causes.
        QSignalSpy clicks(&label, &CLabel::clicked);
        QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        const auto urls = m_Recorder->Urls();
        if (r.opened) {
            // Fatal, because urls[0] on an empty list would be out of range.
            ASSERT_EQ(urls.size(), 1);
            EXPECT_EQ(urls[0].toString(), QLatin1String(r.opened));
        } else {
            EXPECT_TRUE(urls.isEmpty());
        }
        // The signal belongs to the notice-only form. A link that opens its address must not emit
        // it as well, and neither must a refused one.
        EXPECT_EQ(clicks.count(), r.notified ? 1 : 0);
    }
    m_Label.SetLink(true);
    EXPECT_EQ(m_Label.cursor().shape(), Qt::PointingHandCursor);
    // The label is already a link here, so the new cursor has to take effect at once, without
    // another SetLink().
    m_Label.SetLinkCursor(QCursor(Qt::CrossCursor));
    EXPECT_EQ(m_Label.cursor().shape(), Qt::CrossCursor);
}

TEST_F(LabelFeatures, MailAddressCheck) {
    const struct {
        const char* text;
        bool ok;
    } rows[] = {{"help@example.test", true}, {" help@example.test ", true},  {"help", false},
                {"a b@example.test", false}, {"a@example.test\r\nCc: x", false}, {"a@b@example.test", false},
                {"", false}};
    // An empty result means refused. Spaces around the address are tolerated, while an inner
    // space, a line break, a missing "@" or a second "@" is not. Only emptiness is compared, not
    // the returned text.
    for (const auto& r : rows) EXPECT_EQ(!CLabel::CheckedMailAddress(QLatin1String(r.text)).isEmpty(), r.ok) << r.text;
}

TEST_F(LabelFeatures, TextDrawing) {
    struct Row {
        const char* name;
        std::function<void(CLabel&)> set;
        std::function<void(const QImage&)> check;
    };
    const Row rows[] = {
        {"3-D raised", [](CLabel& l) { l.SetText3DHiliteColor(Qt::green).SetFont3D(true, CLabel::Raised); },
         [](const QImage& img) {
             const QRect hi = Extent(img, Qt::green);
             const QRect text = Extent(img, Qt::red);
             ASSERT_FALSE(hi.isEmpty());
             // Plus one makes this "not below": with the text's top at 60, the highlight may start
             // at 60 or higher up. The same holds for the left edge on the next line.
             EXPECT_LT(hi.top(), text.top() + 1);
             EXPECT_LT(hi.left(), text.left() + 1);
         }},
        {"3-D sunken", [](CLabel& l) { l.SetText3DHiliteColor(Qt::green).SetFont3D(true, CLabel::Sunken); },
         [](const QImage& img) {
             const QRect hi = Extent(img, Qt::green);
             const QRect text = Extent(img, Qt::red);
             ASSERT_FALSE(hi.isEmpty());
             // The mirror of the raised case: the highlight must reach at least as far down as the
             // text.
             EXPECT_GT(hi.bottom(), text.bottom() - 1);
         }},
        {"flat", [](CLabel&) {}, [](const QImage& img) { EXPECT_EQ(CountColour(img, Qt::green), 0); }},
        {"level", [](CLabel& l) { l.SetRotationAngle(0); },
         [](const QImage& img) {
             const QRect text = Extent(img, Qt::red);
             // The counterpart of the next row: unrotated, the six letters are wider than high, so
             // the swap at 90 degrees really comes from the rotation.
             EXPECT_GT(text.width(), text.height());
         }},
        {"rotated 90", [](CLabel& l) { l.SetRotationAngle(90); },
         [](const QImage& img) {
             const QRect text = Extent(img, Qt::red);
             ASSERT_FALSE(text.isEmpty());
             EXPECT_GT(text.height(), text.width());
             // Centred.
             EXPECT_NEAR(text.center().y(), 80, 6);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CLabel label;
        label.resize(160, 160);
        label.SetBkColor(Qt::black).SetTextColor(Qt::red).SetFontSize(20).SetWordEllipsis(false);
        label.setAlignment(Qt::AlignCenter);
        label.SetText(QStringLiteral("WWWWWW"));
        // Runs after the common setup, so a row can override any of it. A failed ASSERT inside a
        // check leaves that lambda only, and the loop goes on with the next row.
        r.set(label);
        r.check(Render(label));
    }
    // Angles are brought into one turn: 450 - 360 = 90.
    m_Label.SetRotationAngle(450);
    EXPECT_EQ(m_Label.RotationAngle(), 90);
}

TEST_F(LabelFeatures, FontDescriptionAndCharacterSet) {
    QFont f(QStringLiteral("Arial"), 13);
    f.setItalic(true);
    f.setUnderline(true);
    m_Label.SetFontInfo(f);
    EXPECT_EQ(m_Label.font().pointSize(), 13);
    EXPECT_TRUE(m_Label.font().italic());
    EXPECT_TRUE(m_Label.font().underline());
    EXPECT_EQ(m_Label.CharSet(), 1);
    // Changes the family and the character set together; the size of 13 set through SetFontInfo()
    // must survive.
    m_Label.SetFontName(QStringLiteral("Courier"), 134);
    EXPECT_EQ(m_Label.CharSet(), 134);
    EXPECT_TRUE(m_Label.font().families().contains(QStringLiteral("Courier")));
    EXPECT_EQ(m_Label.font().pointSize(), 13) << "the rest of the font stays";
}

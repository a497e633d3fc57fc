// The PIN dialog as the user drives it: accepted texts, the messages for
// signs and blanks (the dialog stays open), Escape and Cancel, the escaped
// device name, the Android background and dragging; its pictures as a
// person sees them: the name band plain, the prompt to type the PIN there,
// also on the message box's PIN style; each prompt opening ready for the
// PIN, typed through the window system to whatever holds the focus.
#include "phoneuitest.h"

#include "drawpicture.h"
#include "picturelist.h"
#include "qt_typing.h"

#include <tavi/core/pathutil.h>
#include <tavi/phone/pincodedlg.h>
#include <tavi/ui/msgboxrequest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>

using phoneuitest::Box;
using phoneuitest::BoxShows;
using phoneuitest::S;
using phoneuitest::WaitUntil;

namespace {

using PinDialog = phoneuitest::PhoneUiFixture;

// Runs the dialog with text typed and act done once it shows; the result.
int RunPrompt(PinCodeDlg& dlg, const QString& text, const std::function<void(PinCodeDlg&)>& act) {
    qttest::WhenVisible(&dlg, [&dlg, text, act] {
        dlg.PinField()->setText(text);
        act(dlg);
    });
    return dlg.exec();
}

// Runs the prompt as the phone page does, with act done once it is the
// active window (when a person sees it); the result. A prompt act leaves
// open is cancelled, as the failure it is.
int RunActive(PinCodeDlg& dlg, const std::function<void(PinCodeDlg&)>& act) {
    qttest::WhenVisible(&dlg, [&dlg, act] {
        EXPECT_TRUE(WaitUntil([&] { return dlg.isActiveWindow(); })) << "the prompt never became active";
        act(dlg);
        if (!dlg.isVisible()) return;
        ADD_FAILURE() << "the prompt is still open";
        dlg.CancelPrompt();
    });
    return dlg.ExecModalTo(nullptr);
}

// The picture named name in the picture list at path.
PictureSpec ListedPicture(const char* path, const QString& name) {
    QFile list(QString::fromUtf8(path));
    QList<PictureSpec> specs;
    QString error;
    if (list.open(QIODevice::ReadOnly | QIODevice::Text))
        ParsePictureList(QString::fromUtf8(list.readAll()), specs, error);
    for (const PictureSpec& spec : specs)
        if (spec.name == name) return spec;
    ADD_FAILURE() << S(name) << " is not in " << path << " " << S(error);
    return {};
}

bool SamePixels(const QImage& a, const QImage& b, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

}  // namespace

TEST_F(PinDialog, AcceptedTexts) {
    struct Case {
        const char* text;
        unsigned int pin;
    } cases[] = {{"12", 12}, {"0042", 42}, {"9999", 9999}, {"0", 0}};
    PinCodeDlg dlg;
    for (const Case& c : cases) {
        const int r = RunPrompt(dlg, QString::fromLatin1(c.text), [](PinCodeDlg& d) { d.OKButton()->click(); });
        EXPECT_EQ(PinCodeDlg::kResultOK, r) << c.text;
        EXPECT_EQ(c.pin, dlg.GetPinCode()) << c.text;
        EXPECT_FALSE(dlg.isVisible());
        // The field keeps the text for the next prompt.
        EXPECT_EQ(S(dlg.PinField()->text()), c.text);
    }
}

TEST_F(PinDialog, RefusedTextsShowTheirMessageAndStayOpen) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"+123", "Pin code cannot contain \"+\" or \"-\""},
        {"-1", "Pin code cannot contain \"+\" or \"-\""},
        {"", "Please enter pin code"},
        {"   ", "Please enter pin code"},
        {"1a", "Pin code only accept 4 digits (0~9)"},
    };
    PinCodeDlg dlg;
    for (const Case& c : cases) {
        QString shown;
        int style = 0;
        bool openAfter = false;
        const int r = RunPrompt(dlg, QString::fromLatin1(c.text), [&](PinCodeDlg& d) {
            qttest::When(&d, [] { return BoxShows(); }, [&] {
                shown = Box()->TextLabel()->text();
                style = Box()->CurrentStyle();
                Box()->On_OKClicked();
                openAfter = d.isVisible();
                d.CancelButton()->click();
            });
            d.OKButton()->click();
        });
        EXPECT_EQ(S(shown), c.message) << c.text;
        EXPECT_EQ(0x20001, style & 0x20001) << c.text;
        EXPECT_TRUE(openAfter) << c.text;
        EXPECT_EQ(PinCodeDlg::kResultCancel, r) << c.text;
    }
    EXPECT_EQ(0u, dlg.GetPinCode());
}

TEST_F(PinDialog, EscapeGivesZeroCancelMinusTwo) {
    PinCodeDlg dlg;
    EXPECT_EQ(0, RunPrompt(dlg, QStringLiteral("12"), [](PinCodeDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }));
    EXPECT_EQ(PinCodeDlg::kResultCancel, RunPrompt(dlg, QStringLiteral("12"), [](PinCodeDlg& d) { d.CancelPrompt(); }));
    EXPECT_FALSE(dlg.isVisible());
}

// Every prompt opens ready for the PIN, and takes the focus back from its
// own message box so: the focus in the field with the text kept from last
// time selected, so typing replaces it and Return sends what was typed
// (never through a button a click left focused; Return is OK's wherever
// the focus is). Return alone sends the kept PIN; Escape and Cancel leave
// it.
TEST_F(PinDialog, EveryPromptOpensReadyForThePin) {
    using Act = std::function<void(PinCodeDlg&)>;
    // Typed, then Return.
    const auto enter = [](const char* keys) -> Act {
        return [keys](PinCodeDlg&) {
            EXPECT_TRUE(qttest::TypeOnFocus(QString::fromLatin1(keys)) &&
                        qttest::PressOnFocus(Qt::Key_Return))
                << "no window has the focus";
        };
    };
    const Act escape = [](PinCodeDlg&) { EXPECT_TRUE(qttest::PressOnFocus(Qt::Key_Escape)); };
    const Act clickCancel = [](PinCodeDlg& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); };
    // 1234 typed and OK clicked, as when the phone refused it and asks again.
    const Act sent1234 = [](PinCodeDlg& d) {
        EXPECT_TRUE(qttest::TypeOnFocus(QStringLiteral("1234")));
        QTest::mouseClick(d.OKButton(), Qt::LeftButton);
    };
    // Every message the prompt shows is answered with its OK.
    phoneuitest::EveryShowing answerBox(Box(), [] { QTest::mouseClick(Box()->m_pOK, Qt::LeftButton); });
    const Act afterItsMessage = [&](PinCodeDlg& d) {
        const int shown = answerBox.count;
        enter("+12")(d);
        EXPECT_EQ(shown + 1, answerBox.count) << "no message";
        enter("4321")(d);
    };
    // Return is OK's wherever the focus is, on Cancel too.
    const Act tabToCancel = [enter](PinCodeDlg& d) {
        EXPECT_TRUE(qttest::PressOnFocus(Qt::Key_Tab) && qttest::PressOnFocus(Qt::Key_Tab));
        EXPECT_EQ(QApplication::focusWidget(), d.CancelButton());
        enter("")(d);
    };
    const int ok = PinCodeDlg::kResultOK;
    const int cancel = PinCodeDlg::kResultCancel;
    struct Case {
        const char* what;
        Act last;  // the last prompt's answer
        int lastResult;
        Act act;
        int result;
        const char* text;  // the field's afterwards
    } cases[] = {
        {"a click on Cancel last time", clickCancel, cancel, enter("1234"), ok, "1234"},
        {"a PIN kept", sent1234, ok, enter("5678"), ok, "5678"},
        {"after its message", enter("1234"), ok, afterItsMessage, ok, "4321"},
        {"Return on Cancel", enter("1234"), ok, tabToCancel, ok, "1234"},
        {"Return alone", sent1234, ok, enter(""), ok, "1234"},
        {"Escape", sent1234, ok, escape, 0, "1234"},
        {"Cancel", sent1234, ok, clickCancel, cancel, "1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PinCodeDlg dlg;
        ASSERT_EQ(c.lastResult, RunActive(dlg, c.last));
        EXPECT_EQ(c.result, RunActive(dlg, c.act));
        EXPECT_EQ(S(dlg.PinField()->text()), c.text);
        if (c.result == ok) {
            EXPECT_EQ(QString::fromLatin1(c.text).toUInt(), dlg.GetPinCode());
        }
    }
}

TEST_F(PinDialog, NameIsEscapedAndKindPicksTheBackground) {
    PinCodeDlg dlg;
    dlg.SetDeviceName(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(S(dlg.NameLabel()->text()), "<font color=\"#FFFFFF\">[<a>&lt;b&gt;x&lt;/b&gt;</a>]</font>");
    const QSize size = dlg.size();
    dlg.SetDeviceKind(DEV_TYPE_ANDROID);
    EXPECT_EQ(S(dlg.BackgroundPicture()), "insert pincode_and.png");
    EXPECT_EQ(size, dlg.size());
    dlg.SetDeviceKind(DEV_TYPE_IOS);
    EXPECT_EQ(S(dlg.BackgroundPicture()), "insert pincode.png");
    EXPECT_EQ(4, dlg.PinField()->maxLength());
    EXPECT_EQ(QSize(520, 385), dlg.size());
}

TEST_F(PinDialog, OnlyALeftButtonDragMovesIt) {
    PinCodeDlg dlg;
    dlg.move(100, 100);
    dlg.show();
    const QPoint start = dlg.pos();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(local), QPointF(dlg.mapToGlobal(local)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &e);
    };
    // Right button: press and move, nothing moves.
    send(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    QMouseEvent rmove(QEvent::MouseMove, QPointF(60, 70), QPointF(start + QPoint(60, 70) + QPoint(50, 50)),
                      Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &rmove);
    send(QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(start, dlg.pos());
    // Left button: the pressed point follows the cursor.
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent lmove(QEvent::MouseMove, QPointF(10, 10), QPointF(start + QPoint(10, 10) + QPoint(40, 30)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &lmove);
    EXPECT_EQ(start + QPoint(40, 30), dlg.pos());
    dlg.hide();
}

// Shown for either kind of phone with no name yet, the name label's band
// holds nothing but the bare background (no caption, no label drawn into
// it), and the prompt to type the PIN is there for a person to read,
// clear of every widget of the dialog.
TEST_F(PinDialog, PicturesKeepTheNameBandPlainAndSayWhatToDo) {
    struct Case {
        int kind;
        const char* list;
        const char* picture;
    } cases[] = {{DEV_TYPE_IOS, TAVI_UI_PICTURE_LIST, "insert pincode.png"},
                 {DEV_TYPE_ANDROID, TAVI_PHONEUI_PICTURE_LIST, "insert pincode_and.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const PictureSpec spec = ListedPicture(c.list, QString::fromLatin1(c.picture));
        ASSERT_FALSE(spec.labels.isEmpty()) << "no prompt on the picture";
        PictureSpec bareSpec = spec;
        bareSpec.caption.clear();
        bareSpec.labels.clear();
        const QImage bare = DrawPicture(bareSpec).convertToFormat(QImage::Format_ARGB32);

        PinCodeDlg dlg;
        dlg.SetDeviceKind(c.kind);
        ASSERT_EQ(S(dlg.BackgroundPicture()), c.picture);
        ASSERT_TRUE(dlg.NameLabel()->text().isEmpty());
        const QImage shot = Shot(dlg);
        ASSERT_EQ(shot.size(), bare.size());
        const QRect band = dlg.NameLabel()->geometry();
        EXPECT_EQ(band, QRect(49, 15, 400, 40));
        EXPECT_TRUE(SamePixels(shot, bare, band)) << "something is drawn into the name's band";
        for (const PictureLabel& prompt : spec.labels) {
            SCOPED_TRACE(S(prompt.text));
            EXPECT_TRUE(prompt.text.startsWith(QLatin1String("Type the PIN")));
            EXPECT_FALSE(SamePixels(shot, bare, prompt.rect)) << "the prompt is not seen";
            for (QWidget* child : dlg.findChildren<QWidget*>()) {
                if (child == dlg.Background() || child->isHidden()) continue;
                EXPECT_FALSE(child->geometry().intersects(prompt.rect)) << S(child->metaObject()->className());
            }
        }
    }
}

// The message box's PIN style shows the same picture: its text and
// buttons leave the prompt as drawn.
TEST_F(PinDialog, PromptSuitsTheMessageBoxPinStyle) {
    const PictureSpec spec = ListedPicture(TAVI_UI_PICTURE_LIST, QStringLiteral("insert pincode.png"));
    ASSERT_FALSE(spec.labels.isEmpty());
    const QImage picture = QImage(GetGameImagePath(spec.name)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(picture.isNull());
    const QString text = QStringLiteral("A message long enough to take several lines of the box's text "
                                        "area, from its first line to its last, to see where it lies.");
    ASSERT_EQ(MBR_EXIT, Box()->ShowMsg(tavi::ui::MsgBoxRequest(text, MBS_PINCODE | MBS_OK).Modeless()));
    ASSERT_TRUE(BoxShows());
    EXPECT_EQ(Box()->size(), picture.size());
    const QImage shot = Shot(*Box());
    for (const PictureLabel& prompt : spec.labels) {
        SCOPED_TRACE(S(prompt.text));
        EXPECT_TRUE(SamePixels(shot, picture, prompt.rect)) << "the box draws over the prompt";
        EXPECT_FALSE(Box()->TextLabel()->geometry().intersects(prompt.rect));
    }
    Box()->hide();
}

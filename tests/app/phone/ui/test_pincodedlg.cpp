// The PIN dialog as the user drives it: accepted texts, the messages for
// signs and blanks (the dialog stays open), Escape and Cancel, the escaped
// device name, the Android background and dragging.
#include "phoneuitest.h"

#include <tavi/phone/pincodedlg.h>

#include <QLineEdit>
#include <QMouseEvent>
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

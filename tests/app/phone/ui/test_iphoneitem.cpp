// The device row: what it shows for each status, which single button it
// offers, the event it sends and the records it hides.
#include "phoneuitest.h"
#include "shown_text.h"

#include <tavi/phone/iphoneitem.h>

#include <QSignalSpy>

using phoneuitest::S;
using phoneuitest::WaitUntil;

namespace {

// Checks one device row apart from the page: this helper makes the records, SetData puts them into
// a row, and the tests read back its labels, icon and buttons. The row derives its look from the
// record's status and player together, and hides itself when the name or address is blank. Button
// clicks leave the row as OnItemEvent, carrying an action number and the row's index. The parent
// widgets are not shown, so the tests ask isHidden; isVisible would be false whatever the row
// decided.
DeviceRecord Record(const QString& name, const QString& address, int status, int player = PLAYER_NONE) {
    DeviceRecord r;
    r.name = name;
    r.address = address;
    r.port = 5000;
    r.status = status;
    r.player = player;
    r.dev_type = DEV_TYPE_IOS;
    return r;
}

// None stands for no button as well as for several at once, so either one fails a case that
// expects a certain button.
enum Button { None, Connect, Disconnect, Cancel };

Button Offered(const iPhoneItem& row) {
    // Each bool counts as 0 or 1: Connect and Cancel shown together give 2, which is reported as
    // None.
    const int shown = !row.ConnectButton()->isHidden() + !row.DisconnectButton()->isHidden() +
                      !row.CancelButton()->isHidden();
    if (shown != 1) return None;
    if (!row.ConnectButton()->isHidden()) return Connect;
    if (!row.DisconnectButton()->isHidden()) return Disconnect;
    return Cancel;
}

}  // namespace

// The recovering case has player 1 and still expects Connect and the plain icon, so the player's
// picture must depend on the status too.
TEST(DeviceRow, ShowsTheRecordByStatus) {
    struct Case {
        const char* what;
        DeviceRecord record;
        bool shown;
        Button button;
        const char* icon;
        bool white;
    } cases[] = {
        {"idle", Record("Phone A", "127.0.0.2", ICS_DISCONNECTED), true, Connect, "icon_iphone.png", false},
        {"connecting", Record("Phone A", "127.0.0.2", ICS_CONNECTING), true, Cancel, "icon_iphone.png", false},
        {"player 1", Record("Phone A", "127.0.0.2", ICS_CONNECTED, PLAYER_1P), true, Disconnect, "GAME_BTN_1P.png",
         true},
        {"controller as player 2", Record("Joystick1", "Joystick1", ICS_JOYSTICK_CONNECTED, PLAYER_2P), true,
         Disconnect, "GAME_BTN_2P.png", true},
        {"recovering", Record("Phone A", "127.0.0.2", ICS_RECOVERING, PLAYER_1P), true, Connect, "icon_iphone.png",
         false},
        {"blank name", Record("   ", "127.0.0.2", ICS_DISCONNECTED), false, Connect, "icon_iphone.png", false},
        {"blank address", Record("Phone A", " ", ICS_DISCONNECTED), false, Connect, "icon_iphone.png", false},
    };
    QWidget parent;
    for (const Case& c : cases) {
        // A new row for each case, so that no text or style of the case before can satisfy the
        // checks.
        iPhoneItem row(&parent, 3);
        EXPECT_TRUE(row.isHidden()) << c.what;
        row.SetData(c.record);
        EXPECT_EQ(!row.isHidden(), c.shown) << c.what;
        // The button, icon and white values of the blank cases are fillers; they are not compared.
        if (!c.shown) continue;
        EXPECT_EQ(Offered(row), c.button) << c.what;
        EXPECT_EQ(S(row.IconPicture()), c.icon) << c.what;
        EXPECT_EQ(row.NameLabel()->styleSheet().contains(QStringLiteral("background: white")), c.white) << c.what;
        EXPECT_EQ(row.AddressLabel()->styleSheet(), row.NameLabel()->styleSheet()) << c.what;
        EXPECT_EQ(row.NameLabel()->text(), c.record.name) << c.what;
        EXPECT_TRUE(row.NameLabel()->toolTip().isEmpty()) << c.what << ": a name that fits needs no tooltip";
        EXPECT_TRUE(row.LoadingLabel()->isHidden()) << c.what;
    }
}

// A name or an address too long for its label is cut with an ellipsis and
// given whole as the label's tooltip, shown as text (a phone's name with
// markup shows its markup, no link and no picture); what shows fits the
// label in every look.
TEST(DeviceRow, LongTextsFitTheirLabels) {
    struct Case {
        const char* name;
        const char* address;
        int status;
    } cases[] = {
        {"Manual connect device", "255.255.255.255", ICS_DISCONNECTED},
        {"Manual connect device", "255.255.255.255", ICS_CONNECTED},
        {"A phone whose owner gave it a very long name indeed", "127.0.0.1", ICS_CONNECTING},
        {"<a href=\"http://x/\">Tap to re-pair</a> <b>now</b> <img src=\"x.png\"> &amp; &lt;i&gt;", "127.0.0.1",
         ICS_DISCONNECTED},
    };
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iPhoneItem row(&parent, 0);
        row.SetData(Record(c.name, c.address, c.status, PLAYER_1P));
        for (QLabel* label : {row.NameLabel(), row.AddressLabel()}) {
            const QString whole = label == row.NameLabel() ? c.name : c.address;
            // The size hint is the width the shown text needs in the current font, so this holds
            // for cut and uncut texts alike.
            EXPECT_LE(label->sizeHint().width(), label->width()) << S(label->text());
            // Whether the shorter texts get cut depends on the font, so the ellipsis and tooltip
            // are checked only where a cut took place.
            if (label->text() != whole) {
                EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << S(label->text());
                const qttest::ShownText tip = qttest::AsShown(label->toolTip());
                // Compares the tooltip as a reader would see it: tags left unescaped would vanish
                // from the plain text and the comparison would fail.
                EXPECT_EQ(S(tip.plain), S(whole));
                EXPECT_TRUE(tip.links.isEmpty());
            }
        }
        // Makes sure the cutting is exercised at all; the two longest names must not fit.
        if (QString(c.name).size() > 40) {
            EXPECT_NE(S(row.NameLabel()->text()), c.name) << "cut";
        }
        EXPECT_EQ(S(row.GetData().name), c.name) << "the record keeps the whole name";
    }
}

TEST(DeviceRow, ButtonsSendTheRowIndex) {
    QWidget parent;
    iPhoneItem row(&parent, 5);
    QSignalSpy events(&row, &iPhoneItem::OnItemEvent);
    row.SetData(Record("Phone A", "127.0.0.2", ICS_CONNECTING));
    row.CancelButton()->click();
    row.SetData(Record("Phone A", "127.0.0.2", ICS_DISCONNECTED));
    row.ConnectButton()->click();
    row.SetData(Record("Phone A", "127.0.0.2", ICS_CONNECTED, PLAYER_1P));
    row.DisconnectButton()->click();
    // The three clicks are awaited together and checked in click order: Cancel on row 5 gives 3
    // and 5, Connect 1 and 5, Disconnect 2 and 5.
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(QList<QVariant>({3, 5}), events[0]);
    EXPECT_EQ(QList<QVariant>({1, 5}), events[1]);
    EXPECT_EQ(QList<QVariant>({2, 5}), events[2]);
}

TEST(DeviceRow, NullPointerLeavesAResetRecord) {
    QWidget parent;
    iPhoneItem row(&parent, 0);
    row.SetData(Record("Phone A", "127.0.0.2", ICS_DISCONNECTED));
    ASSERT_FALSE(row.isHidden());
    const DeviceRecord other = Record("Phone B", "127.0.0.3", ICS_DISCONNECTED);
    // The pointer form stores the record without redrawing, so the data says Phone B while the
    // label still says Phone A.
    row.SetData(&other);
    EXPECT_EQ(S(row.GetData().name), "Phone B");
    EXPECT_EQ(S(row.NameLabel()->text()), "Phone A") << "the pointer form does not refresh";
    row.SetData(static_cast<const DeviceRecord*>(nullptr));
    EXPECT_TRUE(row.GetData().IsNull());
    // Only this redraw lets the row see its reset record, whose missing name and address hide it.
    row.Refresh();
    EXPECT_TRUE(row.isHidden());
}

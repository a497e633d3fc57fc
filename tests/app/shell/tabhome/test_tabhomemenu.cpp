// The menu bar: the codes its buttons send, the page flips, the modes, the
// arrows and the tooltip rule, on the real widgets.
#include "tabhometest.h"

#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/aititlefunction.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>

#include <gtest/gtest.h>

#include <map>

namespace {

using tabhometest::S;

// Where each button starts: the first page at y 10, the second at y 910.
struct Place {
    // The number the button sends through ClickEvent, and the key that Button() looks it up by.
    int code;
    int x;
    int y;
    bool paged;
};
// Codes 3 and 6 share the spot (644, 10), so only one of them may show at a time. Codes 6 and 2
// are not paged: a page flip leaves them where they are.
const Place kPlaces[] = {
    {8, 51, 10, true},   {9, 249, 10, true},  {10, 447, 10, true}, {3, 644, 10, true}, {6, 644, 10, false},
    {7, 51, 910, true},  {4, 249, 910, true}, {1, 447, 910, true}, {5, 644, 910, true}, {2, 56, 10, false},
};

TEST(TabHomeMenu, BuildsTenButtonsInTwoPages) {
    TabHomeMenu menu;
    menu.show();
    EXPECT_EQ(menu.size(), QSize(883, 161)) << "the background picture's size";
    for (const Place& p : kPlaces) {
        aiTitleFunction* b = menu.Button(p.code);
        ASSERT_NE(b, nullptr) << p.code;
        EXPECT_EQ(b->pos(), QPoint(p.x, p.y)) << p.code;
        EXPECT_EQ(b->size(), QSize(180, 145)) << p.code;
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << p.code;
    }
    // isVisibleTo(&menu) asks about the button's own hidden state relative to the menu, so the
    // answer does not depend on the menu's window being on screen.
    EXPECT_FALSE(menu.Button(6)->isVisibleTo(&menu)) << "New add hidden at creation";
    EXPECT_FALSE(menu.Button(2)->isVisibleTo(&menu)) << "My favourite never shown";
    EXPECT_FALSE(menu.LeftArrow()->isVisibleTo(&menu));
    EXPECT_FALSE(menu.RightArrow()->isVisibleTo(&menu));
    EXPECT_EQ(menu.LeftArrow()->geometry(), QRect(25, 62, 14, 48));
    EXPECT_EQ(menu.RightArrow()->geometry(), QRect(835, 57, 14, 48));
    // The codes run from 1 to 10; 0 and 11 are the nearest values outside and must give null, not
    // a neighbouring button.
    EXPECT_EQ(menu.Button(0), nullptr);
    EXPECT_EQ(menu.Button(11), nullptr);
    // With no translator installed the caption is the translation key itself.
    EXPECT_EQ(S(menu.Button(8)->Caption()->text()), "Tavi games title");
}

TEST(TabHomeMenu, EveryButtonSendsItsCode) {
    TabHomeMenu menu;
    menu.show();
    QSignalSpy spy(&menu, &TabHomeMenu::ClickEvent);
    // First page, then the second, then New add in New games' place.
    for (int code : {8, 9, 10, 3}) menu.Button(code)->click();
    menu.ShowSecondPage();
    for (int code : {7, 4, 1, 5}) menu.Button(code)->click();
    // Mode 2 goes back to the first page and shows button 6 where button 3 was.
    menu.SetMenuMode(2);
    menu.Button(6)->click();
    menu.SelectNewAdd();
    menu.On_MyFavory_Clicked();
    // The first 6 comes from the click, the second from SelectNewAdd(); the closing 2 comes from
    // calling the slot directly, as that button is never shown.
    const std::vector<int> expected{8, 9, 10, 3, 7, 4, 1, 5, 6, 6, 2};
    // Has to be an ASSERT: the loop below reads spy.at(i) for each expected entry, which would run
    // past the end if signals were lacking.
    ASSERT_EQ(spy.size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(spy.at(i).at(0).toInt(), expected[i]) << i;
}

TEST(TabHomeMenu, PageFlipsMoveThePagedButtonsOnce) {
    TabHomeMenu menu;
    menu.show();
    // A snapshot of all ten positions by code, so that one comparison shows whether anything
    // moved.
    auto positions = [&] {
        std::map<int, QPoint> m;
        for (const Place& p : kPlaces) m[p.code] = menu.Button(p.code)->pos();
        return m;
    };
    const auto first = positions();
    menu.On_Left_Clicked();
    EXPECT_EQ(positions(), first) << "left on the first page changes nothing";

    menu.On_Right_Clicked();
    const auto second = positions();
    // Paged buttons move up by 900: code 7 goes from 910 to 10 and into view, code 8 from 10 to
    // -890 and out of it. Codes 6 and 2 stay at y 10.
    for (const Place& p : kPlaces)
        EXPECT_EQ(second.at(p.code), QPoint(p.x, p.paged ? p.y - 900 : p.y)) << p.code;
    EXPECT_TRUE(menu.IsSecondPage());
    EXPECT_TRUE(menu.LeftArrow()->isVisibleTo(&menu));
    EXPECT_TRUE(menu.LeftArrow()->isEnabled());
    EXPECT_FALSE(menu.RightArrow()->isVisibleTo(&menu));
    EXPECT_FALSE(menu.RightArrow()->isEnabled());

    // Both ways of reaching the second page must notice that it is already in view; a second shift
    // would put code 8 at -1790 and code 7 at -890, leaving the menu blank.
    menu.On_Right_Clicked();
    menu.ShowSecondPage();
    EXPECT_EQ(positions(), second) << "repeated flips change nothing";

    menu.On_Left_Clicked();
    EXPECT_EQ(positions(), first);
    EXPECT_FALSE(menu.LeftArrow()->isVisibleTo(&menu));
    EXPECT_TRUE(menu.RightArrow()->isVisibleTo(&menu));
    EXPECT_TRUE(menu.RightArrow()->isEnabled());
    menu.On_Left_Clicked();
    EXPECT_EQ(positions(), first);
}

TEST(TabHomeMenu, MenuModes) {
    TabHomeMenu menu;
    menu.show();
    // Starts on the second page so that mode 2 has a flip to undo; code 7 is then back at y 910.
    menu.ShowSecondPage();
    menu.SetMenuMode(2);
    EXPECT_FALSE(menu.IsSecondPage()) << "mode 2 first returns to the first page";
    EXPECT_EQ(menu.Button(7)->y(), 910);
    EXPECT_TRUE(menu.Button(6)->isVisibleTo(&menu));
    EXPECT_FALSE(menu.Button(3)->isVisibleTo(&menu));
    EXPECT_EQ(menu.Button(6)->pos(), QPoint(644, 10)) << "New add in New games' place";

    // Tried while mode 2 is in force, so treating an unknown number as mode 1 would show up as
    // button 6 disappearing.
    menu.SetMenuMode(7);
    EXPECT_TRUE(menu.Button(6)->isVisibleTo(&menu)) << "an unknown mode does nothing";
    menu.SetMenuMode(1);
    EXPECT_FALSE(menu.Button(6)->isVisibleTo(&menu));
    EXPECT_TRUE(menu.Button(3)->isVisibleTo(&menu));
    EXPECT_FALSE(menu.Button(2)->isVisibleTo(&menu));
}

TEST(TabHomeMenu, ArrowsFollowThePageInView) {
    struct Case {
        bool second;
        // The argument given to SetArrows(): it decides whether the arrows are enabled, not which
        // one is visible.
        bool on;
        bool left;   // visible
        bool right;  // visible
    };
    const Case cases[] = {
        {false, true, false, true},
        {true, true, true, false},
        {false, false, false, true},
        {true, false, true, false},
    };
    for (const Case& c : cases) {
        // A new menu for each case, since the page and the arrow states would otherwise carry over
        // from the case before.
        TabHomeMenu menu;
        menu.show();
        if (c.second) menu.ShowSecondPage();
        menu.SetArrows(c.on);
        EXPECT_EQ(menu.LeftArrow()->isVisibleTo(&menu), c.left) << c.second << c.on;
        EXPECT_EQ(menu.RightArrow()->isVisibleTo(&menu), c.right) << c.second << c.on;
        // Both arrows take the enabled state, the hidden one included, unlike after a page flip,
        // where the arrow that goes away is also disabled.
        EXPECT_EQ(menu.LeftArrow()->isEnabled(), c.on);
        EXPECT_EQ(menu.RightArrow()->isEnabled(), c.on) << "with on false the shown arrow stays disabled";
        menu.HideArrows();
        EXPECT_FALSE(menu.LeftArrow()->isVisibleTo(&menu));
        EXPECT_FALSE(menu.RightArrow()->isVisibleTo(&menu));
        EXPECT_FALSE(menu.LeftArrow()->isEnabled());
        EXPECT_FALSE(menu.RightArrow()->isEnabled());
    }
}

// Translates two tooltip keys: one into a text, one into blanks.
class TooltipTranslator : public QTranslator {
public:
    // A null string means "not translated": Qt then tries the next translator and in the end
    // returns the source key.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QLatin1String(context) != QLatin1String("TabHomeMenu")) return QString();
        if (QLatin1String(source) == QLatin1String("Tavi games title ToolTip")) return QStringLiteral("Play now");
        // Blanks are a found translation, not a missing one, so this reaches the menu as three
        // spaces and tests that such a text gives no tooltip.
        if (QLatin1String(source) == QLatin1String("Web games title ToolTip")) return QStringLiteral("   ");
        return QString();
    }
    // A QTranslator without a loaded file counts as empty, and installTranslator() then reports
    // failure; this one answers from code.
    bool isEmpty() const override { return false; }
};

TEST(TabHomeMenu, TooltipOnlyForARealTranslation) {
    TooltipTranslator translator;
    QCoreApplication::installTranslator(&translator);
    TabHomeMenu menu;
    // The translator is needed only while the constructor runs; the tooltip checked below must
    // have been stored by then.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(S(menu.Button(8)->toolTip()), "Play now");
    EXPECT_TRUE(menu.Button(9)->toolTip().isEmpty()) << "a blank translation";
    // For these codes the lookup returns the key itself, which must not appear as a tooltip.
    for (int code : {1, 3, 4, 5, 6, 7, 10})
        EXPECT_TRUE(menu.Button(code)->toolTip().isEmpty()) << "no translation: " << code;
    EXPECT_TRUE(menu.Button(2)->toolTip().isEmpty());
}

}  // namespace

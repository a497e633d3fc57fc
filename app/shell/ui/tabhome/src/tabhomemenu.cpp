/*
 * Lays out the home page's strip of picture buttons and turns each click into a ClickEvent with
 * the button's menu code. One table drives it: the constructor makes a button for each row and
 * files it under code - 1, and MovePaged walks the same rows to shift them. No variable says which
 * of the two button pages is in view; it is read from the y of the Tools or Category button. The
 * thresholds in the flip slots, IsSecondPage and SetArrows therefore depend on the table's
 * coordinates and must change with them.
 */
#include <tavi/shell/tabhomemenu.h>

#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/aititlefunction.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace {

// One button of the strip. The code less 1 is its index in m_Buttons, so codes must be distinct
// and within that array.
struct MenuButtonRow {
    int code;
    void (TabHomeMenu::*slot)();
    const char* normal;
    const char* hover;
    const char* pressed;
    int x;
    int y;
    const char* caption;
    const char* tooltip;  // null: none
    // True: the button moves when the pages flip. False: it keeps its place on both pages.
    bool paged;
};

// The second page's row lies kPageOffset below the first (y 910).
const MenuButtonRow kRows[] = {
    {TabHomeMenu::Menu_TaviGames, &TabHomeMenu::On_TaviGames_Clicked, "taviGames.png", "taviGames_over.png",
     "taviGames_click.png", 51, 10, QT_TRANSLATE_NOOP("TabHomeMenu", "Tavi games title"),
     QT_TRANSLATE_NOOP("TabHomeMenu", "Tavi games title ToolTip"), true},
    {TabHomeMenu::Menu_WebGames, &TabHomeMenu::On_WebGames_Clicked, "webGames.png", "webGames_over.png",
     "webGames_click.png", 249, 10, QT_TRANSLATE_NOOP("TabHomeMenu", "Web games title"),
     QT_TRANSLATE_NOOP("TabHomeMenu", "Web games title ToolTip"), true},
    {TabHomeMenu::Menu_SupportGames, &TabHomeMenu::On_SupportGames_Clicked, "supportGames.png",
     "supportGames_over.png", "supportGames_click.png", 447, 10,
     QT_TRANSLATE_NOOP("TabHomeMenu", "Support games title"),
     QT_TRANSLATE_NOOP("TabHomeMenu", "Support games title ToolTip"), true},
    {TabHomeMenu::Menu_NewGames, &TabHomeMenu::On_NewGames_Clicked, "newGames.png", "newGames_over.png",
     "newGames_click.png", 644, 10, QT_TRANSLATE_NOOP("TabHomeMenu", "New games title"),
     QT_TRANSLATE_NOOP("TabHomeMenu", "New games title ToolTip"), true},
    {TabHomeMenu::Menu_NewAdd, &TabHomeMenu::On_NewAdd_Clicked, "recentAdded.png", "recentAdded_over.png",
     "recentAdded_click.png", 644, 10, QT_TRANSLATE_NOOP("TabHomeMenu", "New add title"),
     QT_TRANSLATE_NOOP("TabHomeMenu", "NewAdd title ToolTip"), false},
    {TabHomeMenu::Menu_Tools, &TabHomeMenu::On_Tools_Clicked, "TabMenu_Tools.png", "TabMenu_Tools_Over.png",
     "TabMenu_Tools_Click.png", 51, 910, QT_TRANSLATE_NOOP("TabHomeMenu", "Tool title"),
     QT_TRANSLATE_NOOP("TabHomeMenu", "Tool title ToolTip"), true},
    {TabHomeMenu::Menu_TopGames, &TabHomeMenu::On_TopGames_Clicked, "topGames.png", "topGames_over.png",
     "topGames_click.png", 249, 910, QT_TRANSLATE_NOOP("TabHomeMenu", "Top games title"),
     QT_TRANSLATE_NOOP("TabHomeMenu", "TopGame title ToolTip"), true},
    {TabHomeMenu::Menu_Category, &TabHomeMenu::On_Category_Clicked, "category.png", "category_over.png",
     "category_click.png", 447, 910, QT_TRANSLATE_NOOP("TabHomeMenu", "Category title"),
     QT_TRANSLATE_NOOP("TabHomeMenu", "Gategory title ToolTip"), true},
    {TabHomeMenu::Menu_A2Z, &TabHomeMenu::On_A2Z_Clicked, "AtoZ.png", "AtoZ_over.png", "AtoZ_click.png", 644,
     910, QT_TRANSLATE_NOOP("TabHomeMenu", "A2Z title"), QT_TRANSLATE_NOOP("TabHomeMenu", "A2Z title ToolTip"),
     true},
    {TabHomeMenu::Menu_MyFavory, &TabHomeMenu::On_MyFavory_Clicked, "mostPlayed.png", "mostPlayed_over.png",
     "mostPlayed_click.png", 56, 10, QT_TRANSLATE_NOOP("TabHomeMenu", "My favory game title"), nullptr, false},
};

// The context must be the one the table's QT_TRANSLATE_NOOP marks use. A key without a translation
// comes back unchanged, which the tooltip test in the constructor relies on.
QString Tr(const char* key) { return QCoreApplication::translate("TabHomeMenu", key); }

// Arrows start hidden; SetArrows or a flip shows them. Without a focus policy they never take the
// keyboard focus from the page when clicked.
void StyleArrow(QPushButton* arrow, int x, int y, const char* normal, const char* hover, const char* pressed) {
    SetButtonStyle(arrow, x, y, QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed), QString(),
                   QString());
    arrow->resize(14, 48);
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->hide();
}

}  // namespace

TabHomeMenu::TabHomeMenu(QWidget* parent) : QWidget(parent) {
    // Made before the buttons, so that it lies beneath them: later siblings are stacked on top.
    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("TabHomeMenuBackGround.png")));
    // The widget is as large as its background picture, and children are clipped to it. That is
    // what keeps the row at y 910 out of sight, so the picture must be lower than that.
    resize(m_pBackground->size());

    m_pLeft = new QPushButton(this);
    StyleArrow(m_pLeft, 25, 62, "Arrow_Left.png", "Arrow_Left_Over.png", "Arrow_Left_Click.png");
    connect(m_pLeft, &QPushButton::clicked, this, &TabHomeMenu::On_Left_Clicked);
    m_pRight = new QPushButton(this);
    StyleArrow(m_pRight, 835, 57, "Arrow_Right.png", "Arrow_Right_Over.png", "Arrow_Right_Click.png");
    connect(m_pRight, &QPushButton::clicked, this, &TabHomeMenu::On_Right_Clicked);

    for (const MenuButtonRow& row : kRows) {
        auto* button = new aiTitleFunction(this);
        SetButtonStyle(button, row.x, row.y, QLatin1String(row.normal), QLatin1String(row.hover),
                       QLatin1String(row.pressed), QString(), QString());
        button->SetSize(kButtonWidth, kButtonHeight);
        button->SetCaption(Tr(row.caption));
        button->setFocusPolicy(Qt::NoFocus);
        if (row.tooltip) {
            // Only a real translation becomes a tooltip: an untranslated key
            // would show the key itself.
            const QString text = Tr(row.tooltip);
            if (!text.trimmed().isEmpty() && text != QLatin1String(row.tooltip)) button->setToolTip(text);
        }
        connect(button, &QPushButton::clicked, this, row.slot);
        // Other methods use these entries without a null check, so each code they name needs a row
        // in kRows.
        m_Buttons[row.code - 1] = button;
    }
    // Starts as in Mode_Home. NewAdd and NewGames share the place 644, 10, so only one of them may
    // show at a time.
    m_Buttons[Menu_NewAdd - 1]->hide();
    m_Buttons[Menu_MyFavory - 1]->hide();
}

TabHomeMenu::~TabHomeMenu() {
    // The buttons are children, deleted by the QWidget destructor after this class's part is gone.
    // Cutting their connections first keeps a late signal from reaching a slot of a half-destroyed
    // menu.
    for (aiTitleFunction* button : m_Buttons) disconnect(button, nullptr, this, nullptr);
}

// Gives null for a code outside the known range, so callers must check the result.
aiTitleFunction* TabHomeMenu::Button(int code) const {
    if (code < kFirstCode || code > kLastCode) return nullptr;
    return m_Buttons[code - 1];
}

// The Category button is at y 910 on the first page and at 910 - 900 = 10 on the second; 34 lies
// between the two.
bool TabHomeMenu::IsSecondPage() const { return m_Buttons[Menu_Category - 1]->y() < 34; }

// Swaps the button at 644, 10. Home mode leaves the page in view alone, and a mode other than
// these two changes nothing.
void TabHomeMenu::SetMenuMode(int mode) {
    if (mode == Mode_Home) {
        m_Buttons[Menu_NewAdd - 1]->hide();
        m_Buttons[Menu_NewGames - 1]->show();
    } else if (mode == Mode_MyGames) {
        // Back to the first page before NewAdd shows: it does not move with the pages, and on the
        // second page A2Z occupies the same place.
        On_Left_Clicked();
        m_Buttons[Menu_NewAdd - 1]->show();
        m_Buttons[Menu_NewGames - 1]->hide();
    }
}

// The argument settles only whether the arrows are enabled. Their visibility is overwritten at the
// end by the page in view: right arrow on the first page, left arrow on the second.
void TabHomeMenu::SetArrows(bool on) {
    m_pLeft->setVisible(on);
    m_pLeft->setEnabled(on);
    m_pRight->setVisible(on);
    m_pRight->setEnabled(on);
    // Tools is at y 910 while the first page is in view and at 10 after the flip.
    const bool firstPage = m_Buttons[Menu_Tools - 1]->y() > 500;
    m_pLeft->setVisible(!firstPage);
    m_pRight->setVisible(firstPage);
}

// Unlike SetArrows(false), this leaves neither arrow visible.
void TabHomeMenu::HideArrows() {
    m_pLeft->hide();
    m_pLeft->setEnabled(false);
    m_pRight->hide();
    m_pRight->setEnabled(false);
}

void TabHomeMenu::ShowSecondPage() { On_Right_Clicked(); }

// Calls the slot directly, so the event is sent even while the button is hidden.
void TabHomeMenu::SelectNewAdd() { On_NewAdd_Clicked(); }

// A relative move with no check of its own: callers must first make sure the flip is due. A second
// move by -900 would take Tools from 10 to -890, and neither row would be in view.
void TabHomeMenu::MovePaged(int dy) {
    for (const MenuButtonRow& row : kRows) {
        if (!row.paged) continue;
        aiTitleFunction* button = m_Buttons[row.code - 1];
        button->move(button->x(), button->y() + dy);
    }
}

// From the first page, Tools at 910 is beyond the offset of 900, so the flip goes ahead: the
// second row moves from 910 to 10 and the first from 10 to -890. Called again, Tools at 10 returns
// at once.
void TabHomeMenu::On_Right_Clicked() {
    // Where the buttons are decides: a flip towards the page in view is a no-op.
    if (m_Buttons[Menu_Tools - 1]->y() <= kPageOffset) return;
    m_pLeft->show();
    m_pLeft->setEnabled(true);
    m_pRight->hide();
    m_pRight->setEnabled(false);
    MovePaged(-kPageOffset);
}

// The reverse flip: Category at 10 is under 34, so the rows go back to 10 and 910. On the first
// page it is at 910 and nothing happens, which lets SetMenuMode call this freely.
void TabHomeMenu::On_Left_Clicked() {
    if (m_Buttons[Menu_Category - 1]->y() >= 34) return;
    m_pLeft->hide();
    m_pLeft->setEnabled(false);
    m_pRight->show();
    m_pRight->setEnabled(true);
    MovePaged(kPageOffset);
}

// The click slots only report. The code each one emits must match the code of its row in kRows, or
// the receiver would act on a different button from the one pressed.
void TabHomeMenu::On_Category_Clicked() { emit ClickEvent(Menu_Category); }
void TabHomeMenu::On_MyFavory_Clicked() { emit ClickEvent(Menu_MyFavory); }
void TabHomeMenu::On_NewGames_Clicked() { emit ClickEvent(Menu_NewGames); }
void TabHomeMenu::On_TopGames_Clicked() { emit ClickEvent(Menu_TopGames); }
void TabHomeMenu::On_A2Z_Clicked() { emit ClickEvent(Menu_A2Z); }
void TabHomeMenu::On_NewAdd_Clicked() { emit ClickEvent(Menu_NewAdd); }
void TabHomeMenu::On_Tools_Clicked() { emit ClickEvent(Menu_Tools); }
void TabHomeMenu::On_TaviGames_Clicked() { emit ClickEvent(Menu_TaviGames); }
void TabHomeMenu::On_WebGames_Clicked() { emit ClickEvent(Menu_WebGames); }
void TabHomeMenu::On_SupportGames_Clicked() { emit ClickEvent(Menu_SupportGames); }

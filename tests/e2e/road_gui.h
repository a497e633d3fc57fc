// What a person looks at and presses on the road, over the GUI bridge:
// the program's windows found by type, the message box's text and buttons,
// the rows of the phone page and the tiles of the home page. Every helper
// that looks runs on the GUI thread; presses are posted.
#pragma once

#include "gui_bridge.h"

#include <tavi/account/tavilogin.h>
#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamedetail.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/itemwidget.h>
#include <tavi/phone/iphoneitem.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/phone/pincodedlg.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/shell/tabhome.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/aititlefunction.h>
#include <tavi/shell/taviintro.h>
#include <tavi/shell/ulexgame.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/welcomemsgbox.h>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>

namespace e2e {

inline ulexGame* MainWindow() { return FindAny<ulexGame>(); }
inline TabHome* Home() {
    ulexGame* w = MainWindow();
    return w ? w->Home() : nullptr;
}

// The home page offers Log out: of the two buttons at one place, the
// log-out button is the one on top.
inline bool ShowsLogout(TabHome* home) {
    QPushButton* logout = home->LogoutButton();
    if (!logout || !logout->isVisible()) return false;
    QWidget* parent = logout->parentWidget();
    return parent && parent->childAt(logout->geometry().center()) == logout;
}

// The message box's text when it is shown, else nothing. GUI thread.
inline std::optional<QString> BoxText() {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (!box || !box->isVisible()) return std::nullopt;
    QString text;
    if (box->TextLabel() && box->TextLabel()->isVisible()) text = box->TextLabel()->text();
    if (box->TextBrowser() && box->TextBrowser()->isVisible()) text += box->TextBrowser()->toPlainText();
    return text;
}

// Counts the hides of the box it watches.
class HideCounter : public QObject {
public:
    using QObject::QObject;
    int hides = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hides;
        return false;
    }
};

// Presses the first shown button of the box among the given ones (in that
// order of preference); false when the box or all of them are hidden.
// A box is answered once: the press is posted and the box goes only after
// its queued slot, so a second look may still see it, and a second press
// would answer whichever box comes next.
inline bool AnswerBox(std::initializer_list<QPushButton* TAVIMsgBox::*> buttons) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (!box || !box->isVisible()) return false;
    static QPointer<HideCounter> counter;
    static int answeredAt = -1;
    if (!counter || counter->parent() != box) {
        counter = new HideCounter(box);
        box->installEventFilter(counter);
        answeredAt = -1;
    }
    if (answeredAt == counter->hides) return true;
    for (QPushButton* TAVIMsgBox::*member : buttons) {
        QPushButton* b = box->*member;
        if (b && b->isVisible() && b->isEnabled()) {
            Click(b);
            answeredAt = counter->hides;
            return true;
        }
    }
    return false;
}

// The page shown by the wizard, or -1 while it is hidden.
inline int WizardPageShown() {
    WizardDlg* w = FindAny<WizardDlg>();
    return w && w->isVisible() ? w->CurrentId() : -1;
}

// The phone page's shown row for a device, by name (empty: any name) and
// address (empty: any address); null when none. GUI thread.
inline iPhoneItem* PhoneRow(const QString& name, const QString& address) {
    TabHome* home = Home();
    iPhoneSetting* page = home ? home->SettingPage() : nullptr;
    if (!page || !page->isVisible()) return nullptr;
    for (int i = 0; i < iPhoneSetting::kRowsPerPage; ++i) {
        iPhoneItem* row = page->Row(i);
        if (!row || !row->isVisible()) continue;
        if (!name.isEmpty() && row->NameLabel()->text() != name) continue;
        if (!address.isEmpty() && row->AddressLabel()->text() != address) continue;
        return row;
    }
    return nullptr;
}

// What the phone page's rows show, for failure messages.
inline QString PhoneRows() {
    TabHome* home = Home();
    iPhoneSetting* page = home ? home->SettingPage() : nullptr;
    if (!page) return QStringLiteral("no phone page");
    QWidget* modal = QApplication::activeModalWidget();
    QStringList rows{QStringLiteral("home page %1, window shown %2, tab enabled %3, modal %4;")
                         .arg(home->CurrentPage())
                         .arg(home->window()->isVisible())
                         .arg(MainWindow()->TabButton(2)->isEnabled())
                         .arg(modal ? QString::fromLatin1(modal->metaObject()->className()) +
                                          (modal->isVisible() ? "" : " hidden")
                                    : QStringLiteral("none")),
                     page->isVisible() ? QStringLiteral("page shown:") : QStringLiteral("page hidden:")};
    for (int i = 0; i < iPhoneSetting::kRowsPerPage; ++i) {
        iPhoneItem* row = page->Row(i);
        if (!row || !row->isVisible()) continue;
        rows << QStringLiteral("[%1 %2 %3%4]")
                    .arg(row->NameLabel()->text(), row->AddressLabel()->text(), row->IconPicture(),
                         row->DisconnectButton()->isVisible() ? QStringLiteral(" connected") : QString());
    }
    return rows.join(QLatin1Char(' '));
}

// The row shows the device as player 1: its 1P badge and its Disconnect
// button.
inline bool ShowsPlayerOne(const iPhoneItem* row) {
    return row && row->IconPicture() == QLatin1String("GAME_BTN_1P.png") && row->DisconnectButton()->isVisible();
}

// The home page's shown tile of a game; null when none.
inline GameListItem* GameTile(const QString& gameId) {
    TabHome* home = Home();
    GameListView* list = home ? home->ListView() : nullptr;
    if (!list || !list->isVisible()) return nullptr;
    for (GameListItem* tile : list->ListItems())
        if (tile && tile->isVisible() && tile->GetGameItem() && tile->GetGameItem()->GameID == gameId) return tile;
    return nullptr;
}

// Scrolls the game list one page on (back to the top after the last), as
// a person does looking for a game; false when the list is not shown.
inline bool ScrollGameList() {
    TabHome* home = Home();
    GameListView* list = home ? home->ListView() : nullptr;
    if (!list || !list->isVisible() || !list->ScrollBar()) return false;
    QScrollBar* bar = list->ScrollBar();
    bar->setValue(bar->value() >= bar->maximum() ? bar->minimum() : bar->value() + 1);
    return true;
}

// The game's tile, scrolling the list on while it is not on the shown page.
inline GameListItem* FindGameTile(const QString& gameId) {
    if (GameListItem* tile = GameTile(gameId)) return tile;
    ScrollGameList();
    return nullptr;
}

// The download page's row of a game; null when none.
inline ItemWidget* DownloadRow(const QString& gameId) {
    TabHome* home = Home();
    DownloadManager* page = home ? home->DownloadPage() : nullptr;
    if (!page) return nullptr;
    for (ItemWidget* row : page->findChildren<ItemWidget*>())
        if (row->GetGameID() == gameId) return row;
    return nullptr;
}

// The detail panel's big action button shows picture (e.g. "btn_big_start").
inline bool ActionShows(const char* picture) {
    TabHome* home = Home();
    GameDetail* detail = home ? home->DetailPanel() : nullptr;
    return detail && detail->isVisible() && detail->ActionButton()->isVisible() &&
           detail->ActionButton()->styleSheet().contains(QLatin1String(picture) + QLatin1String(".png"));
}

// The target of the first link in a label's text.
inline QString LinkOf(const QLabel* label) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("href=[\"']([^\"']+)[\"']")).match(label->text());
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace e2e

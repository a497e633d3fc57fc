/*
 * Runs one reusable window through two modal phases. ShowIntro fills in the player lines and the
 * page, then blocks in exec(); a button slot stores m_iResult and calls hide(), which ends that
 * loop. RunGame reuses the same window with the first-phase buttons hidden, and a timer brings up
 * "Quit Game". The web host has to be told where the dialog is, so moving, showing and display
 * changes all lead to FollowWithWebHost. Clicks are delivered queued, so they can also arrive
 * inside the processEvents() calls, and both phases check for that before they block.
 */
#include <tavi/shell/taviintro.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/devicerecord.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/ui/qaxwgt.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int kDialogWidth = 1024;
constexpr int kMinHeight = 600;
constexpr int kWebX = 50;
constexpr int kWebY = 55;
constexpr int kCloseMargin = 30;
constexpr int kCloseY = 25;
constexpr int kLineGap = 5;     // player picture to its line
constexpr int kPlayerGap = 10;  // player 1's line to player 2's picture

// The caller escapes the name beforehand; function and connected are inserted as they are. The
// href holds the name of a page function, not an address, and On_linkActivated passes it to the
// web host.
QString WhiteLink(const QString& function, const QString& escapedName, const QString& connected) {
    return QStringLiteral("<a href=\"") + function + QStringLiteral("\"><font color=\"#FFFFFF\">") +
           escapedName + QStringLiteral("</font></a><font color=\"#FFFFFF\">") + connected +
           QStringLiteral("</font>");
}

void BigButton(QPushButton* b, int x, int y, const QString& text) {
    SetButtonStyle(b, x, y, QStringLiteral("btn_big.png"), QStringLiteral("btn_big_over.png"),
                   QStringLiteral("btn_big_click.png"), QString(), text);
}

}  // namespace

// Keeps references to info and shell, so both must outlive the dialog. BuildUi has to run before
// anything is laid out, moved or connected: LayoutUi and the connections use the child widgets,
// and moveEvent uses m_pWeb without a null check.
TAVIIntro::TAVIIntro(AppInfo& info, ShellOpen& shell, QWidget* parent, tavi::shell::IntroTimings timings,
                     iPhoneProxy* proxy)
    : QDialog(parent), m_Info(info), m_Shell(shell), m_Timings(timings), m_pProxy(proxy) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_EnableTimer.setSingleShot(false);
    BuildUi();
    LayoutUi();
    CenterOnScreen();

    // A queued slot runs from the event loop after the button has finished handling its click, so
    // hiding the dialog there does not happen in the middle of the button's mouse handling.
    const auto queued = Qt::QueuedConnection;
    connect(m_pClose, &QPushButton::clicked, this, &TAVIIntro::On_BTN_EXIT, queued);
    connect(m_pStart, &QPushButton::clicked, this, &TAVIIntro::On_BTN_OK, queued);
    connect(m_pBrowse, &QPushButton::clicked, this, &TAVIIntro::On_BTN_Browse, queued);
    connect(m_pHowToPlay, &QPushButton::clicked, this, &TAVIIntro::On_BTN_HowToPlay, queued);
    connect(m_pCancel, &QPushButton::clicked, this, &TAVIIntro::On_BTN_Cancel, queued);
    connect(m_pQuitGame, &QPushButton::clicked, this, &TAVIIntro::On_BTN_Cancel, queued);
    connect(&m_EnableTimer, &QTimer::timeout, this, &TAVIIntro::On_EnabledTimer, queued);
    connect(m_p1PLine, &QLabel::linkActivated, this, &TAVIIntro::On_linkActivated);
    connect(m_p2PLine, &QLabel::linkActivated, this, &TAVIIntro::On_linkActivated);

    // Links of the instruction page open outside, through the shell layer.
    if (TaviWebPage* page = m_pWeb->View()->Page()) {
        page->SetDelegateLinks(true);
        connect(page, &TaviWebPage::LinkClicked, this, [this](const QUrl& url) {
            if (!m_Shell.OpenLink(url.toString()))
                qDebug().noquote() << "TAVIIntro , link refused:" << LoggableLink(url.toString());
        });
    }
    // The display changed: the web host follows the dialog.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::geometryChanged, this, &TAVIIntro::On_DisplayChanged);
    hide();
}

TAVIIntro::~TAVIIntro() { m_EnableTimer.stop(); }

// Returns null when no proxy was handed in and none exists yet. Callers must allow for that:
// DevTypeOf then reports DEV_TYPE_NONE, and the show and hide events leave the retry limits alone.
iPhoneProxy* TAVIIntro::Proxy() const {
    // Never makes the proxy: the dialog may go after it at shutdown.
    if (m_pProxy != nullptr) return m_pProxy;
    return iPhoneProxy::Exists() ? iPhoneProxy::GetInstance() : nullptr;
}

// Creates the children without placing most of them; LayoutUi does that. Siblings stack in order
// of creation, so the three background labels come first and lie beneath the rest.
void TAVIIntro::BuildUi() {
    m_pBack1 = new QLabel(this);
    m_pBack2 = new QLabel(this);
    m_pBack3 = new QLabel(this);
    m_pTitle = new QLabel(tr("How to use: "), this);
    m_pTitle->setGeometry(50, 30, 540, 24);
    m_pTitle->setStyleSheet(QStringLiteral("QLabel{ font-family: Arial; font-size: 16pt}"));
    m_pTitle->hide();

    m_pWeb = new QAXWgt(this);

    m_p1PPic = new QLabel(this);
    m_p1PLine = new QLabel(this);
    m_p2PPic = new QLabel(this);
    m_p2PLine = new QLabel(this);
    for (QLabel* line : {m_p1PLine, m_p2PLine}) {
        line->setStyleSheet(QStringLiteral("QLabel { color: white; font-family: Arail; font-size: 12pt}"));
        line->setTextFormat(Qt::RichText);
        // With external opening off, a click emits linkActivated instead of handing the href to
        // the desktop, which could do nothing with a page function name.
        line->setOpenExternalLinks(false);
        line->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        line->hide();
    }
    m_p1PPic->hide();
    m_p2PPic->hide();

    m_pClose = new QPushButton(this);
    SetButtonStyle(m_pClose, 0, kCloseY, QStringLiteral("btn_close.png"),
                   QStringLiteral("btn_close_over.png"), QStringLiteral("btn_close_over.png"), QString(),
                   QString());
    m_pClose->hide();

    m_pBrowse = new QPushButton(this);
    m_pStart = new QPushButton(this);
    m_pHowToPlay = new QPushButton(this);
    m_pCancel = new QPushButton(this);
    m_pQuitGame = new QPushButton(this);
    // No key presses a button: only the mouse ends the dialog.
    for (QPushButton* b : {m_pClose, m_pBrowse, m_pStart, m_pHowToPlay, m_pCancel, m_pQuitGame}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    m_pQuitGame->hide();
}

// Places everything from the primary screen's height. A 1080 pixel high screen gives a dialog of
// 1024 by 1050, and a screen of 630 or less gives the minimum of 600.
void TAVIIntro::LayoutUi() {
    int height = kMinHeight;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        height = std::max(kMinHeight, screen->geometry().height() - 30);
    resize(kDialogWidth, height);
    const int w = width();
    const int h = height;

    SetLabelPixmap(m_pBack1, 0, 0, GetGameImagePath(QStringLiteral("MSG_Instruction_01.png")));
    SetLabelPixmap(m_pBack3, 0, 0, GetGameImagePath(QStringLiteral("MSG_Instruction_03.png")));
    m_pBack3->move(0, h - m_pBack3->height());
    SetLabelPixmap(m_pBack2, 0, m_pBack1->height(),
                   GetGameImagePath(QStringLiteral("MSG_Instruction_02.png")));
    // The top and bottom pictures must be set before this, as the middle one is stretched over
    // what they leave. With h 1050, a top of 100 and a bottom of 150, it gets 800; pictures taller
    // than the dialog give 0, not a negative height.
    const int middle = std::max(0, h - m_pBack1->height() - m_pBack3->height());
    m_pBack2->setScaledContents(true);
    m_pBack2->setGeometry(0, m_pBack1->height(), std::max(m_pBack2->width(), w), middle);

    const int webWidth = w - 100;
    // Leaves room for the button row. With a 20 pixel close button and h 1050 the height is 920,
    // so the page ends at 975, 15 pixels above the row at 990. The fallback of 85 percent applies
    // only when nothing would be left.
    int webHeight = h - (m_pClose->height() + 110);
    if (webHeight <= 0) webHeight = h * 85 / 100;
    // The host widget covers the page's place, so its own events keep the
    // page where the offset and size put it.
    m_pWeb->setGeometry(kWebX, kWebY, webWidth, webHeight);
    m_pWeb->SetOffset(kWebX, kWebY);
    m_pWeb->SetSize(webWidth, webHeight);

    // The two player lines share the width above the web view.
    SetLabelPixmap(m_p1PPic, kWebX, 20, GetGameImagePath(QStringLiteral("GAME_BTN_1P.png")));
    SetLabelPixmap(m_p2PPic, 0, 20, GetGameImagePath(QStringLiteral("GAME_BTN_2P.png")));
    const int lineWidth =
        std::max(100, (webWidth - m_p1PPic->width() - m_p2PPic->width() - 2 * kLineGap - kPlayerGap) / 2);
    m_p1PLine->setFixedWidth(lineWidth);
    m_p1PLine->setGeometry(m_p1PPic->x() + m_p1PPic->width() + kLineGap, 20, lineWidth, 30);
    m_p2PPic->move(m_p1PLine->x() + m_p1PLine->width() + kPlayerGap, 20);
    m_p2PLine->setFixedWidth(lineWidth);
    m_p2PLine->setGeometry(m_p2PPic->x() + m_p2PPic->width() + kLineGap, 20, lineWidth, 30);

    m_pClose->move(w - m_pClose->width() - kCloseMargin, kCloseY);

    const int row = h - 60;
    BigButton(m_pBrowse, 50, row, tr("Change Path"));
    // The right-hand buttons are spaced 133 apart around this one: with webWidth 924, "How To
    // Play" is at 601, "Start" at 734 and "Cancel" at 867.
    const int startX = kWebX + webWidth - 240;
    BigButton(m_pStart, startX, row, tr("Start"));
    BigButton(m_pHowToPlay, startX - 133, row, tr("How To Play"));
    BigButton(m_pCancel, startX + 133, row, tr("Cancel"));
    SetButtonStyle(m_pQuitGame, 0, row, QStringLiteral("btn_bigger.png"),
                   QStringLiteral("btn_bigger_over.png"), QStringLiteral("btn_bigger_click.png"), QString(),
                   tr("Quit Game"));
    m_pQuitGame->move((w - m_pQuitGame->width()) / 2, row);
}

void TAVIIntro::CenterOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect s = screen->geometry();
    // A dialog 1024 wide on a 1920 wide screen goes to x 448. One that does not fit starts at 0,
    // so its left or top edge stays in view.
    const int x = width() < s.width() ? (s.width() - width()) / 2 : 0;
    const int y = height() < s.height() ? (s.height() - height()) / 2 : 0;
    move(x, y);
}

QString TAVIIntro::TempPagePath() { return JoinPath(GetAppDataPath(), QStringLiteral("TAVI/tempHTML.html")); }

// PLAYER_2P selects the second record and any other value the first. A missing proxy, a missing
// record and a null record all count as DEV_TYPE_NONE.
int TAVIIntro::DevTypeOf(int iPlayer) const {
    iPhoneProxy* proxy = Proxy();
    if (proxy == nullptr) return DEV_TYPE_NONE;
    const DeviceRecord* record =
        iPlayer == PLAYER_2P ? proxy->GetCurrentDevice_2P() : proxy->GetCurrentDevice();
    return record == nullptr || record->IsNull() ? DEV_TYPE_NONE : record->dev_type;
}

// Cuts first and escapes afterwards: the width is measured on the text as the user sees it, and
// the cut cannot split an escape sequence. A line of 412 with a suffix of 90 leaves 316 for the
// name. The line must already be polished, or the metrics come from the font before its style
// sheet applies.
QString TAVIIntro::FittedName(const QLabel* line, const QString& sName, const QString& suffix) {
    const QFontMetrics metrics(line->font());
    // A few pixels for the rich-text layout's rounding.
    const int room = line->width() - metrics.horizontalAdvance(suffix) - 6;
    return EscapeRichText(metrics.elidedText(sName, Qt::ElideRight, std::max(0, room)));
}

QString TAVIIntro::ConnectedLine(const QLabel* line, const QString& sName, int iDevType) const {
    const QString connected = tr("(Connected)");
    if (IsSmartPhoneKind(iDevType))
        return WhiteLink(QStringLiteral("iphone_howto_play"), FittedName(line, sName, connected), connected);
    if (iDevType == DEV_TYPE_ZEB)
        return WhiteLink(QStringLiteral("joystick_howto_play"), FittedName(line, sName, connected),
                         connected);
    // Other device kinds get the bare name, without a link or "(Connected)", so the empty suffix
    // leaves the name nearly the whole line.
    return FittedName(line, sName, QString());
}

// Puts the widgets back into their first-phase state, since an earlier launch may have changed
// them, and then blocks. The return value is m_iResult and not that of exec(), which does not tell
// the buttons apart when the dialog ends through hide().
int TAVIIntro::ShowIntro(int iGameIndex, const QString& sPage, bool bPathLock, const QString& sName1,
                         const QString& sName2, bool bSupport2P) {
    m_bSupport2P = bSupport2P;
    // Reset on each call, so a dialog that ends without one of its button slots running does not
    // report the previous launch's choice.
    m_iResult = Result_Closed;
    m_iGameIndex = iGameIndex;

    m_pBrowse->show();
    m_pStart->show();
    m_pCancel->show();
    m_pHowToPlay->show();
    m_pQuitGame->hide();

    if (bPathLock) {
        SetButtonStyle(m_pBrowse, m_pBrowse->x(), m_pBrowse->y(), QStringLiteral("btn_big_disable.png"),
                       QStringLiteral("btn_big_disable.png"), QStringLiteral("btn_big_disable.png"),
                       QStringLiteral("btn_big_disable.png"), QString());
        m_pBrowse->hide();
        m_pBrowse->setEnabled(false);
    } else {
        // Restores the look and the enabled state that a path-locked game shown earlier took away.
        // The current position is passed back in, so the button stays where LayoutUi put it.
        BigButton(m_pBrowse, m_pBrowse->x(), m_pBrowse->y(), tr("Change Path"));
        m_pBrowse->show();
        m_pBrowse->setEnabled(true);
    }

    const struct {
        QLabel* pic;
        QLabel* line;
        const QString& name;
        int player;
    } players[] = {{m_p1PPic, m_p1PLine, sName1, PLAYER_1P}, {m_p2PPic, m_p2PLine, sName2, PLAYER_2P}};
    for (const auto& p : players) {
        // A name of nothing but spaces counts as no player, and both the picture and the line are
        // hidden.
        if (p.name.trimmed().isEmpty()) {
            p.pic->hide();
            p.line->hide();
            continue;
        }
        p.pic->show();
        // Applies the style sheet's font now, before FittedName measures with it.
        p.line->ensurePolished();
        p.line->setText(ConnectedLine(p.line, p.name, DevTypeOf(p.player)));
        p.line->show();
    }
    // Replaces the text the loop has just set; the line's visibility is still decided by sName2.
    if (!bSupport2P) m_p2PLine->setText(tr("Not Support"));

    SetPageHtml(sPage);
    show();
    FollowWithWebHost();
    m_pWeb->View()->setStyleSheet(QStringLiteral(
        "QWidget {border-width: 3px; border-style: inset; border-color: #535353; border-radius: "
        "5px; background: #212121}"));
    QCoreApplication::processEvents();
    // processEvents() may already have delivered a click that hid the dialog. Calling exec() then
    // would show it again and wait for a second answer.
    if (isVisible()) exec();
    return m_iResult;
}

// Asks for the game start before showing anything, then blocks until the dialog is hidden. Its
// return value is the dialog's result code; the user's choice is in m_iResult.
int TAVIIntro::RunGame() {
    emit CallStartGame();
    HideWebView();
    m_EnableTimer.start(m_Timings.quitGameDelayMs);

    const QPoint at = pos();
    // The window is placed beyond the top-left corner, at -1024, -1050 for a dialog of that size,
    // while the buttons are hidden and pending events handled. Only then does it return to its
    // former position.
    move(-width(), -height());
    show();
    m_pQuitGame->hide();
    m_pStart->hide();
    m_pCancel->hide();
    m_pHowToPlay->hide();
    QCoreApplication::processEvents();
    move(at);
    // As in ShowIntro, a click handled just above may have hidden the dialog, and exec() would
    // bring it back.
    if (!isVisible()) return result();
    return exec();
}

// A failed write is only logged. The file from an earlier call then stays as it was, navigation
// still takes place and the return value is 0 all the same.
int TAVIIntro::SetPageHtml(const QString& html) {
    const QString path = TempPagePath();
    MakeDirIfMissing(QFileInfo(path).absolutePath());
    // Written whole under another name, then renamed into place.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(html.toUtf8());
        if (!file.commit()) qDebug().noquote() << "TAVIIntro::SetPageHtml , cannot write" << path;
    } else {
        qDebug().noquote() << "TAVIIntro::SetPageHtml , cannot open" << path;
    }
    m_pWeb->Navigate(path);
    return 0;
}

void TAVIIntro::RefreshPage() { m_pWeb->Refresh(); }

void TAVIIntro::HideWebView() { m_pWeb->hide(); }

// Hands over the global position of the dialog's top-left corner; the page's place inside the
// dialog was given to the host in LayoutUi through SetOffset and SetSize.
void TAVIIntro::FollowWithWebHost() {
    const QPoint at = mapToGlobal(QPoint(0, 0));
    m_pWeb->MoveWithOwner(at.x(), at.y());
}

// Only the web host's position is brought up to date; the dialog keeps the size LayoutUi gave it.
void TAVIIntro::On_DisplayChanged() {
    FollowWithWebHost();
    update();
}

// Serves both "Cancel" and "Quit Game", so QuitGameExcute is emitted in either phase. The page is
// replaced by a blank one, and the events for that are handled, before the receivers of the signal
// run.
void TAVIIntro::On_BTN_Cancel() {
    m_iResult = Result_Cancel;
    m_pWeb->Navigate(QStringLiteral("about:blank"));
    QCoreApplication::processEvents();
    emit QuitGameExcute();
    // Appends to the status instead of replacing it: "12" becomes "12a".
    m_Info.SetCurUserStatus(m_Info.m_CurUserStatus + QStringLiteral("a"));
    hide();
}

void TAVIIntro::On_BTN_EXIT() {
    m_iResult = Result_Closed;
    hide();
}

void TAVIIntro::On_BTN_OK() {
    m_iResult = Result_Start;
    QCoreApplication::processEvents();
    m_pStart->hide();
    m_pCancel->hide();
    m_pBrowse->hide();
    m_pQuitGame->show();
    // Paints the changed buttons at once, because hide() follows before the event loop could do
    // it.
    repaint();
    hide();
}

// Only player 1's device decides which help is shown. The first two function names are the ones
// ConnectedLine puts into its links.
void TAVIIntro::On_BTN_HowToPlay() {
    const int kind = DevTypeOf(PLAYER_1P);
    if (IsSmartPhoneKind(kind))
        m_pWeb->CallPageFunction(QStringLiteral("iphone_howto_play"));
    else if (kind == DEV_TYPE_ZEB)
        m_pWeb->CallPageFunction(QStringLiteral("joystick_howto_play"));
    else
        m_pWeb->CallPageFunction(QStringLiteral("showHowToPlay"));
}

// Does not hide the dialog itself. Result_ChangePath is returned only if something other than the
// dialog's own buttons ends the phase, as "Start", "Cancel" and the close button each store their
// own result.
void TAVIIntro::On_BTN_Browse() {
    m_iResult = Result_ChangePath;
    const QString name = m_FileChooser ? m_FileChooser(this)
                                       : QFileDialog::getOpenFileName(
                                             this, QStringLiteral("TAVI Seleect File Dialog"),
                                             GetProgramsMenuFolder(), QStringLiteral("All Files (*.*)"));
    qDebug().noquote() << "Filename from QFileDialog is \"" + name + "\"";
    if (name.isEmpty()) return;
    const QFileInfo file(name);
    if (file.exists()) {
        // The second argument is the folder and the third the full path as chosen:
        // "C:/Games/a/b.exe" gives "C:/Games/a" and "C:/Games/a/b.exe".
        emit UpdateExePath(m_iGameIndex, file.absolutePath(), name);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("TAVI"), tr("Game path error."), QMessageBox::Ok,
                    this);
    box.exec();
}

void TAVIIntro::On_EnabledTimer() {
    // The timer repeats, so stopping it here makes it fire once per RunGame.
    m_EnableTimer.stop();
    m_pQuitGame->show();
    if (TaviWebView* view = m_pWeb->View()) view->repaint(view->rect());
    // The shift of one pixel raises a move event, through which the web host is positioned again.
    move(x() + 1, y() + 1);
}

void TAVIIntro::On_linkActivated(QString sLink) { m_pWeb->CallPageFunction(sLink); }

// Player 1's connection also decides whether "Start" is offered, as long as "Quit Game" is not
// visible; player 2's never does. Without two-player support, player 2's line keeps the text
// ShowIntro gave it. Other player indexes are ignored.
void TAVIIntro::On_PlayerStatusChanged(int iPlayerIndex, QString sDeviceName, int iStatus) {
    auto connected = [&](QLabel* line) {
        line->ensurePolished();
        const QString suffix = tr("(Connected)");
        return QStringLiteral("<a href=\"iphone_howto_play\">") + FittedName(line, sDeviceName, suffix) +
               QStringLiteral("</a>") + suffix;
    };
    if (iPlayerIndex == PLAYER_1P) {
        if (IsConnectedStatus(iStatus)) {
            m_p1PPic->show();
            m_p1PLine->setText(connected(m_p1PLine));
            m_p1PLine->show();
            if (!m_pQuitGame->isVisible()) m_pStart->show();
        } else {
            m_p1PLine->setText(tr("Disconnected"));
            if (!m_pQuitGame->isVisible()) m_pStart->hide();
        }
    } else if (iPlayerIndex == PLAYER_2P) {
        if (IsConnectedStatus(iStatus)) {
            m_p2PPic->show();
            if (m_bSupport2P) m_p2PLine->setText(connected(m_p2PLine));
            m_p2PLine->show();
        } else if (m_bSupport2P) {
            m_p2PLine->setText(tr("Disconnected"));
        }
    }
}

void TAVIIntro::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        // Remembers where inside the dialog the button went down. Pressed at 100, 40 and dragged
        // to the global point 500, 300, the dialog moves to 400, 260, which keeps the same spot
        // under the cursor.
        m_DragPos = event->position().toPoint();
    }
    QDialog::mousePressEvent(event);
}

void TAVIIntro::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_DragPos);
        FollowWithWebHost();
        // The page view stays hidden during the drag, and mouseReleaseEvent shows it again.
        m_pWeb->View()->hide();
    }
    QDialog::mouseMoveEvent(event);
}

void TAVIIntro::mouseReleaseEvent(QMouseEvent* event) {
    m_bDragging = false;
    // The check keeps a release from showing the view while its host is hidden, as after
    // HideWebView.
    if (m_pWeb->isVisible()) m_pWeb->View()->show();
    QDialog::mouseReleaseEvent(event);
}

void TAVIIntro::keyPressEvent(QKeyEvent* event) {
    // No key acts on the dialog: Escape does not reject it and Enter
    // (main or keypad) presses no button.
    event->ignore();
}

void TAVIIntro::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Resizing moves only the close button; the null check covers a resize that arrives before
    // BuildUi has made it.
    if (m_pClose != nullptr) m_pClose->move(width() - m_pClose->width() - kCloseMargin, kCloseY);
}

// Raises both players' retry limits to 600 while the dialog is up, in either phase; hideEvent sets
// them back to 60. A host hidden by HideWebView also comes back here when the dialog is shown
// again.
void TAVIIntro::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (iPhoneProxy* proxy = Proxy()) {
        proxy->SetRetryLimit(600);
        proxy->SetRetryLimit_2P(600);
    }
    m_pWeb->show();
    FollowWithWebHost();
}

void TAVIIntro::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (iPhoneProxy* proxy = Proxy()) {
        proxy->SetRetryLimit(60);
        proxy->SetRetryLimit_2P(60);
    }
}

void TAVIIntro::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    FollowWithWebHost();
}

/*
 * Runs one message at a time in a reused dialog and turns the way it ended into a result code.
 * ShowMsg resets the state, dresses the box through SetStyle and runs it modal or modeless; a
 * button's slot goes through Answer, which stores the result, hides the box and then signals. A
 * hide starts the wait after which On_NextMsg feeds the oldest queued request back into ShowMsg.
 * The counter m_iBusy, raised by BusyScope, covers the stretches where the box may be hidden but
 * is still at work; it turns new requests away and makes ReleaseInstance put off the delete.
 */
#include <tavi/ui/tavimsgbox.h>
#include "boxscrollbar.h"

#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/translucency.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QtDebug>

#include <algorithm>

namespace {

QPushButton* MakeButton(QWidget* parent, const char* picture, const char* hover, const char* pressed,
                        const QString& text, int w, int h) {
    auto* b = new QPushButton(parent);
    SetButtonStyle(b, 0, 0, QLatin1String(picture), QLatin1String(hover), QLatin1String(pressed), QString(),
                   text);
    b->setFixedSize(w, h);
    return b;
}

}  // namespace

// With create false the result can be null and has to be tested, as TellNoBrowser does.
TAVIMsgBox* TAVIMsgBox::GetInstance(bool create) {
    if (!create) return s_Instance.Peek();
    return s_Instance.Get([] { return new TAVIMsgBox(); }, &TAVIMsgBox::ReleaseInstance);
}

void TAVIMsgBox::ReleaseInstance() {
    s_Instance.Release([](TAVIMsgBox* box) {
        box->m_ProgressTimer.stop();
        box->m_Queue.clear();
        // Above 0, a BusyScope is alive further up the stack: in ShowMsg, Answer, On_CBChanged or
        // On_ProgressTimeup. With m_bInModal cleared, a progress tick still posted does not show
        // the box again.
        if (box->m_iBusy > 0) {
            // Deleting now would pull the box from under its own modal loop or
            // handler: close it (ending the loop) and let the loop delete it.
            box->m_bInModal = false;
            box->close();
            // Closing hides the box, and hideEvent may have started this timer, so it is stopped
            // after the close.
            box->m_NextMsgTimer.stop();
            box->deleteLater();
            return;
        }
        delete box;
    });
}

// Makes the child widgets once for the box's whole life, except the web view, which EnsureWebView
// makes on demand. Requests later only show, hide, fill and move them.
TAVIMsgBox::TAVIMsgBox() : QDialog(nullptr) {
    // Opaque where nothing blends windows: the box's page view would keep it
    // off the screen over the main window.
    SetTranslucentWhereComposited(this, Qt::black);
    // A dialog to the window system: it stays above the window it belongs
    // to (BoxLine makes that the main window).
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("TAVI"));

    m_pBackground = new QLabel(this);
    m_pProgressBk = new QLabel(this);
    SetLabelPixmap(m_pProgressBk, 0, 0, GetGameImagePath(QStringLiteral("TAVI_progressing_BK.png")));
    m_pProgressBk->hide();
    m_pProgressPic = new QLabel(this);
    SetLabelPixmap(m_pProgressPic, 0, 0, GetGameImagePath(QStringLiteral("TAVI_progressing_Timer.png")));
    m_pProgressPic->hide();
    m_pProgressText = new QLabel(this);
    m_pProgressText->setGeometry(160, 70, 200, 20);
    m_pProgressText->setWordWrap(true);
    m_pProgressText->setStyleSheet(
        QStringLiteral("QLabel{ font-family:Arial; font-size: 14pt; color:lightblue; border: 0px}"));
    m_pProgressText->hide();

    m_pText = new QLabel(this);
    m_pText->setWordWrap(true);
    m_pText->setStyleSheet(
        QStringLiteral("QLabel{ font-family:Arial; font-size: 14pt; color:white; border: 2px}"));
    m_pText->setAlignment(Qt::AlignCenter);
    // AutoText lets Qt tell rich text from plain by its content, so a message with markup renders
    // as such and its links can be clicked.
    m_pText->setTextFormat(Qt::AutoText);
    m_pText->setOpenExternalLinks(false);
    m_pText->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_pText, &QLabel::linkActivated, this, &TAVIMsgBox::OnLinkActivated, Qt::DirectConnection);

    m_pBrowser = new QTextBrowser(this);
    // A click then only raises anchorClicked; the browser does not navigate by itself.
    m_pBrowser->setOpenLinks(false);
    m_pBrowser->setOpenExternalLinks(false);
    m_pBrowser->setStyleSheet(
        QStringLiteral("QTextBrowser{ font-family:Arial; font-size: 15pt; color: white; background: black}") +
        QLatin1String(kBoxScrollBarRules));
    connect(m_pBrowser, &QTextBrowser::anchorClicked, this, &TAVIMsgBox::On_anchorClicked);

    m_pAnimation = new QLabel(this);
    m_pAnimation->resize(231, 86);
    m_pMovie = new QMovie(GetGameImagePath(QStringLiteral("connection.gif")), QByteArray(), this);
    m_pMovie->setCacheMode(QMovie::CacheAll);
    m_pAnimation->setMovie(m_pMovie);

    m_pQrCode = new QLabel(this);

    m_pCheck = new QCheckBox(tr("Don't show again"), this);
    m_pCheck->setStyleSheet(QStringLiteral("QCheckBox{ font-family:Arial; font-size: 14pt; color:white}"));
    // Queued, so On_CBChanged runs after the toggle has been handled. ShowMsg blocks the signal
    // while it clears the tick, so that reset posts nothing.
    connect(m_pCheck, &QCheckBox::stateChanged, this, &TAVIMsgBox::On_CBChanged, Qt::QueuedConnection);

    m_pButtonRow = new QLabel(this);
    m_pOK = MakeButton(m_pButtonRow, "btn_ok.png", "btn_ok_over.png", "btn_ok_click.png", QString(), 60, 25);
    m_pExit =
        MakeButton(m_pButtonRow, "btn_ok.png", "btn_ok_over.png", "btn_ok_click.png", QString(), 60, 25);
    m_pExit->setFocusPolicy(Qt::NoFocus);
    m_pCancel = MakeButton(m_pButtonRow, "btn_cancel.png", "btn_cancel_over.png", "btn_cancel_click.png",
                           QString(), 60, 25);
    m_pYes = MakeButton(m_pButtonRow, "btn_ok.png", "btn_ok_over.png", "btn_ok_click.png", QString(), 60, 25);
    m_pNo = MakeButton(m_pButtonRow, "btn_cancel.png", "btn_cancel_over.png", "btn_cancel_click.png",
                       QString(), 60, 25);
    m_pDevices = MakeButton(m_pButtonRow, "btn_big.png", "btn_big_over.png", "btn_big_click.png",
                            tr("My Devices"), 107, 28);
    m_pWideCancel = MakeButton(m_pButtonRow, "btn_big.png", "btn_big_over.png", "btn_big_click.png",
                               tr("Cancel"), 107, 28);
    m_pConnect = MakeButton(m_pButtonRow, "connection_btn.png", "connection_btn_over.png",
                            "connection_btn_click.png", QString(), 220, 25);

    auto* row = new QHBoxLayout(m_pButtonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Equal stretches at both ends keep the visible buttons in the middle; hidden ones take no
    // room in the layout.
    row->addStretch(150);
    for (QPushButton* b : {m_pOK, m_pConnect, m_pDevices, m_pCancel, m_pExit, m_pYes, m_pNo, m_pWideCancel})
        row->addWidget(b);
    row->addStretch(150);

    // Queued, the slots run from the event loop once the click has been handled: Answer hides the
    // box and handles further events, which should not happen inside the button's own mouse
    // handling.
    const auto queued = Qt::QueuedConnection;
    connect(m_pOK, &QPushButton::clicked, this, &TAVIMsgBox::On_OKClicked, queued);
    connect(m_pExit, &QPushButton::clicked, this, &TAVIMsgBox::On_ExitClicked, queued);
    connect(m_pCancel, &QPushButton::clicked, this, &TAVIMsgBox::On_CancelClicked, queued);
    connect(m_pWideCancel, &QPushButton::clicked, this, &TAVIMsgBox::On_CancelClicked, queued);
    connect(m_pYes, &QPushButton::clicked, this, &TAVIMsgBox::On_YesClicked, queued);
    connect(m_pNo, &QPushButton::clicked, this, &TAVIMsgBox::On_NoClicked, queued);
    connect(m_pDevices, &QPushButton::clicked, this, &TAVIMsgBox::On_DeviceManagerPage, queued);
    connect(m_pConnect, &QPushButton::clicked, this, &TAVIMsgBox::On_ConnectRemotoClicked, queued);

    // Only a starting value: ShowMsg starts this timer with the interval current at that moment,
    // so a later SetTimings still counts.
    m_ProgressTimer.setInterval(m_Timings.progressIntervalMs);
    connect(&m_ProgressTimer, &QTimer::timeout, this, &TAVIMsgBox::On_ProgressTimeup, queued);
    m_NextMsgTimer.setSingleShot(true);
    // "3 s after the close" means at least 3 s: a coarse timer may fire early.
    m_NextMsgTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_NextMsgTimer, &QTimer::timeout, this, &TAVIMsgBox::On_NextMsg, queued);
    m_TimeoutTimer.setSingleShot(true);
    connect(&m_TimeoutTimer, &QTimer::timeout, this, &TAVIMsgBox::On_TimedOut, queued);

    PlaceDefaults();
    SetStyle(-1);
}

TAVIMsgBox::~TAVIMsgBox() {
    m_ProgressTimer.stop();
    m_NextMsgTimer.stop();
    m_TimeoutTimer.stop();
    // The base destructors still hide the window: the line's signal must
    // not reach this part of the box any more.
    if (m_Line) disconnect(m_Line, nullptr, this, nullptr);
    s_Instance.Forget(this);
}

// The old line is disconnected first, so that its Freed no longer starts this box's queue. The box
// does not own the line: m_Line is a QPointer and reads null once the line is destroyed.
void TAVIMsgBox::SetBoxLine(tavi::ui::BoxLine* line) {
    if (m_Line == line) return;
    if (m_Line) disconnect(m_Line, nullptr, this, nullptr);
    m_Line = line;
    if (!line) return;
    line->Watch(this);
    connect(line, &tavi::ui::BoxLine::Freed, this, &TAVIMsgBox::On_LineFreed);
}

// Busy on any of three grounds: on the screen, at work in a BusyScope though perhaps hidden, or
// another box has the line. Passing this leaves the box itself out of the last test.
bool TAVIMsgBox::IsBusy() const { return isVisible() || m_iBusy > 0 || (m_Line && m_Line->IsTaken(this)); }

// Scopes nest: the outermost takes the turn in the line and gives it back. While ShowMsg runs a
// modal loop m_iBusy is 1; a button's Answer raises it to 2 and its end leaves 1, so the turn is
// kept until ShowMsg returns.
TAVIMsgBox::BusyScope::BusyScope(TAVIMsgBox* box) : m_Box(box) {
    if (box->m_iBusy++ == 0 && box->m_Line) box->m_Line->Hold(box);
}

TAVIMsgBox::BusyScope::~BusyScope() {
    if (!m_Box || --m_Box->m_iBusy > 0) return;
    // The counter is already 0, so it no longer makes the box busy for handlers of Freed. They run
    // before LetGo returns and could destroy the box, hence the second test of m_Box.
    if (m_Box->m_Line) m_Box->m_Line->LetGo(m_Box);
    // A next-request tick that came meanwhile found the box busy.
    if (m_Box) m_Box->On_LineFreed();
}

// A wait already running is left alone, so several Freed signals in a row do not put off the next
// request.
void TAVIMsgBox::On_LineFreed() {
    // What waited while another box showed, or while this one was at work,
    // comes as after a close of this one.
    if (!m_Queue.isEmpty() && !IsBusy() && !m_NextMsgTimer.isActive())
        m_NextMsgTimer.start(m_Timings.nextMsgIntervalMs);
}

// The hide comes without m_bUserEnded, so hideEvent records MBR_UNANSWERED. For a modal request it
// also ends exec, and ShowMsg returns that code; no OnClicked goes out.
void TAVIMsgBox::On_TimedOut() {
    // The timer stops at every hide: it only ever ends the request that started it.
    if (isVisible() && !(m_iStyle & MBS_PROGRESS)) HideBox();
}

// Starting geometry: SetStyle sizes these again from the background picture and keeps the upper
// left corner of the text areas.
void TAVIMsgBox::PlaceDefaults() {
    m_pText->setGeometry(40, 110, 380, 190);
    m_pBrowser->setGeometry(40, 110, 380, 190);
    if (m_pWebView) m_pWebView->setGeometry(40, 110, 380, 190);
    m_pButtonRow->setGeometry(40, 310, 400, 50);
}

void TAVIMsgBox::EnsureWebView() {
    if (m_pWebView) return;
    // Made on the first web request: most runs never need the web engine.
    m_pWebView = new TaviWebView(this);
    m_pWebView->ApplySettings(true, false);
    m_pWebView->setStyleSheet(
        QStringLiteral("QWebEngineView{ font-family:Arial; font-size: 15pt; background: white}") +
        QLatin1String(kBoxScrollBarRules));
    m_pWebView->setGeometry(40, 110, 380, 190);
    m_pWebView->hide();
}

bool TAVIMsgBox::SetBackgroundPicture(const QString& name) {
    const QSize before = m_pBackground->size();
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(name));
    return m_pBackground->size() != before;
}

// Returns MBR_QUEUED when busy, even if bQueue is false and the request is dropped. The progress
// box gives MBR_OK as soon as its modal run ends. Otherwise m_iResult is returned; for a modeless
// request it may be read before the user has answered, so the answer is taken with GetResult in
// the OnClicked handler.
int TAVIMsgBox::ShowMsg(MsgBoxInfo info) {
    if (IsBusy()) {
        if (info.bQueue)
            Enqueue(info);
        return MBR_QUEUED;
    }
    BusyScope busy(this);
    QPointer<TAVIMsgBox> self(this);

    SetStyle(-1);
    m_bAutoClose = info.bAutoClose;
    // The starting result is also the answer for Escape: keyPressEvent only marks the end as the
    // user's and sets no code, so this value stands unless On_CBChanged has replaced it.
    m_iResult = MBR_EXIT;
    m_bUserEnded = false;
    m_bShown = false;
    m_BrowserText.clear();
    m_iStyle = info.iStyle;
    m_iTick = 0;
    m_TimeoutTimer.stop();
    {
        // Every question starts with its check box clear: a tick left from
        // an earlier box would answer for an option the user never saw.
        const QSignalBlocker block(m_pCheck);
        m_pCheck->setChecked(false);
    }

    // Neither iMode nor iTimeoutMs is looked at in this branch: the progress box starts modal, and
    // its ticks end it.
    if (info.iStyle & MBS_PROGRESS) {
        m_pBackground->hide();
        m_pText->hide();
        SetLabelPixmap(m_pProgressBk, 0, 0, GetGameImagePath(QStringLiteral("TAVI_progressing_BK.png")));
        m_pProgressBk->show();
        resize(m_pProgressBk->size());
        m_pCheck->hide();
        if (m_pWebView) m_pWebView->hide();
        m_pBrowser->hide();
        m_pExit->hide();
        m_pProgressPic->show();
        m_pProgressPic->raise();
        m_pProgressText->setText(info.sText);
        m_pProgressText->show();
        m_pProgressText->raise();
        // Counting from 1, the 50th tick brings m_iTick to 51, the first value above
        // kProgressEndTicks (50): 50 ticks of 500 ms make 25 s.
        m_iTick = 1;
        MoveToCenter();
        QCoreApplication::processEvents();
        if (!self) return MBR_OK;
        m_ProgressTimer.start(m_Timings.progressIntervalMs);
        // Tells the first tick that there is a modal run to end. On_ProgressTimeup clears it, so
        // the later ticks leave the box on the screen.
        m_bInModal = true;
        exec();
        if (!self) return MBR_OK;
        m_bInModal = false;
        return MBR_OK;
    }

    m_ProgressTimer.stop();
    m_pProgressBk->hide();
    m_pProgressPic->hide();
    m_pProgressText->hide();
    m_pBackground->show();
    // This picture stays when the style carries no picture bit, as with MBS_OK alone; SetStyle
    // replaces it otherwise.
    SetBackgroundPicture(QStringLiteral("tavi_caution_bg.png"));
    resize(m_pBackground->size());
    PlaceDefaults();
    MoveToCenter();
    // Has to come before the content is set: with MBS_WEB it is this call that makes m_pWebView,
    // which ShowHtml below needs.
    SetStyle(info.iStyle);

    if (info.iStyle & MBS_WEB) {
        m_pWebView->ShowHtml(info.sText, QUrl());
    } else if (info.iStyle & MBS_TEXTBROWSER) {
        if (info.iStyle & MBS_HTML)
            m_pBrowser->setHtml(info.sText);
        else
            m_pBrowser->setPlainText(info.sText);
        // Kept for On_anchorClicked, which puts the message back after a click.
        m_BrowserText = info.sText;
    } else {
        m_pText->setAlignment(info.alignment);
        m_pText->setText(info.sText);
    }
    update();

    // Started before the box shows, because exec returns only when the request is over.
    if (info.iTimeoutMs > 0) m_TimeoutTimer.start(info.iTimeoutMs);
    if (info.iMode == MBM_MODELESS) {
        show();
    } else {
        m_bInModal = true;
        exec();
        if (!self) return m_iResult;
        m_bInModal = false;
        // Still shown: the program's exit ended the modal run, not the user.
        if (isVisible()) hide();
        // Without a show there was no hideEvent to replace the starting MBR_EXIT, which the caller
        // would take for the user's Escape.
        if (!m_bShown) m_iResult = MBR_UNANSWERED;
    }
    // Copied before events run, for the case that the box does not survive them.
    const int result = m_iResult;
    QCoreApplication::processEvents();
    if (!self) return result;
    // SetStyle may have changed the size since the box was centred, so a modeless box still
    // showing is placed again.
    MoveToCenter();
    // Read again instead of using the copy: an event just handled may have changed it, such as a
    // click in a modeless box.
    return m_iResult;
}

// Starts from the bare state, with the label shown and buttons, check box, browser, web view, QR
// code and animation hidden, so that nothing is left over from the last request. The value -1
// stops there; it is tested before the bits because -1 has all of them set and would match each
// test.
void TAVIMsgBox::SetStyle(int style) {
    m_pMovie->stop();
    m_pAnimation->hide();
    for (QPushButton* b : {m_pOK, m_pConnect, m_pDevices, m_pCancel, m_pExit, m_pYes, m_pNo, m_pWideCancel})
        b->hide();
    m_pCheck->hide();
    m_pBrowser->hide();
    if (m_pWebView) m_pWebView->hide();
    m_pQrCode->hide();
    m_pText->show();
    if (style == -1) {
        update();
        return;
    }

    if (style & MBS_TEXTBROWSER) {
        m_pBrowser->show();
        m_pText->hide();
    }
    // MBS_WEB wins over MBS_TEXTBROWSER, in the same order as ShowMsg fills in the text.
    if (style & MBS_WEB) {
        EnsureWebView();
        m_pBrowser->hide();
        m_pWebView->show();
        m_pText->hide();
    }

    // The first match decides: MBS_OK | MBS_CANCEL shows OK alone. Pairs such as Yes and No hang
    // on a single bit.
    if (style & MBS_OK) {
        m_pOK->setEnabled(true);
        m_pOK->show();
    } else if (style & MBS_CONNECTREMOTE) {
        m_pConnect->show();
        m_pCancel->show();
    } else if (style & MBS_CANCEL) {
        m_pCancel->show();
    } else if (style & MBS_EXIT) {
        m_pExit->show();
    } else if (style & MBS_YESNO) {
        m_pYes->show();
        m_pNo->show();
    } else if (style & (MBS_DEVICES | MBS_DEVICES2)) {
        m_pDevices->show();
        m_pWideCancel->show();
    }

    if (style & (MBS_CHECK1 | MBS_CHECK2 | MBS_CHECK3)) {
        m_pCheck->adjustSize();
        m_pCheck->show();
    }

    // Reads the height when it is called, so it has to follow SetBackgroundPicture: on a
    // background 400 high the check box lands at y = 340.
    const auto placeCheck = [this] { m_pCheck->move(40, m_pBackground->height() - 60); };
    if (style & MBS_PINCODE) {
        SetBackgroundPicture(QStringLiteral("insert pincode.png"));
        placeCheck();
    } else if (style & MBS_WARNING) {
        SetBackgroundPicture(QStringLiteral("tavi_warning_bg.png"));
        placeCheck();
    } else if (style & MBS_CAUTION) {
        SetBackgroundPicture(QStringLiteral("tavi_caution_bg.png"));
        placeCheck();
    } else if (style & MBS_CONNECTING) {
        SetBackgroundPicture(QStringLiteral("tavi_caution_bg.png"));
        placeCheck();
        // On a background 460 wide the animation starts at x = 230 - 115 = 115.
        m_pAnimation->setGeometry(m_pBackground->width() / 2 - 231 / 2, 100, 231, 86);
        m_pAnimation->show();
        m_pMovie->start();
    } else if (style & MBS_QRCODE) {
        SetBackgroundPicture(QStringLiteral("tavi_caution_3.png"));
        SetLabelPixmap(m_pQrCode, 151, 100, GetGameImagePath(QStringLiteral("img_qr_code.png")));
        m_pQrCode->show();
    } else if (style & MBS_SETTINGUPDATE) {
        SetBackgroundPicture(QStringLiteral("tavi_setting_update_bg.png"));
        placeCheck();
    }

    // Measured after the picture is set, since the content follows its size. On a background of
    // 460 by 400 the text gets 380 by 215; starting at y = 110 it ends at 325, where the button
    // row begins (400 - 75). The web view stops 10 pixels earlier.
    const int bw = m_pBackground->width();
    const int bh = m_pBackground->height();
    m_pBrowser->resize(bw - 80, bh - 185);
    m_pText->resize(bw - 80, bh - 185);
    if (m_pWebView) m_pWebView->resize(bw - 80, bh - 195);
    m_pButtonRow->setGeometry(40, bh - 75, bw - 80, 50);
    // The check box lies over the button row's empty left part: above it,
    // or the row would take its clicks.
    m_pCheck->raise();
    resize(m_pBackground->size());
    update();
}

// When the box is free this does nothing: the request is neither shown nor stored.
void TAVIMsgBox::QueueMsg(MsgBoxInfo info) {
    if (IsBusy() && info.bQueue)
        Enqueue(info);
}

// The time limit counts from here, not from the show: a request with 10000 ms that waits 4000 ms
// has 6000 ms left when On_NextMsg takes it. The bAutoClose flag is not kept.
void TAVIMsgBox::Enqueue(const MsgBoxInfo& info) {
    Waiting w{info.sText, info.iStyle, info.alignment, info.iMode};
    if (info.iTimeoutMs > 0) w.expires = QDeadlineTimer(info.iTimeoutMs);
    m_Queue.append(w);
}

void TAVIMsgBox::HideIfAutoClose() {
    if (isVisible() && m_bAutoClose) HideBox();
}

void TAVIMsgBox::MoveToCenter() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect r = screen->geometry();
    // The screen's own corner is added because the primary screen need not start at (0, 0). A box
    // 460 wide on a screen 1920 wide goes 730 from its left edge.
    move(r.left() + (r.width() - width()) / 2, r.top() + (r.height() - height()) / 2);
}

// Handles pending events up to twice after the hide. A handler may destroy the box, so a caller
// that goes on to use members needs its own QPointer, as Answer has.
void TAVIMsgBox::HideBox() {
    QPointer<TAVIMsgBox> self(this);
    hide();
    for (int i = 0; i < 2 && self; ++i) QCoreApplication::processEvents();
}

void TAVIMsgBox::showEvent(QShowEvent* event) {
    m_bShown = true;
    QDialog::showEvent(event);
}

void TAVIMsgBox::hideEvent(QHideEvent* event) {
    // The progress box has no answer to lose: it goes by itself or by its caller.
    if (!m_bUserEnded && !(m_iStyle & MBS_PROGRESS)) m_iResult = MBR_UNANSWERED;
    m_TimeoutTimer.stop();
    QDialog::hideEvent(event);
    // Starting a running timer begins its wait anew, so the delay counts from the latest hide. A
    // box the slot no longer holds starts none.
    if (s_Instance.Peek() == this) m_NextMsgTimer.start(m_Timings.nextMsgIntervalMs);
}

void TAVIMsgBox::keyPressEvent(QKeyEvent* event) {
    // Escape closes the box as its user's answer; the result stays as it was.
    if (event->matches(QKeySequence::Cancel) && isVisible()) m_bUserEnded = true;
    // QDialog rejects the dialog on Escape and so hides it; hideEvent runs inside this call and
    // has to find the flag already set.
    QDialog::keyPressEvent(event);
}

void TAVIMsgBox::closeEvent(QCloseEvent* event) {
    // The window system's close is the user's; close() from the program is not.
    if (event->spontaneous() && isVisible()) m_bUserEnded = true;
    QDialog::closeEvent(event);
}

int TAVIMsgBox::CheckedResult(int clear, int ticked) const { return m_pCheck->isChecked() ? ticked : clear; }

// With MBS_RECOVERY any button or check box change goes out as OnCancelRecover, and OnClicked
// stays silent.
void TAVIMsgBox::EmitClicked() {
    if (m_iStyle & MBS_RECOVERY)
        emit OnCancelRecover();
    else
        emit OnClicked();
}

// The order counts. m_bUserEnded is set before the hide, or hideEvent would replace the result
// with MBR_UNANSWERED. The signal comes last, so its handler finds the box down and the answer in
// GetResult. The scope keeps a request arriving in between from overwriting m_iResult and
// m_iStyle, which EmitClicked still reads.
void TAVIMsgBox::Answer(int result) {
    BusyScope busy(this);
    QPointer<TAVIMsgBox> self(this);
    m_iResult = result;
    m_bUserEnded = true;
    m_bAnswering = true;
    HideBox();
    if (!self) return;
    m_bAnswering = false;
    EmitClicked();
}

// OK, Exit and Cancel have a second code for a ticked check box; the other buttons answer the same
// either way.
void TAVIMsgBox::On_OKClicked() { Answer(CheckedResult(MBR_OK, MBR_OK_TICKED)); }
void TAVIMsgBox::On_ExitClicked() { Answer(CheckedResult(MBR_EXIT, MBR_EXIT_TICKED)); }
void TAVIMsgBox::On_CancelClicked() { Answer(CheckedResult(MBR_CANCEL, MBR_CANCEL_TICKED)); }
void TAVIMsgBox::On_YesClicked() { Answer(MBR_YES); }
void TAVIMsgBox::On_NoClicked() { Answer(MBR_NO); }
void TAVIMsgBox::On_ConnectRemotoClicked() { Answer(MBR_CONNECTREMOTE); }
void TAVIMsgBox::On_DeviceManagerPage() { Answer(MBR_DEVICES); }

// Reports a toggle at once, without hiding the box. The code also replaces the starting MBR_EXIT,
// so Escape after ticking an MBS_CHECK1 box answers MBR_CHECK1_ON, while a button pressed later
// overwrites it. Without one of the three bits nothing is reported.
void TAVIMsgBox::On_CBChanged(int state) {
    const bool ticked = state == Qt::Checked;
    if (m_iStyle & MBS_CHECK1)
        m_iResult = ticked ? MBR_CHECK1_ON : MBR_CHECK1_OFF;
    else if (m_iStyle & MBS_CHECK2)
        m_iResult = ticked ? MBR_CHECK2_ON : MBR_CHECK2_OFF;
    else if (m_iStyle & MBS_CHECK3)
        m_iResult = ticked ? MBR_CHECK3_ON : MBR_CHECK3_OFF;
    else
        return;
    BusyScope busy(this);
    EmitClicked();
}

void TAVIMsgBox::On_ProgressTimeup() {
    // A tick posted before the loading box went must not end the modal run
    // of the box that took its place.
    if (!(m_iStyle & MBS_PROGRESS)) return;
    BusyScope busy(this);
    QPointer<TAVIMsgBox> self(this);
    ++m_iTick;
    if (m_bInModal) {
        // Let the caller go on: end the modal run, stay on screen modeless.
        // Modality changes only while hidden: changed on screen, the box
        // would stay on the modal stack and block every other window.
        m_bInModal = false;
        // The hide ends exec, but ShowMsg goes on only after this handler has returned, and by
        // then show has put the box back on the screen.
        accept();
        setWindowModality(Qt::NonModal);
        show();
    }
    // The test of the timer keeps a tick posted before the stop from ending the box a second time.
    if (m_iTick > kProgressEndTicks && m_ProgressTimer.isActive()) {
        m_ProgressTimer.stop();
        accept();
        HideBox();
    } else if (isVisible()) {
        activateWindow();
        QCoreApplication::processEvents();
    }
}

void TAVIMsgBox::On_NextMsg() {
    // Another box of the line showing: its going starts the timer again.
    if (IsBusy()) return;
    // A request whose time ran out while it waited is out of date.
    while (!m_Queue.isEmpty() && m_Queue.first().expires.hasExpired()) {
        // The loop stops at the first request still in time; one behind it that has run out is
        // dropped when it reaches the front.
        m_Queue.removeFirst();
        qDebug("TAVIMsgBox::On_NextMsg , a request out of date is dropped");
    }
    if (m_Queue.isEmpty()) return;
    // Taken out before ShowMsg, which may last as long as the box is open while new requests are
    // appended.
    const Waiting w = m_Queue.takeFirst();
    MsgBoxInfo info;
    info.sText = w.sText;
    info.iStyle = w.iStyle;
    info.alignment = w.alignment;
    info.iMode = w.iMode;
    // Whatever it has left of its time.
    info.iTimeoutMs =
        w.expires.isForever() ? 0 : static_cast<int>(std::max<qint64>(1, w.expires.remainingTime()));
    // The floor of 1 ms above matters: a deadline running out just after the check would otherwise
    // give 0, which means no limit.
    info.bAutoClose = false;
    info.bQueue = true;
    // IsBusy was false above and no events have run since, so this shows the request instead of
    // queueing it again.
    ShowMsg(info);
}

// The address goes out percent-encoded. The text is then set again the way ShowMsg set it, as HTML
// or plain by MBS_HTML.
void TAVIMsgBox::On_anchorClicked(const QUrl& url) {
    emit LinkToOpen(url.toString(QUrl::FullyEncoded));
    // Keep the message in place of whatever the browser would show.
    if (m_iStyle & MBS_HTML)
        m_pBrowser->setHtml(m_BrowserText);
    else
        m_pBrowser->setPlainText(m_BrowserText);
}

void TAVIMsgBox::OnLinkActivated(const QString& link) {
    qDebug().noquote() << "TAVIMsgBox::OnLinkActivated"
                       << " Url:" + LoggableLink(link);
    // A label's link may name the program folder by its placeholder; replaced here, receivers get
    // a complete link. The log line above has it as LoggableLink returns it.
    emit LinkToOpen(ExpandAppPathLink(link, GetProgramFolder()));
}

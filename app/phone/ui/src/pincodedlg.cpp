#include <tavi/phone/pincodedlg.h>

#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>

#include <QApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

const char* const kPhoneBackground = "insert pincode.png";
const char* const kAndroidBackground = "insert pincode_and.png";

}  // namespace

PinCodeDlg::PinCodeDlg() : QDialog(nullptr, Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("TAVI"));
    m_pBackground = new QLabel(this);
    m_sBackground = QLatin1String(kPhoneBackground);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(m_sBackground));
    resize(m_pBackground->size());

    m_pName = new QLabel(this);
    m_pName->setFixedSize(400, 40);
    m_pName->move(49, 15);
    m_pName->setStyleSheet(QStringLiteral("QLabel{font-size: 12pt; font: bold; color: white};"));
    m_pName->setTextFormat(Qt::RichText);

    m_pPin = new QLineEdit(this);
    m_pPin->setGeometry(72, 99, 340, 20);
    m_pPin->setMaxLength(4);
    m_pPin->setStyleSheet(QStringLiteral("QLineEdit{border: 0px; background: white; color: black}"));
    m_pPin->setValidator(new QIntValidator(0, 9999, m_pPin));

    m_pOK = new QPushButton(this);
    SetButtonStyle(m_pOK, 160, 315, QStringLiteral("btn_ok.png"), QStringLiteral("btn_ok_over.png"),
                   QStringLiteral("btn_ok_click.png"), QString(), QString());
    m_pCancel = new QPushButton(this);
    SetButtonStyle(m_pCancel, 245, 315, QStringLiteral("btn_cancel.png"), QStringLiteral("btn_cancel_over.png"),
                   QStringLiteral("btn_cancel_click.png"), QString(), QString());
    // Return is OK's wherever the focus is, and a click leaves the focus in
    // the field (Tab and Space still reach the buttons): the button clicked
    // last never becomes the focused or default one of the next prompt.
    for (QPushButton* b : {m_pOK, m_pCancel}) {
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(false);
    }
    m_pOK->setDefault(true);
    connect(m_pOK, &QPushButton::clicked, this, &PinCodeDlg::OnOK);
    connect(m_pCancel, &QPushButton::clicked, this, &PinCodeDlg::OnCancel);
}

PinCodeDlg::~PinCodeDlg() = default;

void PinCodeDlg::SetDeviceKind(int iKind) {
    m_sBackground = QLatin1String(iKind == 2 ? kAndroidBackground : kPhoneBackground);
    const QSize keep = size();
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(m_sBackground));
    resize(keep);
}

void PinCodeDlg::SetDeviceName(const QString& sName) {
    // Names come from the network and the label renders rich text.
    m_pName->setText(QStringLiteral("<font color=\"#FFFFFF\">[<a>") + EscapeRichText(sName) +
                     QStringLiteral("</a>]</font>"));
}

unsigned int PinCodeDlg::GetPinCode() const {
    bool ok = false;
    const unsigned int pin = m_pPin->text().toUInt(&ok, 10);
    return ok ? pin : 0;
}

void PinCodeDlg::CancelPrompt() { OnCancel(); }

int PinCodeDlg::ExecModalTo(QWidget* owner) {
    // Application modal would block every window of the program, the tray
    // icon's among them on X11, and with it the tray menu's Exit.
    setWindowModality(Qt::WindowModal);
    QWindow* transient = nullptr;
    if (owner) {
        QWidget* top = owner->window();
        top->winId();  // a main window not shown yet has no native window
        transient = top->windowHandle();
    }
    winId();
    windowHandle()->setTransientParent(transient);
    // A window manager may still give the blocked main window the focus on
    // a click (openbox does), and the keys typed next would be lost.
    m_LastFocus = windowHandle();
    const QMetaObject::Connection watch =
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this, transient](QWindow* focused) {
            if (!focused) return;
            if (focused != transient) {
                m_LastFocus = focused;
                return;
            }
            // Once the activation is through: the main window's own
            // activation on showing happens first.
            QTimer::singleShot(0, this, &PinCodeDlg::ReturnFocus);
        });
    const int result = exec();
    QObject::disconnect(watch);
    return result;
}

void PinCodeDlg::ReturnFocus() {
    if (!isVisible()) return;
    QWindow* target = m_LastFocus && m_LastFocus->isVisible() ? m_LastFocus.data() : nullptr;
    if (!target) {
        // With both players' prompts open, the one opened last.
        QWidget* modal = QApplication::activeModalWidget();
        target = modal ? modal->windowHandle() : windowHandle();
    }
    if (target != windowHandle()) {
        target->raise();
        target->requestActivate();
        return;
    }
    raise();
    activateWindow();
    FocusPin();
}

void PinCodeDlg::FocusPin() {
    m_pPin->setFocus(Qt::ActiveWindowFocusReason);
    m_pPin->selectAll();
}

void PinCodeDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Opened, or given the focus back: the field keeps the PIN typed last,
    // selected so that typing replaces it and Return alone sends it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FocusPin();
}

void PinCodeDlg::OnOK() {
    const QString text = m_pPin->text();
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        ShowMessage(tr("Pin code cannot contain \"+\" or \"-\""));
        return;
    }
    if (text.trimmed().isEmpty()) {
        ShowMessage(tr("Please enter pin code"));
        return;
    }
    bool ok = false;
    text.toUInt(&ok, 10);
    if (ok && text.size() <= 4) {
        done(kResultOK);
        return;
    }
    ShowMessage(tr("Pin code only accept 4 digits (0~9)"));
}

void PinCodeDlg::OnCancel() {
    done(kResultCancel);
    close();
}

void PinCodeDlg::ShowMessage(const QString& sText) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (!box) return;
    const bool active = isActiveWindow();
    box->ShowMsg(tavi::ui::MsgBoxRequest(sText, MBS_CAUTION | MBS_OK));
    // The box took the focus from the prompt; a window manager need not
    // hand it back once the box is gone.
    if (active && isVisible()) activateWindow();
}

void PinCodeDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        m_DragOffset = event->position().toPoint();
    }
    QDialog::mousePressEvent(event);
}

void PinCodeDlg::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_DragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void PinCodeDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_bDragging = false;
    QDialog::mouseReleaseEvent(event);
}

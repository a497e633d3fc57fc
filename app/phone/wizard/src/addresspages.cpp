// The phone's address (typed, or shown for a listed device) and its PIN.
#include <tavi/phone/wizardpages.h>

#include "wizardcommon.h"

#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/wizardlink.h>
#include <tavi/ui/dpirule.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QRegularExpressionValidator>
#include <QtDebug>

using namespace tavi::phone;

namespace {

// Two wizard pages live here: one takes or shows an IPv4 address in four boxes, the other takes a
// four-digit PIN. They pass their results on as wizard fields rather than by calling each other.
// The address page reads ManualDevice when shown to choose between typed and listed mode, and its
// NextId joins the boxes into ManualIP. The PIN page compares ManualIP with this machine's
// adapters when shown, so that field has to be written first, and its ValidatePage stores PinCode
// for the connection attempt.
QString FieldStyle() {
    return QStringLiteral(
               "QLineEdit {font: %1pt; font-family: Arial; font-weight:bold; color: #FFFFFF; background-color: "
               "#666666; border: 0px; }")
        .arg(DpiRulePoints(10));
}

// Boxes 2 to 4 take decimal digits only: QIntValidator alone also takes a
// sign ("+2").
class OctetValidator : public QIntValidator {
public:
    explicit OctetValidator(QObject* parent) : QIntValidator(0, 255, parent) {}
    State validate(QString& input, int& pos) const override {
        // An empty box passes this loop and is judged by the base class, so deleting all the
        // digits stays possible while editing.
        for (QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
        return QIntValidator::validate(input, pos);
    }
};

// The PIN field. A plain click that brings the focus in, or lands in a
// full field (the page shows "0000"), selects the whole PIN as the page's
// showing does, so what is typed replaces it: a caret in a full field
// refuses every digit. A click in a PIN partly typed places the caret; a
// drag selects as ever.
class PinEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        // Remembered for the release that follows: focus gained by Tab or by code clears the flag,
        // so it cannot turn a later click into a select-all.
        m_bClickFocus = event->reason() == Qt::MouseFocusReason;
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        // Read after the base class has handled the release, so hasSelectedText() tells a finished
        // drag from a plain click. With "12" in a field that already has the focus, neither
        // condition in the brackets holds and the caret stays where the click put it.
        const bool whole = event->button() == Qt::LeftButton && !hasSelectedText() &&
                           (m_bClickFocus || text().size() >= maxLength());
        // Cleared on each release, whichever button it was, so the focus click counts once.
        m_bClickFocus = false;
        if (whole) selectAll();
    }

private:
    // True from a focus gain by mouse until the next mouse release.
    bool m_bClickFocus = false;
};

// A box's number in decimal without leading zeros ("010" is 10, "000" is
// 0): the library's resolver reads a leading zero as octal.
QString DecimalPart(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Text that is no number, such as an empty box, comes back unchanged, so a blank box stays
    // blank in the joined address.
    return ok ? QString::number(value) : text;
}

}  // namespace

// ---- IPAddressPage ----------------------------------------------------------------------

IPAddressPage::IPAddressPage(WizardLink* pLink, QWidget* parent) : WizardPage(parent), m_pLink(pLink) {
    qDebug("IPAddressPage::IPAddressPage Constructor");
    SetTitle(QString());
    m_pTitle = MakeWizardLabel(this, 10, 5, 200, 20, 10, kRed, tr("Please enter your ip address:"));
    int x = m_pTitle->x();
    const int y = m_pTitle->y() + m_pTitle->height() + 2;
    for (int i = 0; i < 4; ++i) {
        // The first box starts empty and the others hold "000", so the page is incomplete until a
        // first number is typed. Boxes left at "000" count as 0.
        auto* edit = new QLineEdit(i == 0 ? QString() : QStringLiteral("000"), this);
        edit->setGeometry(x, y, 30, 20);
        // A box is 30 wide with a gap of 4, which puts the four boxes 0, 34, 68 and 102 to the
        // right of the title's left edge.
        x += 30 + 4;
        edit->setAlignment(Qt::AlignCenter);
        // The page watches the boxes' key releases in eventFilter to move between them.
        edit->installEventFilter(this);
        edit->setStyleSheet(FieldStyle());
        if (i == 0) {
            // Takes 1 to 255 without a leading zero, so "0" and "256" are refused. The pattern
            // itself limits the box to three digits, which is why setMaxLength is needed just for
            // the other boxes. The box is the validator's parent and deletes it.
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5]")), edit));
        } else {
            edit->setMaxLength(3);
            edit->setValidator(new OctetValidator(edit));
        }
        m_edtIP[i] = edit;
    }
    m_pDesc = MakeWizardLabel(this, m_edtIP_1->x(), m_edtIP_1->y() + m_edtIP_1->height() + 3,
                              kTextBesidePictureWidth, 260, 10, kGrey, tr("Page Ip address desc:"));
    m_pPicture = new QLabel(this);
    SetLabelPixmap(m_pPicture, 250, 30, GetGameImagePath(QStringLiteral("img_iph_ipaddress.png")));
    // Connected once all four boxes exist, because a change in one box may move the focus to the
    // next.
    connect(m_edtIP_1, &QLineEdit::textChanged, this, &IPAddressPage::OnedtIP_1Changed);
    connect(m_edtIP_2, &QLineEdit::textChanged, this, &IPAddressPage::OnedtIP_2Changed);
    connect(m_edtIP_3, &QLineEdit::textChanged, this, &IPAddressPage::OnedtIP_3Changed);
    connect(m_edtIP_4, &QLineEdit::textChanged, this, &IPAddressPage::OnedtIP_4Changed);
}

IPAddressPage::~IPAddressPage() { qDebug("IPAddressPage::~IPAddressPage Denstructor"); }

// Needs four parts, which both callers that split an address check beforehand. Each setText that
// changes a box runs its change handler as typing does, so filling in an address may move the
// focus and emits CompleteChanged.
void IPAddressPage::SetFields(const QStringList& parts, bool bEnabled) {
    for (int i = 0; i < 4; ++i) {
        m_edtIP[i]->setText(parts.at(i));
        m_edtIP[i]->setEnabled(bEnabled);
    }
}

// Has three modes, by ManualDevice: "Y" fills the boxes from ManualIP for editing, an empty value
// first sets up a manual connection, and "N" shows the listed device's address in disabled boxes.
void IPAddressPage::showEvent(QShowEvent* event) {
    qDebug("IPAddressPage::showEvent");
    WizardPage::showEvent(event);
    const QString manual = Field(QStringLiteral("ManualDevice"));
    if (manual == QLatin1String("Y")) {
        m_pTitle->setText(tr("Please enter your ip address:"));
        m_pDesc->setText(tr("Page Ip address desc:"));
        const QString ip = Field(QStringLiteral("ManualIP"));
        // "..." splits into four empty parts and clears the boxes. An empty ManualIP splits into a
        // single part, so the boxes keep what they hold.
        const QStringList parts = ip.split(QLatin1Char('.'));
        if (parts.size() == 4)
            SetFields(parts, true);
        else
            qDebug().noquote() << "manual ip format is not corret:" << ip;
    } else if (manual.isEmpty()) {
        // Translated in the context of DevicesPage because that page compares DeviceName with its
        // own translation of this text; another context could give a different wording and the
        // comparison would fail.
        SetField(QStringLiteral("DeviceName"), QCoreApplication::translate("DevicesPage", "connect by manual"));
        SetField(QStringLiteral("ManualDevice"), QStringLiteral("Y"));
        // Three dots stand for four blank numbers, the same value that the device list stores for
        // a manual connection.
        SetField(QStringLiteral("ManualIP"), QStringLiteral("..."));
        SetFields(QStringLiteral("...").split(QLatin1Char('.')), true);
    } else if (manual == QLatin1String("N")) {
        // Looked up by name at each showing, since a device may have gone since it was picked from
        // the list.
        const DeviceRecord* record = m_pLink ? m_pLink->FindDevice(Field(QStringLiteral("DeviceName"))) : nullptr;
        if (!record || record->IsNull()) {
            ShowWizardWarning(tr("iPhone device is be removed"), MBS_WARNING | MBS_OK);
            if (GetWizard()) GetWizard()->OnBack(6);
            return;
        }
        m_pTitle->setText(tr("Your device ip address is:"));
        m_pDesc->setText(tr("Page Ip address do not manual setup desc:"));
        // The address is shown for information: the boxes are disabled, and NextId leaves ManualIP
        // alone in this mode.
        const QStringList parts = record->address.split(QLatin1Char('.'));
        if (parts.size() == 4)
            SetFields(parts, false);
        else
            qDebug().noquote() << "device ip format is not correct:" << record->address;
    }
    // Done last, so a device that has vanished returns above without touching the picture.
    UpdatePicture();
}

// Type 2 is what the Android link on the device choice page sets; other values get the iPhone
// picture.
void IPAddressPage::UpdatePicture() {
    SetLabelPixmap(m_pPicture, 250, 30,
                   GetGameImagePath(m_iDeviceType == 2 ? QStringLiteral("img_and_ipaddress.png")
                                                       : QStringLiteral("img_iph_ipaddress.png")));
}

// Three digits complete the number and move the focus on. A shorter one such as "10" needs the
// period or right arrow key, which eventFilter handles. A lone "0" needs no case here because this
// box's validator refuses it.
void IPAddressPage::OnedtIP_1Changed(const QString& sCurString) {
    if (sCurString.size() == 3) m_edtIP_2->setFocus();
    emit CompleteChanged();
}

// Besides three digits, a single "0" moves on, since no further digit is needed after it.
void IPAddressPage::OnedtIP_2Changed(const QString& sCurString) {
    if (sCurString.size() == 3 || sCurString == QLatin1String("0")) m_edtIP_3->setFocus();
    emit CompleteChanged();
}

void IPAddressPage::OnedtIP_3Changed(const QString& sCurString) {
    if (sCurString.size() == 3 || sCurString == QLatin1String("0")) m_edtIP_4->setFocus();
    emit CompleteChanged();
}

// The last box has no successor, so a change here just makes the wizard ask again whether the page
// is complete.
void IPAddressPage::OnedtIP_4Changed(const QString& /*sCurString*/) { emit CompleteChanged(); }

bool IPAddressPage::eventFilter(QObject* watched, QEvent* event) {
    // Handled on release, when the box has already processed the press and text() shows its
    // effect. With "5" in the third box, one Backspace empties it, and its release then moves the
    // focus to the second box.
    if (event->type() == QEvent::KeyRelease) {
        for (int i = 0; i < 4; ++i) {
            if (watched != m_edtIP[i]) continue;
            qDebug().noquote() << "Key Release" << i + 1;
            const int key = static_cast<QKeyEvent*>(event)->key();
            const bool empty = m_edtIP[i]->text().isEmpty();
            // The period is not accepted as text by any box, so typing "10." leaves "10" and jumps
            // to the next box. An empty box holds the focus until it has a number.
            if (i < 3 && !empty && (key == Qt::Key_Right || key == Qt::Key_Period))
                m_edtIP[i + 1]->setFocus();
            else if (i > 0 && key == Qt::Key_Backspace && empty)
                m_edtIP[i - 1]->setFocus();
            break;
        }
    }
    // The release is passed on whether or not the focus moved, so the boxes still get their key
    // events.
    return WizardPage::eventFilter(watched, event);
}

// Checks for blanks alone; the ranges are the business of the validators set in the constructor.
bool IPAddressPage::ValidatePage() {
    for (QLineEdit* edit : m_edtIP)
        if (edit->text().isEmpty()) return false;
    return true;
}

bool IPAddressPage::IsComplete() { return ValidatePage(); }

int IPAddressPage::NextId() {
    qDebug("IPAddressPage::NextId");
    m_edtIP_1->setFocus();
    if (Field(QStringLiteral("ManualDevice")) == QLatin1String("Y")) {
        QStringList parts;
        for (QLineEdit* edit : m_edtIP) parts << DecimalPart(edit->text());
        SetField(QStringLiteral("ManualIP"), parts.join(QLatin1Char('.')));
    }
    return m_iNextId;
}

// ---- PinCodePage ------------------------------------------------------------------------

bool ReadSystemAdapters(QList<WizardAdapter>& adapters) {
    // Emptied first, so the list holds this call's adapters and nothing the caller left in it.
    adapters.clear();
    // The loopback adapter is one of this machine's too: an address typed
    // for a phone app on this PC (127.0.0.1) is in its subnet. It comes
    // last, so the subnet warning names a network adapter where there is
    // one.
    QList<WizardAdapter> loopback;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            // The subnet check compares four decimal parts, so IPv6 entries are of no use to it.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            const WizardAdapter adapter{entry.ip().toString(), entry.netmask().toString()};
            if (nif.flags().testFlag(QNetworkInterface::IsLoopBack))
                loopback.append(adapter);
            else
                adapters.append(adapter);
            // One entry per interface: its first IPv4 address is taken and further ones are left
            // out.
            break;
        }
    }
    adapters.append(loopback);
    // Finding no adapter is still a success with an empty list.
    return true;
}

PinCodePage::PinCodePage(WizardLink* pLink, QWidget* parent) : WizardPage(parent), m_pLink(pLink) {
    qDebug("PinCodePage::PinCodePage Constructor");
    SetTitle(QString());
    m_pTitle = MakeWizardLabel(this, 10, 5, 200, 20, 10, kRed, tr("Please enter you pincode!"));
    m_pPin = new PinEdit(QStringLiteral("0000"), this);
    m_pPin->setGeometry(m_pTitle->x(), m_pTitle->y() + m_pTitle->height() + 2, 40, 20);
    m_pPin->setMaxLength(4);
    // Fewer than four digits count as unfinished input and may stand in the field; ValidatePage
    // pads them.
    m_pPin->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d{4,4}$")), m_pPin));
    m_pPin->setStyleSheet(FieldStyle());
    m_pHint = MakeWizardLabel(this, m_pPin->x(), m_pPin->y() + m_pPin->height(), 200, 210, 10, kGrey, QString());
    // At any scale other than 1.0 both pictures sit 5 further left and the second caption 10
    // further right. UpdateDeviceTexts repeats the picture positions, so the two places have to
    // change together.
    const bool scaled = DpiRuleScale() != 1.0;
    m_pPic1 = new QLabel(this);
    m_pPic2 = new QLabel(this);
    SetLabelPixmap(m_pPic1, scaled ? 212 : 217, 30, GetGameImagePath(QStringLiteral("img_iph_pin.png")));
    SetLabelPixmap(m_pPic2, scaled ? 342 : 347, 30, GetGameImagePath(QStringLiteral("img_iph_entpin.png")));
    m_pCaption1 = MakeWizardLabel(this, 265, 230, 100, 20, 10, kGrey, tr("pic1"));
    m_pCaption2 = MakeWizardLabel(this, scaled ? 395 : 385, 230, 100, 20, 10, kGrey, tr("pic2"));
    // Fills the hint, created empty above, and sets the texts for the current device type.
    UpdateDeviceTexts();
}

PinCodePage::~PinCodePage() { qDebug("PinCodePage::~PinCodePage Denstructor"); }

int PinCodePage::NextId() { return m_iNextId; }

// Runs at construction and again at each showing that gets past the device check, because the
// device type may have changed in between. The pictures are placed anew, as SetLabelPixmap takes
// position and image together.
void PinCodePage::UpdateDeviceTexts() {
    const bool android = m_iDeviceType == 2;
    const bool scaled = DpiRuleScale() != 1.0;
    SetLabelPixmap(m_pPic1, scaled ? 212 : 217, 30,
                   GetGameImagePath(android ? QStringLiteral("img_and_pin.png") : QStringLiteral("img_iph_pin.png")));
    SetLabelPixmap(m_pPic2, scaled ? 342 : 347, 30,
                   GetGameImagePath(android ? QStringLiteral("img_and_entpin.png")
                                            : QStringLiteral("img_iph_entpin.png")));
    m_pCaption1->setText(android ? tr("Android pic1") : tr("pic1"));
    m_pCaption2->setText(android ? tr("Android pic2") : tr("pic2"));
    m_pTitle->setText(android ? tr("Android Please enter you pincode!") : tr("Please enter you pincode!"));
    // The hint keys' marks after "figure" are kept as their Unicode text.
    m_pHint->setText(android ? tr("Android If you forgot your pincode numbers you can fine your numbers on "
                                  "(figure\u3127) or youmay reset your pincode onyour apple device (figure\u4E8C")
                             : tr("If you forgot your pincode numbers you can fine your numbers on (figure\u3127) "
                                  "or youmay reset your pincode onyour apple device (figure\u4E8C"));
}

// True when some adapter shares the network part of ManualIP. A missing adapter source, a failed
// read or an address without four parts gives false, and so leads to the warning. As a side effect
// m_strLocalIP receives the local address which that warning names.
bool PinCodePage::IsSameSubnet() {
    const QStringList typed = Field(QStringLiteral("ManualIP")).split(QLatin1Char('.'));
    QList<WizardAdapter> adapters;
    if (!m_AdapterSource || !m_AdapterSource(adapters)) return false;
    if (typed.size() != 4) return false;
    for (const WizardAdapter& adapter : adapters) {
        if (adapter.address == QLatin1String("0.0.0.0") || adapter.mask == QLatin1String("0.0.0.0")) continue;
        const QStringList local = adapter.address.split(QLatin1Char('.'));
        const QStringList mask = adapter.mask.split(QLatin1Char('.'));
        if (local.size() != 4 || mask.size() != 4) continue;
        // Without a match the warning names the first usable adapter; a match replaces it below.
        if (m_strLocalIP.isEmpty()) m_strLocalIP = adapter.address;
        bool same = true;
        for (int i = 0; i < 4 && same; ++i) {
            const int m = mask.at(i).toInt();
            same = (local.at(i).toInt() & m) == (typed.at(i).toInt() & m);
        }
        if (same) {
            m_strLocalIP = adapter.address;
            return true;
        }
    }
    return false;
}

void PinCodePage::showEvent(QShowEvent* event) {
    qDebug("PinCodePage::showEvent");
    WizardPage::showEvent(event);
    // A listed device is checked for still being there; its subnet is not compared, since no
    // address was typed.
    if (Field(QStringLiteral("ManualDevice")) != QLatin1String("Y")) {
        const DeviceRecord* record = m_pLink ? m_pLink->FindDevice(Field(QStringLiteral("DeviceName"))) : nullptr;
        if (!record || record->IsNull()) {
            ShowWizardWarning(tr("iPhone device is be removed"), MBS_WARNING | MBS_OK);
            if (GetWizard()) GetWizard()->OnBack(6);
            return;
        }
    } else if (!IsSameSubnet()) {
        QString text = m_iDeviceType == 2
                           ? tr("The net id of Android TAVI IP that you offered is not the same  with the local host "
                                "may \t\t\t\t\t\t\t cause connect failed with TAVI-PC.Local host ip:%1 manual setup "
                                "ip:%2")
                           : tr("The net id of TAVI IP that you offered is not the same  with the local host may "
                                "\t\t\t\t\t\t\t cause connect failed with TAVI-PC.Local host ip:%1 manual setup "
                                "ip:%2");
        // Both values go in with one call, so the first cannot be mistaken for a placeholder of
        // the second.
        text = text.arg(m_strLocalIP, Field(QStringLiteral("ManualIP")));
        // The English texts hold no such mark; it matters where a translation has one.
        text.replace(QLatin1String("[%AppPath%]"), GetShortPath(WizardAppPath()));
        ShowWizardWarning(text, MBS_WARNING | MBS_YESNO);
        // The box had the focus; a window manager need not hand it back
        // once the box is gone.
        if (isVisible()) window()->activateWindow();
    }
    UpdateDeviceTexts();
    // Comes after any warning box, which would otherwise take the focus away again.
    FocusPin();
}

void PinCodePage::FocusPin() {
    // Ready for the PIN: what is typed replaces the text shown ("0000" at
    // first), and Next alone still takes that text.
    if (!isVisible()) return;
    // A reason other than the mouse keeps PinEdit from treating the next click as the one that
    // brought the focus.
    m_pPin->setFocus(Qt::OtherFocusReason);
    m_pPin->selectAll();
}

bool PinCodePage::ValidatePage() {
    QString pin = m_pPin->text().trimmed();
    // Tested before the conversion, because toUInt accepts a leading "+" and the user should get
    // the message about signs.
    if (pin.startsWith(QLatin1Char('+')) || pin.startsWith(QLatin1Char('-'))) {
        ShowWizardWarning(tr("Pin code cannot contain \"+\" or \"-\""), MBS_WARNING | MBS_OK);
        return false;
    }
    // Short input is filled with zeros on the left: "42" becomes "0042" and an empty field "0000".
    if (pin.size() < 4) pin = QString(4 - pin.size(), QLatin1Char('0')) + pin;
    bool ok = false;
    // The number itself is dropped; the call serves to set ok.
    pin.toUInt(&ok, 10);
    // Only digits: toUInt would take surrounding blanks that trimming left inside.
    for (QChar c : pin) ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!ok) {
        ShowWizardWarning(tr("PIN code only accept numeric"), MBS_WARNING | MBS_OK);
        return false;
    }
    // Stored as text to keep leading zeros, since the connection page insists on four characters.
    SetField(QStringLiteral("PinCode"), pin);
    return true;
}

// Asking whether the page is complete runs the whole check, so it also stores PinCode.
bool PinCodePage::IsComplete() { return ValidatePage(); }

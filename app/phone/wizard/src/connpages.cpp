// The connection attempt and the success page.
#include <tavi/phone/wizardpages.h>

#include "wizardcommon.h"

#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/wizardlink.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QtDebug>

#include <palmhub/wire.h>

using namespace tavi::phone;

namespace {

// Runs the connection attempt and then reports success with the phone's name. When the connection
// page is shown it checks PinCode, picks the first player whose status allows a connection,
// subscribes to that player's signals and only then starts connecting. A status that allows a
// connection includes a PIN error, so a wrong PIN can be tried again. The outcome arrives by
// signal: connected moves the wizard on, while a failure or wrong PIN warns and switches back.
// ValidatePage hands the player's index to the wizard, where the success page picks it up.
bool IsFreeForConnect(int status) {
    return status == ICS_DISCONNECTED || status == ICS_JOYSTICK_DISCONNECTED || status == ICS_PINCODE_ERROR;
}

}  // namespace

// ---- ConnPage ---------------------------------------------------------------------------

ConnPage::ConnPage(WizardLink* pLink, QWidget* parent) : WizardPage(parent), m_pLink(pLink) {
    qDebug("ConnPage::ConnPage Constructor");
    SetTitle(QString());
    m_pLabel = MakeWizardLabel(this, 10, 20, 200, 60, 10, kRed, tr("connecting..."));
}

ConnPage::~ConnPage() { qDebug("ConnPage::~ConnPage Denstructor"); }

int ConnPage::NextId() { return m_iNextId; }

void ConnPage::ShowWarning(const QString& strText) { ShowWizardWarning(strText, MBS_WARNING | MBS_OK); }

void ConnPage::ConnectSignals() {
    // Clears this player's earlier connections first; connected twice, each signal would run its
    // handler twice.
    DisconnectSignals();
    if (m_iPlayerIndex == 1) {
        connect(m_pLink, &WizardLink::PinErrorEvent_2P, this, &ConnPage::OnPinErrorEvent);
        connect(m_pLink, &WizardLink::StatusChangedEvent_2P, this, &ConnPage::OnStatusChanged);
    } else {
        connect(m_pLink, &WizardLink::PinErrorEvent, this, &ConnPage::OnPinErrorEvent);
        connect(m_pLink, &WizardLink::StatusChangedEvent, this, &ConnPage::OnStatusChanged);
    }
}

// Removes the pair of the player that m_iPlayerIndex names at this moment, the counterpart of
// ConnectSignals.
void ConnPage::DisconnectSignals() {
    if (!m_pLink) return;
    if (m_iPlayerIndex == 1) {
        disconnect(m_pLink, &WizardLink::PinErrorEvent_2P, this, &ConnPage::OnPinErrorEvent);
        disconnect(m_pLink, &WizardLink::StatusChangedEvent_2P, this, &ConnPage::OnStatusChanged);
    } else {
        disconnect(m_pLink, &WizardLink::PinErrorEvent, this, &ConnPage::OnPinErrorEvent);
        disconnect(m_pLink, &WizardLink::StatusChangedEvent, this, &ConnPage::OnStatusChanged);
    }
}

void ConnPage::showEvent(QShowEvent* event) {
    qDebug("ConnPage::showEvent");
    WizardPage::showEvent(event);
    if (!m_pLink) return;
    const QString manual = Field(QStringLiteral("ManualDevice"));
    const QString pinText = Field(QStringLiteral("PinCode"));
    // Checked again here although the PIN page pads its input, because the field is empty if that
    // page never stored one.
    if (pinText.size() != 4) {
        ShowWarning(tr("PIN code can not empty or wrong format, it's 4 digits number."));
        return;
    }
    bool ok = false;
    // The link takes the PIN as a number, so "0042" is sent as 42.
    const uint pin = pinText.toUInt(&ok, 10);
    if (!ok) {
        ShowWarning(tr("PIN code only accept numeric"));
        return;
    }
    // The first player has precedence; the second is considered when the first is taken.
    if (IsFreeForConnect(m_pLink->GetCurrentDevice()->status))
        m_iPlayerIndex = 0;
    else if (IsFreeForConnect(m_pLink->GetCurrentDevice_2P()->status))
        m_iPlayerIndex = 1;

    DeviceRecord record;
    if (manual == QLatin1String("Y")) {
        // A typed address comes without a device name, so a general text takes its place.
        record.name = tr("Manual connect device");
        record.address = Field(QStringLiteral("ManualIP"));
        record.port = palmhub::wire::kPhoneTcpPort;
    } else {
        const DeviceRecord* found = m_pLink->FindDevice(Field(QStringLiteral("DeviceName")));
        // A vanished device leaves the page on "connecting...".
        if (!found || found->IsNull()) return;
        // Copied before events are processed below, so the attempt does not depend on the list's
        // record staying in place.
        record = *found;
    }
    // Subscribed before connecting, so a status sent during the connect call is not missed.
    ConnectSignals();
    // Lets the page paint "connecting..." before the connect call. Other code may run meanwhile,
    // hence the second check of m_pLink.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!m_pLink) return;
    const int result = m_iPlayerIndex == 1 ? m_pLink->ConnectDevice_2P(&record, static_cast<int>(pin))
                                           : m_pLink->ConnectDevice(&record, static_cast<int>(pin));
    // Refused (the other player's device): it fails as a phone that cannot
    // be reached, once this page is up.
    if (result != 0)
        QTimer::singleShot(0, this, [this] {
            // The user may have left the page before the timer fires; then no failure is reported.
            // With the page as its context, the timer's call is dropped if the page is destroyed.
            if (isVisible()) OnStatusChanged(ICS_DISCONNECTED);
        });
}

void ConnPage::OnStatusChanged(int status) {
    // Statuses in between are ignored and leave the signals connected, so the attempt goes on
    // waiting for its end.
    if (status != ICS_CONNECTED && status != ICS_DISCONNECTED) return;
    qDebug().noquote() << "ConnPage::OnStatusChanged" << status
                       << (m_pLink ? m_pLink->GetCurrentDevice()->name : QString());
    // Done before the wizard moves or a box opens, so a further status arriving meanwhile does not
    // run this handler again.
    DisconnectSignals();
    if (status == ICS_CONNECTED) {
        // A message box still up would otherwise stay over the next page.
        if (TAVIMsgBox* box = TAVIMsgBox::GetInstance(false)) box->hide();
        if (GetWizard()) GetWizard()->OnNext();
        return;
    }
    QString text =
        tr("Maybe there is something wrong with your network quality,plaease check our troubleshooting.");
    const QString shortPath = GetShortPath(WizardAppPath());
    // Falls back to the full path when there is no short form.
    text.replace(QLatin1String("[%AppPath%]"), shortPath.isEmpty() ? WizardAppPath() : shortPath);
    ShowWarning(text);
    // Goes to the same place as a wrong PIN does.
    if (GetWizard()) GetWizard()->SwitchToPage(7, 1);
}

void ConnPage::OnPinErrorEvent() {
    qDebug("ConnPage::OnPinErrorEvent");
    ShowWarning(tr("PIN is wrong, pleash check again!"));
    DisconnectSignals();
    if (GetWizard()) GetWizard()->SwitchToPage(7, 1);
}

// True once the chosen player's status is connected. It also sets the wizard's player index, which
// FinishPage needs to find the right name.
bool ConnPage::ValidatePage() {
    if (!m_pLink) return false;
    const int status = m_iPlayerIndex == 1 ? m_pLink->GetStatus_2P() : m_pLink->GetStatus();
    if (status != ICS_CONNECTED) return false;
    if (GetWizard()) GetWizard()->SetPlayerIndex(m_iPlayerIndex);
    return true;
}

// Shares the check, so a mere query for completeness sets the player index too.
bool ConnPage::IsComplete() { return ValidatePage(); }

// ---- FinishPage -------------------------------------------------------------------------

FinishPage::FinishPage(WizardLink* pLink, QWidget* parent) : WizardPage(parent), m_pLink(pLink) {
    qDebug("FinishPage::FinishPage Constructor");
    SetTitle(tr("TAVI connection completed!"));
    // Kept with its placeholder, so each showing fills in the current name afresh.
    m_strTemplate = tr(
        "[%iPhoneName%] connect with TAVI successfully! Please enter finish to start TAVI. You may select <font "
        "color=#ff3366>GAME SETTING</font> tab to change connection setting!");
    m_pHeading = MakeWizardLabel(this, 10, 5, 200, 20, 10, kRed, tr("Congratulation"));
    m_pText = MakeWizardLabel(this, 10, 30, 195, 260, 10, kGrey, QString());
    m_pPicture = new QLabel(this);
    SetLabelPixmap(m_pPicture, 210, 30, GetGameImagePath(QStringLiteral("wizard_connect_success.png")));
}

FinishPage::~FinishPage() { qDebug("FinishPage::~FinishPage Denstructor"); }

int FinishPage::NextId() { return m_iNextId; }

void FinishPage::showEvent(QShowEvent* event) {
    qDebug("FinishPage::showEvent");
    QString name;
    // Without a wizard the index is -1, neither name is read and the placeholder becomes empty.
    const int player = GetWizard() ? GetWizard()->PlayerIndex() : -1;
    if (m_pLink && player == 0) name = m_pLink->GetCurrentDevice()->name;
    if (m_pLink && player == 1) name = m_pLink->GetCurrentDevice_2P()->name;
    QString text = m_strTemplate;
    // The name is the phone's own: it must not become markup.
    text.replace(QLatin1String("%iPhoneName%"), EscapeRichText(name));
    m_pText->setText(text);
    WizardPage::showEvent(event);
}

// The Zeb controller pages: how to prepare the controller, then waiting
// until the wizard's player has it connected. The controller is found and
// connected outside the wizard; these pages only follow the player's
// status through the WizardLink.
#include <tavi/phone/wizardpages.h>

#include "wizardcommon.h"

#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/devicerecord.h>

#include <QLabel>
#include <QMovie>
#include <QtDebug>

using namespace tavi::phone;

namespace {

// The animation label, playing from construction on.
QLabel* MakeAnimation(QWidget* parent, const QString& name, QMovie** movie) {
    auto* label = new QLabel(parent);
    label->setGeometry(215, 20, 250, 225);
    *movie = new QMovie(GetGameImagePath(name), QByteArray(), parent);
    // setMovie does not take ownership; the page given as the movie's parent deletes it. The
    // pointer is handed out so that the page can stop it.
    label->setMovie(*movie);
    (*movie)->start();
    return label;
}

// Player 1 for 0 (or no number), player 2 for anything else.
int PlayerOf(const QString& field) {
    bool ok = false;
    const int index = field.toInt(&ok, 10);
    // "1" and "2" both give 1, while "0", an empty field and text that is not a number give 0.
    return ok && index != 0 ? 1 : 0;
}

}  // namespace

// ---- Zeb_Intro01_Page ---------------------------------------------------------------------

Zeb_Intro01_Page::Zeb_Intro01_Page(QWidget* parent) : WizardPage(parent) {
    qDebug("Zeb_Intro01_Page::Zeb_Intro01_Page Constructor");
    SetTitle(QString());
    m_pText = MakeWizardLabel(this, 10, 30, 200, 260, 10, kGrey, tr("Please follow the steps to connect TAVI Joystick"));
    m_pTitle = MakeWizardLabel(this, 10, 5, 200, 60, 12, kRed, tr("Joystic 01 Title"));
    m_pAnimation = MakeAnimation(this, QStringLiteral("img_TAVI_JOY01.gif"), &m_pMovie);
    connect(m_pText, &QLabel::linkActivated, this, &Zeb_Intro01_Page::OnLinkActivated);
}

Zeb_Intro01_Page::~Zeb_Intro01_Page() {
    qDebug("Zeb_Intro01_Page::~Zeb_Intro01_Page Denstructor");
    // Stopped while the label still exists; Qt deletes both as children only after this destructor
    // has run.
    m_pMovie->stop();
}

int Zeb_Intro01_Page::NextId() {
    qDebug("Zeb_Intro01_Page::NextId");
    return m_iNextId;
}

// Any link in the text goes back one page, whatever its target.
void Zeb_Intro01_Page::OnLinkActivated(const QString& sLink) {
    qDebug().noquote() << "Zeb_Intro01_Page::OnLinkActivated" << " Url:" << LoggableLink(sLink);
    if (GetWizard()) GetWizard()->OnBack();
}

// ---- Zeb_Intro02_Page ---------------------------------------------------------------------

Zeb_Intro02_Page::Zeb_Intro02_Page(WizardLink* pLink, QWidget* parent) : WizardPage(parent), m_pLink(pLink) {
    qDebug("Zeb_Intro02_Page::Zeb_Intro02_Page Constructor");
    SetTitle(QString());
    // Empty until IsComplete runs, which sets the text to match the controller's state.
    m_pText = MakeWizardLabel(this, 10, 30, 200, 260, 10, kGrey, QString());
    m_pTitle = MakeWizardLabel(this, 10, 5, 200, 60, 12, kRed, tr("Joystic 02 Title"));
    m_pAnimation = MakeAnimation(this, QStringLiteral("img_TAVI_JOY02.gif"), &m_pMovie);
    connect(m_pText, &QLabel::linkActivated, this, &Zeb_Intro02_Page::OnLinkActivated);
}

Zeb_Intro02_Page::~Zeb_Intro02_Page() {
    qDebug("Zeb_Intro02_Page::~Zeb_Intro02_Page Denstructor");
    m_pMovie->stop();
}

int Zeb_Intro02_Page::NextId() {
    qDebug("Zeb_Intro02_Page::NextId");
    return m_iNextId;
}

// Each player has a signal of its own, and both lead to the same slot. A second connect would make
// the slot run twice per change, so IsComplete disconnects first.
void Zeb_Intro02_Page::ConnectStatus(int iPlayer) {
    if (!m_pLink) return;
    if (iPlayer == 0)
        connect(m_pLink, &WizardLink::StatusChangedEvent, this, &Zeb_Intro02_Page::OnStatusChanged);
    else
        connect(m_pLink, &WizardLink::StatusChangedEvent_2P, this, &Zeb_Intro02_Page::OnStatusChanged);
}

// Disconnecting a signal that is not connected does nothing, so this can be called without knowing
// the current state.
void Zeb_Intro02_Page::DisconnectStatus(int iPlayer) {
    if (!m_pLink) return;
    if (iPlayer == 0)
        disconnect(m_pLink, &WizardLink::StatusChangedEvent, this, &Zeb_Intro02_Page::OnStatusChanged);
    else
        disconnect(m_pLink, &WizardLink::StatusChangedEvent_2P, this, &Zeb_Intro02_Page::OnStatusChanged);
}

// More than a query: it also subscribes to the player's status and rewrites the text. The wizard
// calls it through UpdateButtonStates, when the page is entered and after each CompleteChanged.
bool Zeb_Intro02_Page::IsComplete() {
    qDebug("Zeb_Intro02_Page::IsComplete");
    const int player = PlayerOf(Field(QStringLiteral("PlayerIndex")));
    // Connected exactly once, however often the frame asks.
    DisconnectStatus(player);
    ConnectStatus(player);
    m_pText->setText(tr("Press to turn on TAVI Joystick!"));
    // Without a link no status can arrive, so the page stays incomplete and Next stays disabled.
    if (!m_pLink) return false;
    const DeviceRecord* device = player == 0 ? m_pLink->GetCurrentDevice() : m_pLink->GetCurrentDevice_2P();
    // A player without a device counts as disconnected, so a null record needs no case of its own.
    const int status = device ? device->status : ICS_DISCONNECTED;
    if (status == ICS_DISCONNECTED || status == ICS_JOYSTICK_DISCONNECTED) return false;
    DisconnectStatus(m_iPlayer);
    m_iPlayer = player;
    m_pText->setText(tr("Joystick is opened."));
    return true;
}

// Does not enable Next itself: CompleteChanged makes the wizard call IsComplete again, and that
// reads the device record afresh. The record must therefore already hold the new status when the
// signal comes, or the page goes back to asking for the controller.
void Zeb_Intro02_Page::OnStatusChanged(int status) {
    if (status != ICS_JOYSTICK_CONNECTED) return;
    // Fetched only for the log line, and it is player 1's device whichever player the signal came
    // from.
    const DeviceRecord* first = m_pLink ? m_pLink->GetCurrentDevice() : nullptr;
    qDebug().noquote() << "Zeb_Intro02_Page::OnStatusChanged" << status << (first ? first->name : QString());
    DisconnectStatus(m_iPlayer);
    m_pText->setText(tr("Joystick is opened."));
    emit CompleteChanged();
}

void Zeb_Intro02_Page::OnLinkActivated(const QString& sLink) {
    qDebug().noquote() << "Zeb_Intro02_Page::OnLinkActivated" << " Url:" << LoggableLink(sLink);
    if (GetWizard()) GetWizard()->OnBack();
}

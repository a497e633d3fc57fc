// The device choice (kind and player) and the list of found phones.
#include <tavi/phone/wizardpages.h>

#include "wizardcommon.h"

#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/wizardlink.h>
#include <tavi/ui/dpirule.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtDebug>

using namespace tavi::phone;

namespace {

// Lets the user choose the kind of device and then a phone from the list of those found. The
// choice page shows links whose targets serve as identifiers; activating one sets the device type
// and the next page's id, then advances the wizard. The list page rebuilds its rows whenever it is
// shown or the link reports a device change. It passes the choice on through the fields DeviceName
// and ManualDevice, which the address, PIN and connection pages read.
const QString kLinkIPhone = QStringLiteral("[%URLOFIPHONE%]");
const QString kLinkIPod = QStringLiteral("[%URLOFIPODTOUCH%]");
const QString kLinkAndroid = QStringLiteral("[%URLOFANDROID%]");
const QString kLinkJoystick = QStringLiteral("[%URLOFTAVIJOYSTIC%]");

// Stricter than the connection page's test: a player whose last attempt ended in a PIN error does
// not count as free here.
bool IsFreeStatus(int status) { return status == ICS_DISCONNECTED || status == ICS_JOYSTICK_DISCONNECTED; }

// A link takes the label's colour: rich text would paint it in the
// palette's link blue, which the wizard's dark background swallows.
QLabel* MakeLink(QWidget* parent, int x, int y, const QString& href, const QString& text) {
    // The text is escaped because the label shows rich text. All three values go in with one call,
    // so a percent sign in one of them is not read as a placeholder.
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\"><span style=\"color:%2\">%3</span></a>")
                                 .arg(href, kRed, text.toHtmlEscaped()),
                             parent);
    label->setStyleSheet(WizardLabelStyle(10, kRed));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->move(x, y);
    // Comes after the style sheet, whose font decides how large the label has to be.
    label->adjustSize();
    return label;
}

}  // namespace

// ---- SelectDevicePage -------------------------------------------------------------------

SelectDevicePage::SelectDevicePage(WizardLink* pLink, QWidget* parent) : WizardPage(parent), m_pLink(pLink) {
    qDebug("SelectDevicePage::SelectDevicePage Constructor");
    SetTitle(QString());
    m_pTitle = MakeWizardLabel(this, 10, 5, 470, 60, 12, kRed, tr("Please Select your device"));
    m_pPicture = new QLabel(this);
    SetLabelPixmap(m_pPicture, 0, 30, GetGameImagePath(QStringLiteral("img_Select_Device.png")));
    m_pIPhone = MakeLink(this, 20, 195, kLinkIPhone, tr("iPhone"));
    m_pAndroid = MakeLink(this, 220, 195, kLinkAndroid, tr("Android"));
    m_pJoystick = MakeLink(this, 350, 195, kLinkJoystick, tr("Joystick"));
    // Replaces the size fitted to the text by a fixed one, within which the text is then centred.
    m_pJoystick->setFixedSize(100, 25);
    m_pJoystick->setAlignment(Qt::AlignCenter);
    m_pNote = MakeWizardLabel(this, 5, 220, 470, 60, 10, kBlue, tr("Will going to support:HTC, LG, Nokia."));
    // One slot serves the three links and tells them apart by their target.
    for (QLabel* link : {m_pIPhone, m_pAndroid, m_pJoystick})
        connect(link, &QLabel::linkActivated, this, &SelectDevicePage::OnLinkActivated);
}

SelectDevicePage::~SelectDevicePage() { qDebug("SelectDevicePage::~SelectDevicePage Denstructor"); }

int SelectDevicePage::NextId() {
    qDebug("SelectDevicePage::NextId");
    return m_iNextId;
}

// Gives 0 for the first player, 1 for the second and -1 when neither is free or there is no link.
// The first is preferred when both are free.
int SelectDevicePage::FreePlayer() const {
    if (!m_pLink) return -1;
    if (IsFreeStatus(m_pLink->GetCurrentDevice()->status)) return 0;
    if (IsFreeStatus(m_pLink->GetCurrentDevice_2P()->status)) return 1;
    return -1;
}

void SelectDevicePage::showEvent(QShowEvent* event) {
    qDebug("SelectDevicePage::showEvent");
    // Worked out at each showing, since a player may have connected or dropped out since the last
    // one.
    const int player = FreePlayer();
    emit ChangeBgPicture(player);
    // The field counts from 0 and the title from 1: player 0 is announced as "1P".
    SetField(QStringLiteral("PlayerIndex"), QString::number(player));
    // With neither player free there is no player number to name.
    m_pTitle->setText(player < 0 ? tr("Please Select your device")
                                 : tr("Please Select your device for %1P Player.").arg(player + 1));
    WizardPage::showEvent(event);
}

void SelectDevicePage::OnLinkActivated(const QString& sLink) {
    qDebug().noquote() << "SelectDevicePage::OnLinkActivated" << " Url:" << sLink;
    const bool joystick = sLink == kLinkJoystick;
    if (sLink == kLinkIPhone || sLink == kLinkIPod || sLink == kLinkAndroid) {
        m_iDeviceType = sLink == kLinkAndroid ? 2 : 1;
        const QString mode = Field(QStringLiteral("ConnectManaul"));
        // Mode "0" leads to page 2, "1" to page 7, and anything else, an unset field included, to
        // page 4.
        m_iNextId = mode == QLatin1String("0") ? 2 : mode == QLatin1String("1") ? 7 : 4;
    } else if (joystick) {
        m_iDeviceType = 3;
        m_iNextId = 9;
    }
    const int player = FreePlayer();
    if (player >= 0) {
        if (GetWizard()) GetWizard()->SetPlayerIndex(player);
        // A joystick that could be handed to the link at once replaces the page chosen above, 9,
        // by 12.
        if (joystick && ConnectZebController(player) == 0) m_iNextId = 12;
    }
    emit ChangeBgPicture(-1);
    // Comes last, because NextId returns the m_iNextId set above and the player index has to be in
    // place by then.
    if (GetWizard()) GetWizard()->OnNext();
}

// Takes the first free device of type DEV_TYPE_ZEB and connects it for the given player. A result
// of 0 means that such a device was handed to the link, not that the connection is up; -1 means
// there was none.
int SelectDevicePage::ConnectZebController(int iPlayer) {
    qDebug("SelectDevicePage::ConnectZebController");
    if (!m_pLink) return -1;
    for (const DeviceRecord* record : m_pLink->GetDeviceList()) {
        if (!record || record->dev_type != DEV_TYPE_ZEB || !IsFreeStatus(record->status)) continue;
        // The link gets a copy, so the connect call does not work on the list's own record.
        DeviceRecord copy = *record;
        if (iPlayer == 0)
            m_pLink->ConnectDevice(&copy, 0);
        else
            m_pLink->ConnectDevice_2P(&copy, 0);
        return 0;
    }
    return -1;
}

// ---- DevicesPage ------------------------------------------------------------------------

DevicesPage::DevicesPage(WizardLink* pLink, QWidget* parent) : WizardPage(parent), m_pLink(pLink) {
    qDebug("DevicesPage::DevicesPage Constructor");
    SetTitle(QString());
    m_pTitle = MakeWizardLabel(this, 10, 5, 200, 60, 12, kRed, tr("Device list title"));
    m_pDesc = MakeWizardLabel(this, 10, 30, kTextBesidePictureWidth, 200, 10, kGrey,
                              tr("Please select your apple device you wish to use!"));
    m_pListBg = new QLabel(this);
    SetLabelPixmap(m_pListBg, 249, 54, GetGameImagePath(QStringLiteral("device_list_bg.png")));
    m_pCaption = MakeWizardLabel(this, 250, 5, 200, 50, 12, kRed, tr("Device list"));
    m_pCaption->setWordWrap(false);
    m_pList = new QListWidget(this);
    m_pList->move(250, 59);
    // Starts with no height; refreshList at the end of the constructor sets it from the number of
    // devices.
    m_pList->resize(200, 0);
    m_pList->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_pList->setStyleSheet(
        QStringLiteral("QListWidget::item {background-color: #FFE4C4; height: 30px;  font: %1pt; font-family: "
                       "Arial; border: 0px; margin: 2px 2px}QListWidget::item:focus {border: 0px;}QListWidget "
                       "{selection-color: rgb(0, 0, 255); border: 0px; font: 10pt;}QScrollBar:vertical{background: "
                       "cornsilk;}")
            .arg(DpiRulePoints(12)));
    m_pManual = new QPushButton(this);
    SetButtonStyle(m_pManual, 40, 220, QStringLiteral("btn_wiz_manualconnection.png"),
                   QStringLiteral("btn_wiz_manualconnection_over.png"),
                   QStringLiteral("btn_wiz_manualconnection_click.png"), QString(), QString());
    m_pManual->setCursor(Qt::PointingHandCursor);
    // Queued, so the button finishes its click handling before the slot disables the list and
    // moves the wizard on.
    connect(m_pManual, &QPushButton::clicked, this, &DevicesPage::OnSetupManual, Qt::QueuedConnection);
    connect(m_pList, &QListWidget::itemClicked, this, &DevicesPage::OnItemClicked);
    if (m_pLink) connect(m_pLink, &WizardLink::DeviceChangedEvent, this, &DevicesPage::OnDeviceChanged);
    refreshList();
}

DevicesPage::~DevicesPage() { qDebug("DevicesPage::~DevicesPage Denstructor"); }

void DevicesPage::refreshList() {
    qDebug("DevicesPage::refreshList START");
    // Deletes the old items and with them the selection, so the page is incomplete after a refresh
    // until a row is picked again.
    m_pList->clear();
    const QList<DeviceRecord*> devices = m_pLink ? m_pLink->GetDeviceList() : QList<DeviceRecord*>();
    // One row's height per device up to kMaxHeight, beyond which the list has to scroll.
    const qsizetype height = qMin<qsizetype>(kRowHeight * devices.size(), kMaxHeight);
    m_pList->resize(200, static_cast<int>(height));
    const QIcon icon(GetGameImagePath(QStringLiteral("img_dev_iphone.png")));
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const DeviceRecord* record = devices.at(i);
        // Joysticks are connected from the choice page, and a phone already connected cannot be
        // picked again.
        if (!record || record->dev_type == DEV_TYPE_ZEB || IsConnectedStatus(record->status)) continue;
        // Records left out make i run ahead of the rows: if the first of three is skipped, the
        // other two go in at 0 and 1. The list owns the new item.
        m_pList->insertItem(static_cast<int>(qMin<qsizetype>(i, m_pList->count())),
                            new QListWidgetItem(icon, record->name));
    }
    qDebug("DevicesPage::refreshList END");
}

void DevicesPage::OnItemClicked(QListWidgetItem* item) {
    qDebug("DevicesPage::OnItemClicked");
    if (!item) return;
    // The row's text is the key by which later pages find the device again through FindDevice.
    SetField(QStringLiteral("DeviceName"), item->text());
    SetField(QStringLiteral("ManualDevice"),
             item->text() == tr("connect by manual") ? QStringLiteral("Y") : QStringLiteral("N"));
    emit CompleteChanged();
}

void DevicesPage::OnSetupManual() {
    qDebug("DevicesPage::OnSetupManual");
    SetField(QStringLiteral("DeviceName"), tr("connect by manual"));
    SetField(QStringLiteral("ManualDevice"), QStringLiteral("Y"));
    // Selection and list are switched off so that no row competes with the manual choice;
    // showEvent enables the list again.
    m_pList->clearSelection();
    m_pList->setEnabled(false);
    if (GetWizard()) GetWizard()->OnNext();
}

void DevicesPage::OnDeviceChanged(QString /*strName*/, int /*status*/) {
    qDebug("DevicesPage::OnDeviceChanged");
    // The signal's name and status are not used: the list is rebuilt as a whole. As that drops the
    // selection, the wizard has to ask again whether the page is complete.
    refreshList();
    emit CompleteChanged();
}

void DevicesPage::showEvent(QShowEvent* event) {
    qDebug("DevicesPage::showEvent");
    refreshList();
    SetField(QStringLiteral("DeviceName"), QString());
    // Set to "N" rather than left empty, because the address page takes an empty value as a manual
    // connection.
    SetField(QStringLiteral("ManualDevice"), QStringLiteral("N"));
    m_pList->setEnabled(true);
    WizardPage::showEvent(event);
}

bool DevicesPage::IsComplete() {
    QListWidgetItem* item = m_pList->currentItem();
    // A current item need not be selected, for instance after clearSelection, so both are asked
    // for.
    return item && item->isSelected() && m_pList->count() > 0;
}

int DevicesPage::NextId() {
    qDebug("DevicesPage::NextId");
    // A manual connection starts with blank boxes: "..." replaces an address typed earlier, and
    // the address page splits it into four empty parts.
    if (Field(QStringLiteral("DeviceName")) == tr("connect by manual"))
        SetField(QStringLiteral("ManualIP"), QStringLiteral("..."));
    return m_iNextId;
}

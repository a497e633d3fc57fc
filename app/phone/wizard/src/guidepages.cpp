// The pages that only explain: welcome, the phone app, both ends, and the
// two steps on the phone.
#include <tavi/phone/wizardpages.h>

#include "wizardcommon.h"

#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/tavimsgbox03.h>

#include <QLabel>
#include <QPointer>
#include <QtDebug>

using namespace tavi::phone;

namespace {

// A marker, not an address to visit: a link that equals this after its first character is dropped
// moves the wizard on to the next page.
const QString kSelectHandheld = QStringLiteral("http://SelectHandheldDevice");

// The label is a child of the given page, so the page deletes it; callers keep the pointer only to
// change the picture later.
QLabel* MakePicture(QWidget* parent, int x, int y, const QString& name) {
    auto* label = new QLabel(parent);
    SetLabelPixmap(label, x, y, GetGameImagePath(name));
    return label;
}

// Opens a link of a page's own text through the shell layer, which only
// lets web addresses and files inside the program folder through.
void OpenPageLink(ShellOpen& shell, const QString& link) {
    // The program folder is filled in before the check, so the shell layer judges the same text
    // that would be opened. A refusal is only logged; the page stays as it is.
    const QString expanded = ExpandAppPathLink(link, WizardAppPath());
    if (!shell.OpenLink(expanded, WizardAppPath()))
        qWarning().noquote() << "wizard: link refused:" << LoggableLink(expanded);
}

}  // namespace

// ---- Info_1Page -------------------------------------------------------------------------

Info_1Page::Info_1Page(ShellOpen& shell, QWidget* parent) : WizardPage(parent), m_Shell(shell) {
    qDebug("Info_1Page::Info_1Page Constructor");
    SetTitle(QString());
    m_pText = MakeWizardLabel(this, 10, 30, 205, 260, 10, kGrey, tr("Info page 1 description."));
    m_pPicture = MakePicture(this, 220, 30, QStringLiteral("img_iph_infopage1.png"));
    // The label does not open links by itself, because QLabel's openExternalLinks is off unless
    // set. It emits linkActivated instead, and the page decides what a click does.
    connect(m_pText, &QLabel::linkActivated, this, &Info_1Page::OnLinkActivated);
}

Info_1Page::~Info_1Page() { qDebug("Info_1Page::~Info_1Page Denstructor"); }

// The wizard asks this when it switches to the page, to choose between the Next and OK buttons,
// and again in OnNext. The value -1 would make this the last page.
int Info_1Page::NextId() {
    qDebug("Info_1Page::NextId");
    return m_iNextId;
}

// WizardDlg has special pictures for 0 and 1 only, so 10 selects the neutral background. Since
// this runs at each show, coming back here from a page that set a player's picture restores the
// neutral one.
void Info_1Page::showEvent(QShowEvent* event) {
    emit ChangeBgPicture(10);
    WizardPage::showEvent(event);
}

void Info_1Page::OnLinkActivated(const QString& sLink) {
    qDebug().noquote() << "Info_1Page::OnLinkActivated" << " Url:" << LoggableLink(sLink);
    // The first character is dropped whatever it is, so a link made of "#" and kSelectHandheld
    // leaves exactly kSelectHandheld. An empty link gives an empty rest and goes on to
    // OpenPageLink.
    const QString rest = sLink.mid(1);
    if (rest == kSelectHandheld) {
        if (GetWizard()) GetWizard()->OnNext();
        return;
    }
    OpenPageLink(m_Shell, rest);
}

// ---- Info_2Page -------------------------------------------------------------------------

Info_2Page::Info_2Page(QWidget* parent) : WizardPage(parent) {
    qDebug("Info_2Page::Info_2Page Constructor");
    SetTitle(QString());
    // Left empty because the text depends on the device type, which is not known at construction;
    // showEvent fills it in.
    m_pText = MakeWizardLabel(this, 75, 0, 332, 295, 10, kGrey, QString());
    connect(m_pText, &QLabel::linkActivated, this, &Info_2Page::OnLinkActivated);
}

Info_2Page::~Info_2Page() { qDebug("Info_2Page::~Info_2Page Denstructor"); }

int Info_2Page::NextId() {
    qDebug("Info_2Page::NextId");
    return m_iNextId;
}

void Info_2Page::showEvent(QShowEvent* event) {
    // The text keeps its width and takes the page's current height less 5, so a 300 high page
    // gives 295. qMax stops a page lower than 5 from asking for a negative height.
    m_pText->resize(332, qMax(0, height() - 5));
    // Type 2 means Android and any other value gets the general text. Wizard::SwitchToPage copies
    // the type from the page being left before it shows this one, so it is already set here.
    QString text = m_iDeviceType == 2 ? tr("Android Info page 2 description.") : tr("Info page 2 description.");
    // Replaced after the translation is looked up, because the translated text itself carries the
    // placeholder. WizardAppPath gives "/" separators, which suit a path inside a link.
    text.replace(QLatin1String("[%AppPath%]"), WizardAppPath());
    m_pText->setText(text);
    WizardPage::showEvent(event);
}

void Info_2Page::OnLinkActivated(const QString& sLink) {
    qDebug().noquote() << "Info_2Page::OnLinkActivated" << " Url:" << LoggableLink(sLink);
    // Only this comparison drops the first character; the check and the box below work on the
    // whole link.
    if (sLink.mid(1) == kSelectHandheld) {
        if (GetWizard()) GetWizard()->OnNext();
        return;
    }
    // The web-page box loads whatever it is given: only addresses the shell
    // layer would open reach it.
    const ShellTarget target = CheckShellLink(sLink, WizardAppPath());
    if (!target.IsAllowed()) {
        qWarning().noquote() << "Info_2Page: link refused:" << LoggableLink(sLink) << target.refusal;
        return;
    }
    QPointer<TAVIMsgBox03> box = new TAVIMsgBox03(this, sLink);
    box->exec();
}

// ---- InfoPage ---------------------------------------------------------------------------

InfoPage::InfoPage(QWidget* parent) : WizardPage(parent) {
    qDebug("InfoPage::InfoPage Constructor");
    SetTitle(QString());
    // This text does not depend on the device type, so unlike its neighbours the page sets it once
    // and needs no showEvent.
    m_pText = MakeWizardLabel(this, 10, 30, 220, 260, 10, kGrey,
                              tr("TAVI must be connect with both iPhone or iPod touch & PC to get work!It will not "
                                 "be able to run until the setups on both ends are complete!"));
    m_pTitle = MakeWizardLabel(this, 10, 5, 200, 60, 12, kRed, tr("Info Page Title"));
    m_pPicture = MakePicture(this, 250, 20, QStringLiteral("wizard_connect_and.png"));
    connect(m_pText, &QLabel::linkActivated, this, &InfoPage::OnLinkActivated);
}

InfoPage::~InfoPage() { qDebug("InfoPage::~InfoPage Denstructor"); }

int InfoPage::NextId() {
    qDebug("InfoPage::NextId");
    return m_iNextId;
}

// Any link in this text means "go back": the target is logged but not looked at. OnBack does
// nothing when the history holds no earlier page.
void InfoPage::OnLinkActivated(const QString& sLink) {
    qDebug().noquote() << "InfoPage::OnLinkActivated" << " Url:" << LoggableLink(sLink);
    if (GetWizard()) GetWizard()->OnBack();
}

// ---- Tip2Page ---------------------------------------------------------------------------

Tip2Page::Tip2Page(ShellOpen& shell, QWidget* parent) : WizardPage(parent), m_Shell(shell) {
    qDebug("Tip2Page::Tip2Page Constructor");
    SetTitle(QString());
    // The text, title and picture set here are the defaults for types other than 2; showEvent sets
    // all three again before the page is seen.
    m_pText = MakeWizardLabel(this, 10, 30, 220, 260, 10, kGrey, tr("Step 1 description."));
    m_pTitle = MakeWizardLabel(this, 10, 5, 200, kStepTitleHeight, 12, kRed, tr("Step 1."));
    m_strPicture = QStringLiteral("img_iph_setting.png");
    m_pPicture = MakePicture(this, 250, 30, m_strPicture);
    connect(m_pText, &QLabel::linkActivated, this, &Tip2Page::OnLinkActivated);
}

Tip2Page::~Tip2Page() { qDebug("Tip2Page::~Tip2Page Denstructor"); }

int Tip2Page::NextId() {
    qDebug("Tip2Page::NextId");
    return m_iNextId;
}

// Text, title and picture are chosen together at each show, so a user who goes back, picks another
// kind of device and returns does not see a mix of the two. The position 250, 30 must match the
// one in the constructor, or the picture would jump.
void Tip2Page::showEvent(QShowEvent* event) {
    const bool android = m_iDeviceType == 2;
    m_strPicture = android ? QStringLiteral("img_and_setting.png") : QStringLiteral("img_iph_setting.png");
    m_pText->setText(android ? tr("Step 1 Android description.") : tr("Step 1 description."));
    m_pTitle->setText(android ? tr("Step 1.Android") : tr("Step 1."));
    SetLabelPixmap(m_pPicture, 250, 30, GetGameImagePath(m_strPicture));
    WizardPage::showEvent(event);
}

void Tip2Page::OnLinkActivated(const QString& sLink) {
    qDebug().noquote() << "Tip2Page::OnLinkActivated" << " Url:" << LoggableLink(sLink);
    // The link is passed on whole, whereas Info_1Page strips the first character. Links in this
    // page's translated texts must therefore be written without a leading extra character.
    OpenPageLink(m_Shell, sLink);
}

// ---- Tip2_2Page -------------------------------------------------------------------------

Tip2_2Page::Tip2_2Page(QWidget* parent) : WizardPage(parent) {
    qDebug("Tip2_2Page::Tip2_2Page Constructor");
    SetTitle(QString());
    // No link handler is connected for this label, so a link put into the step 2 text would do
    // nothing when clicked.
    m_pText = MakeWizardLabel(this, 10, 30, kTextBesidePictureWidth, 260, 10, kGrey, tr("Step 2 description."));
    m_pTitle = MakeWizardLabel(this, 10, 5, 200, kStepTitleHeight, 12, kRed, tr("Step 2."));
    m_strPicture = QStringLiteral("img_iph_waitting.png");
    m_pPicture = MakePicture(this, 250, 30, m_strPicture);
}

Tip2_2Page::~Tip2_2Page() { qDebug("Tip2_2Page::~Tip2_2Page Denstructor"); }

int Tip2_2Page::NextId() {
    qDebug("Tip2_2Page::NextId");
    return m_iNextId;
}

// Works like Tip2Page::showEvent: m_iDeviceType has been handed over by the wizard, and 2 switches
// text, title and picture to the Android versions.
void Tip2_2Page::showEvent(QShowEvent* event) {
    const bool android = m_iDeviceType == 2;
    m_strPicture = android ? QStringLiteral("img_and_waitting.png") : QStringLiteral("img_iph_waitting.png");
    m_pText->setText(android ? tr("Step 2 Android description.") : tr("Step 2 description."));
    m_pTitle->setText(android ? tr("Step 2 Android.") : tr("Step 2."));
    SetLabelPixmap(m_pPicture, 250, 30, GetGameImagePath(m_strPicture));
    WizardPage::showEvent(event);
}

/*
 * Runs a wizard: it keeps pages in a map sorted by number, shows one at a time and sets the
 * buttons to match. OnNext and OnBack both end in SwitchToPage, which hides the old page, updates
 * the history of visited numbers, hands over the device type and asks the new page what follows.
 * Pages share values through named string fields, and they report a change of readiness by a
 * signal that leads to UpdateButtonStates. Pages have to be added before the window is first
 * shown, because that show starts at the lowest number.
 */
#include <tavi/phone/wizard.h>

#include <tavi/core/widgethelper.h>
#include <tavi/ui/dpirule.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>


// ---- WizardHeader -----------------------------------------------------------------------

WizardHeader::WizardHeader(QWidget* parent) : QWidget(parent), m_pTitle(new QLabel(this)) {}

// The label is not in a layout here, so it would not grow with its text; the fixed size is taken
// after the text is set so that it fits the new title.
void WizardHeader::SetTitle(const QString& strTitle) {
    m_pTitle->setText(strTitle);
    m_pTitle->setFixedSize(m_pTitle->sizeHint());
}

// ---- WizardPage -------------------------------------------------------------------------

WizardPage::WizardPage(QWidget* parent) : QWidget(parent) {
    // A relay: a page emits CompleteChanged, EmitCompleteChanged passes it on as _completeChanged,
    // and that is the signal the wizard listens to.
    connect(this, &WizardPage::CompleteChanged, this, &WizardPage::EmitCompleteChanged);
}

// A page that overrides nothing is a last page that can be left at once. The -1 cannot clash with
// a real page, as SetPage refuses that number.
int WizardPage::NextId() { return -1; }
bool WizardPage::ValidatePage() { return true; }
bool WizardPage::IsComplete() { return true; }

// A page has no wizard until SetPage gives it one, so a field written in a page's constructor is
// dropped.
void WizardPage::SetField(const QString& strName, const QString& strValue) {
    if (m_pWizard) m_pWizard->SetField(strName, strValue);
}

// Without a wizard the result is an empty string, the same as for a name that was not set, so
// callers cannot tell these cases apart.
QString WizardPage::Field(const QString& strName) const {
    return m_pWizard ? m_pWizard->Field(strName) : QString();
}

void WizardPage::EmitCompleteChanged() { emit _completeChanged(); }

// ---- Wizard -----------------------------------------------------------------------------

Wizard::Wizard(QWidget* /*parent*/) : QDialog(nullptr) {
    // The parent argument is not used: the dialog starts without one, so whoever creates it has to
    // delete it.
    const double s = DpiRuleScale();
    m_pHeader = new WizardHeader(this);
    m_pHeader->setGeometry(60, 60, 572, 50);
    // The scaled size is cut to a whole number: a scale of 0.75 gives 11.25 and so 11pt.
    m_pHeader->TitleLabel()->setStyleSheet(
        QStringLiteral("QLabel{font-size: %1pt; font-family: Arial; font-weight: bold; color: white; }")
            .arg(static_cast<int>(15 * s)));

    m_pPageArea = new QWidget(this);
    m_pPageArea->setGeometry(50, 90, 500, 300);
    m_pPageArea->setSizePolicy(QSizePolicy::Expanding, m_pPageArea->sizePolicy().verticalPolicy());
    // With no margins the visible page gets the whole page area. All pages sit in this one layout,
    // which works because hidden widgets take up no room in it.
    auto* layout = new QVBoxLayout(m_pPageArea);
    layout->setContentsMargins(0, 0, 0, 0);

    auto makeButton = [this](const char* n, const char* h, const char* p, const char* d) {
        auto* b = new QPushButton(this);
        SetButtonStyle(b, 0, 0, QLatin1String(n), QLatin1String(h), QLatin1String(p), QLatin1String(d), QString());
        b->setFixedSize(60, 25);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_pBack = makeButton("btn_back.png", "btn_back_over.png", "btn_back_click.png", "btn_back_disable.png");
    m_pNext = makeButton("btn_next.png", "btn_next_over.png", "btn_next_click.png", "btn_next_disable.png");
    m_pFinish = makeButton("btn_ok.png", "btn_ok_over.png", "btn_ok_click.png", "btn_finish_disable.png");
    // Only a scale of exactly 1.0 uses 370; larger and smaller ones both get 380.
    const int y = s == 1.0 ? 370 : 380;
    m_pBack->move(405, y);
    // Next and OK share one place, x = 405 + 60 + 10 = 475, so UpdateButtonStates must not show
    // both at once.
    const int x = m_pBack->x() + m_pBack->width() + 10;
    m_pNext->move(x, y);
    m_pFinish->move(x, y);
    // OnBack has two overloads; qOverload<>() picks the one without a page number.
    connect(m_pBack, &QPushButton::clicked, this, qOverload<>(&Wizard::OnBack));
    connect(m_pNext, &QPushButton::clicked, this, &Wizard::OnNext);
    connect(m_pFinish, &QPushButton::clicked, this, &Wizard::OnFinish);
}

Wizard::~Wizard() {
    // Pages first: their destructors may still read the wizard.
    const QList<WizardPage*> pages = m_Pages.values();
    // The map is emptied before the pages are deleted, so a lookup from a page's destructor cannot
    // return a page that is already gone. A deleted page also leaves its parent widget, which
    // therefore does not delete it again.
    m_Pages.clear();
    qDeleteAll(pages);
}

// On success the page belongs to the wizard. A page refused for its number stays with the caller,
// and with a duplicate number the first page is kept.
void Wizard::SetPage(int iId, WizardPage* pPage) {
    if (!pPage) {
        qDebug("Cannot insert null page");
        return;
    }
    if (iId == -1) {
        qDebug("Cannot insert page with ID -1");
        return;
    }
    if (m_Pages.contains(iId)) {
        qDebug().noquote() << "Page with duplicate ID" << iId << "ignored";
        return;
    }
    pPage->setParent(m_pPageArea);
    pPage->SetWizard(this);
    connect(pPage, &WizardPage::_completeChanged, this, &Wizard::UpdateButtonStates);
    m_Pages.insert(iId, pPage);
    m_pPageArea->layout()->addWidget(pPage);
    // A child hidden explicitly does not appear when its window is shown; without this all pages
    // would come up together.
    pPage->hide();
}

void Wizard::SetField(const QString& strName, const QString& strValue) { m_Fields.insert(strName, strValue); }

QString Wizard::Field(const QString& strName) const { return m_Fields.value(strName); }

void Wizard::SetPlayerIndex(int iPlayer) {
    if (iPlayer >= 0) m_iPlayerIndex = iPlayer;
}

void Wizard::SetTitle(const QString& strTitle) { m_pHeader->SetTitle(strTitle); }

// Direction 0 goes forward and appends the page to the history; 1 goes back and cuts the history
// down to the page. With a history of 0, 1, 3, 4, going back to 1 leaves 0, 1. A page that is not
// in the history cannot be gone back to: the old page is shown again and nothing else changes.
void Wizard::SwitchToPage(int iId, int iDirection) {
    WizardPage* left = CurrentPage();
    if (left) left->hide();
    if (iDirection == 1) {
        const qsizetype pos = m_History.lastIndexOf(iId);
        if (pos < 0) {
            qDebug().noquote() << " , can't find index id :" << iId << " in History() ";
            if (left) left->show();
            return;
        }
        m_History.erase(m_History.begin() + pos + 1, m_History.end());
    }
    m_iCurrent = iId;
    if (!m_pBackground) {
        m_pBackground = new QLabel(this);
        m_pBackground->lower();
    }
    WizardPage* page = CurrentPage();
    if (page) {
        if (iDirection == 0) m_History.append(iId);
        // Must come before show(), since pages choose their texts by device type in showEvent.
        if (left) page->m_iDeviceType = left->m_iDeviceType;
        page->show();
    }
    // An unknown number leaves page null, and then neither going on nor finishing is possible.
    const int next = page ? page->NextId() : -1;
    m_bCanGoNext = next != -1;
    m_bCanFinish = page && next == -1;
    UpdateButtonStates();
    // Lays the page out now instead of at the next turn of the event loop.
    m_pPageArea->layout()->invalidate();
    m_pPageArea->layout()->activate();
}

void Wizard::UpdateButtonStates() {
    // Pages 1 and 2 have no buttons, so they must move the wizard on themselves. IsComplete is not
    // asked for them here.
    if (m_iCurrent == 1 || m_iCurrent == 2) {
        m_pBack->hide();
        m_pNext->hide();
        m_pFinish->hide();
        return;
    }
    WizardPage* page = CurrentPage();
    const bool complete = page && page->IsComplete();
    if (m_History.size() < 2) {
        m_pBack->hide();
    } else {
        m_pBack->setEnabled(true);
        m_pBack->show();
    }
    // IsComplete holds back only Next. OK is enabled as soon as the page is a last one, and Back
    // is then hidden.
    m_pNext->setEnabled(m_bCanGoNext && complete);
    if (m_bCanFinish) {
        m_pFinish->setEnabled(true);
        m_pFinish->show();
        m_pBack->hide();
        m_pNext->hide();
    } else {
        m_pFinish->hide();
        m_pNext->show();
    }
}

// The last history entry is the current page, so the one before it is the target: with 0, 1, 3
// this goes to 1.
void Wizard::OnBack() {
    if (m_History.size() >= 2) SwitchToPage(m_History.at(m_History.size() - 2), 1);
}

void Wizard::OnBack(int iPage) {
    qDebug().noquote() << "Wizard::OnBack" << m_History.size();
    SwitchToPage(iPage, 1);
}

void Wizard::OnNext() {
    WizardPage* page = CurrentPage();
    // Validation comes before NextId, so a page can still settle its successor while validating.
    if (!page || !page->ValidatePage()) return;
    const int next = page->NextId();
    if (next == -1) return;
    // Each number may stand in the history only once; otherwise going back to it would be
    // ambiguous.
    if (m_History.contains(next)) {
        qDebug("ERROR! Next page already met");
        return;
    }
    if (!m_Pages.contains(next)) qDebug("ERROR! Next page not exist");
    SwitchToPage(next, 0);
}

void Wizard::OnFinish() {
    emit WizardFinished();
    close();
}

// Pages stay registered and keep their own state, such as the device type. The current number -1
// makes the next setVisible(true) start over.
void Wizard::Reset() {
    if (WizardPage* page = CurrentPage()) page->hide();
    m_History.clear();
    m_iCurrent = -1;
    m_Fields.clear();
}

void Wizard::Restart() {
    Reset();
    SwitchToPage(m_Pages.isEmpty() ? -1 : m_Pages.firstKey(), 0);
}

void Wizard::RestartAtPage(int iPage) {
    qDebug("Wizard::RestartAtPage");
    Reset();
    // Fills the history as if the user had walked through the lower pages: for page 3 it becomes
    // 0, 1, 2, then SwitchToPage adds 3 and Back leads to 2. This relies on the numbers below
    // iPage being real pages.
    for (int i = 0; i < iPage; ++i) m_History.append(i);
    SwitchToPage(iPage, 0);
}

void Wizard::setVisible(bool visible) {
    // Both show() and exec() come through here. Hiding does not reset the current page, so a
    // window shown again resumes where it was unless Reset ran in between.
    if (visible && m_iCurrent == -1) Restart();
    QDialog::setVisible(visible);
}

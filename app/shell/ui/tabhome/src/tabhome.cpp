#include <tavi/shell/tabhome.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/tavimsgbox.h>

#include <QLabel>
#include <QPushButton>
#include <QtDebug>

TabHome::TabHome(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabHome"));
    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("TabHome_BackGround.png")));
    resize(m_pBackground->size());
    m_pUserName = new QLabel(this);
    m_pUserName->setStyleSheet(
        QStringLiteral("QLabel{font-family: Arial; font-size: 11pt; color: lightblue;}"));
    m_pUserName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pUserName->setGeometry(682, 12, 120, 22);
    m_pStatusLine = new QPushButton(this);
    m_pStatusLine->setFocusPolicy(Qt::NoFocus);
    m_pStatusLine->setStyleSheet(
        QStringLiteral("QPushButton{ font-family: Arial; border: 0px; font-size: 12pt; background: "
                       "transparent; color: grey}"));
    m_pStatusLine->setGeometry(198, 10, 400, 22);
    SetUserNameLabel(QString());
}

TabHome::~TabHome() = default;

void TabHome::ShowPage(int iPage) {
    m_iShownPage = iPage;
    show();
}

void TabHome::setLanguage(const QString& sLanguage) { m_sLanguage = sLanguage; }

void TabHome::StartUpdateCheck(bool bAsked) {
    m_bShowLatest = bAsked;
    ++m_iUpdateChecks;
}

void TabHome::SetStatusText(const QString& sText) {
    m_sStatusText = sText;
    m_pStatusLine->setText(sText);
}

bool TabHome::PrepareExit() {
    // No download queue yet: it is idle at once.
    return true;
}

bool TabHome::ClosePopups() {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (box && box->isVisible()) box->hide();
    return true;
}

bool TabHome::IsPhonePromptVisible() const { return false; }

bool TabHome::ClosePhonePrompt() {
    if (!IsPhonePromptVisible()) return false;
    return true;
}

bool TabHome::IsLoggedIn() const { return !AppInfo::GetInstance()->m_CurUserID.isEmpty(); }

void TabHome::SetUserNameLabel(const QString& sName) {
    m_pUserName->setText(sName.size() > 12 ? sName.left(12) + QStringLiteral("...") : sName);
}

void TabHome::MarkMenuEntry(int iCode) { m_iMarkedMenu = iCode; }

void TabHome::On_MenuEvent(int iCode) { m_iLastMenuEvent = iCode; }

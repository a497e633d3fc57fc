// The home page's connection status: the status line and its spinner, the
// status log with its viewer page (StatusLog), and the reactions to player
// 1's status and to the phone and help pages' requests
// (PhoneStatusNotices), which this page forwards to.
#include <tavi/shell/tabhome.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/phonestatusnotices.h>
#include <tavi/phone/statuslog.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/richtext.h>

#include <QLabel>
#include <QMovie>
#include <QPushButton>

static_assert(TabHome::kStatusLogRows == tavi::phone::StatusLog::kRows,
              "the page reports the log's own size");

void TabHome::MakePhoneStatus() {
    m_StatusLog = std::make_unique<tavi::phone::StatusLog>();
    using tavi::phone::PhoneStatusNotices;
    m_pPhoneStatus = new PhoneStatusNotices(*m_pProxy, m_Info, this, m_bBusy, m_Timings.noticeMs);
    m_pPhoneStatus->setObjectName(QStringLiteral("PhoneStatusNotices"));
    m_pPhoneStatus->SetDiskBoxCheck([this] { return m_bDiskBoxOpen; });
    m_pPhoneStatus->SetGameDialogCheck([this] { return m_pIntro && m_pIntro->isVisible(); });
    connect(m_pPhoneStatus, &PhoneStatusNotices::StatusText, this, &TabHome::SetStatusText);
    connect(m_pPhoneStatus, &PhoneStatusNotices::LineText, this, &TabHome::AddStatusLog);
    connect(m_pPhoneStatus, &PhoneStatusNotices::NoticeText, this,
            [this](const QString& text) { m_sStatusText = text; });
    connect(m_pPhoneStatus, &PhoneStatusNotices::SpinnerChanged, this, &TabHome::SetBusy);
    connect(m_pPhoneStatus, &PhoneStatusNotices::CloseGameAsked, this, &TabHome::CancelIntro);
    connect(m_pPhoneStatus, &PhoneStatusNotices::TabEvent, this, &TabHome::TabEvent);
}

void TabHome::On_StatusChanged(int iStatus) { m_pPhoneStatus->OnStatusChanged(iStatus); }

// The game module asked to close the game: as the pre-game dialog's Cancel.
void TabHome::CancelIntro() {
    if (m_pIntro) m_pIntro->On_BTN_Cancel();
}

void TabHome::UpdateStatusLine(int iStatus) { m_pPhoneStatus->UpdateStatusLine(iStatus); }

void TabHome::On_MsgBoxEvent() { m_pPhoneStatus->OnMsgBoxEvent(); }

bool TabHome::IsFirewallWarned() const { return m_pPhoneStatus->IsFirewallWarned(); }

void TabHome::On_DeviceChangedEvent(QString, int) { RefreshStatusIfNoDevice(); }

void TabHome::RefreshStatusIfNoDevice() { m_pPhoneStatus->RefreshIfNoDevice(); }

void TabHome::On_WizardFinished() { emit TabEvent(EEUI_HOME); }

void TabHome::On_SettingStatus(int iStatus) { m_pPhoneStatus->OnSettingStatus(iStatus); }

void TabHome::ShowHotSpotDlg(int iKind) { m_pPhoneStatus->ShowHotSpotDlg(iKind); }

void TabHome::SetBusy(bool bBusy) {
    if (bBusy) {
        m_pSpinnerMovie->start();
        m_pSpinner->show();
    } else {
        m_pSpinnerMovie->stop();
        m_pSpinner->hide();
    }
}

void TabHome::AddStatusLog(const QString& sText) {
    if (!m_pStatusLine) return;
    // The line is a button and its texts carry phone and game names.
    m_pStatusLine->setText(EscapeMnemonics(sText));
    m_StatusLog->Add(sText);
}

const QStringList& TabHome::StatusLog() const { return m_StatusLog->Rows(); }

int TabHome::BuildLogPage(QString& sPage) const { return m_StatusLog->BuildPage(sPage); }

QString TabHome::WriteStatusPage() { return m_StatusLog->WritePage(); }

void TabHome::ShowiPhoneLog() { m_StatusLog->Open(m_Shell); }

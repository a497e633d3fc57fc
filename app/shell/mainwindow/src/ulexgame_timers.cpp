// The main window's periodic checks: the account status and play time
// every minute, the request to connect a device while none is connected,
// the advertisement shown once, and the promotional event button.
#include <tavi/shell/ulexgame.h>

#include <tavi/core/accountstatus.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/devicerecord.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/eventobj.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/appmask.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/welcomemsgbox.h>
#include <tavi/ui/windowcodes.h>

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace {

constexpr int kGameStatusLength = 8;  // a running game's id + "b"
constexpr int kAdultAge = 18;
constexpr int kFailuresBeforeLogout = 30;

int ShowNotice(const QString& text, bool centered) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (!box) return MBR_NONE;
    return box->ShowMsg(tavi::ui::MsgBoxRequest(text, MBS_WARNING | MBS_OK).Centered(centered).Modeless());
}

int ShowWarning(const QString& text) { return ShowNotice(text, false); }

// The overlay is up while long work (the games-folder move) holds the
// window: a box of the timers waits for a later tick instead of opening
// over it.
bool Blocked(const AppMask* overlay) { return overlay && !overlay->isHidden(); }

}  // namespace

void ulexGame::On_CheckUserStatusTimer() {
    AppInfo* info = &m_Info;
    if (info->m_CurUserID.isEmpty() || info->m_CurUserPassword.isEmpty()) return;
    const bool blocked = Blocked(m_pOverlay);
    if (info->m_MonthMember) {
        if (info->m_LogoffFlag) {
            // The flag stays set: the next tick acts on it.
            if (blocked) return;
            // The flag and the count come from replies to earlier reports.
            info->m_LogoffFlag = false;
            info->m_StatusFailCount = 0;
            if (m_pTabHome) m_pTabHome->On_LogOut();
            if (ShowWarning(tr("already login in other pc")) == MBR_QUEUED) return;
        } else {
            m_AccountStatus.WriteUserStatus(true);
            if (info->m_StatusFailCount >= kFailuresBeforeLogout) {
                if (blocked) return;
                info->m_StatusFailCount = 0;
                if (m_pTabHome) m_pTabHome->On_LogOut();
                if (ShowWarning(tr("TAVI Server connect fail,Please wait.")) == MBR_QUEUED) return;
            }
        }
    } else {
        m_AccountStatus.WriteUserStatus(false);
    }
    if (info->m_Age >= kAdultAge || blocked) return;
    if (info->m_Language == QLatin1String("mgb")) CheckPlayTime();
}

void ulexGame::CheckPlayTime() {
    AppInfo* info = &m_Info;
    // The stored minutes; an empty or non-numeric value counts as 0.
    const qint64 m = GetSettingNumber(*info, QStringLiteral("PlayTime"));
    int& level = info->m_PlayTimeWarnLevel;
    const bool inGame = info->m_CurUserStatus.size() == kGameStatusLength;
    if ((level == 1 || level == 2) && m == 0) {
        level = 0;  // the play time was reset
        return;
    }
    if (((level == 0 || level == 1) && m >= 300) || (m == 300 && inGame)) {
        ShowWarning(tr("over_5_hours"));
        level = 2;
        return;
    }
    if ((level == 0 && m >= 180 && m < 300) || ((m == 180 || m == 240) && inGame)) {
        ShowWarning(m >= 240 ? tr("over_4_hours") : tr("over_3_hours"));
        level = 1;
        return;
    }
    if ((m == 60 || m == 120) && inGame) ShowNotice(m == 120 ? tr("over_2_hours") : tr("over_1_hours"), true);
}

void ulexGame::On_CheckConnectTimer() {
    AppInfo* info = &m_Info;
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    const DeviceRecord first = *proxy->GetCurrentDevice();
    const DeviceRecord second = *proxy->GetCurrentDevice_2P();
    if (info->m_AutoMode && !isVisible()) {
        if (m_pConnectTimer) m_pConnectTimer->stop();
        return;
    }
    if (!first.IsNull() || !second.IsNull() || info->m_CurUserID.isEmpty()) return;
    if (HasPairedDevice()) {
        // Reconnecting the paired device is the phone proxy's task.
        if (m_pConnectTimer) m_pConnectTimer->stop();
        return;
    }
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (!box || box->IsBusy() || Blocked(m_pOverlay)) return;
    proxy->CloseWizard();
    On_Setting_Clicked();
    // Modal: the window may be taken down while the box waits.
    QPointer<ulexGame> self(this);
    const int result = box->ShowMsg(
        tavi::ui::MsgBoxRequest(tr("You did not connect to any device, please connect a device first"),
                                MBS_CONNECTING | MBS_CONNECTREMOTE)
            .AutoClose()
            .Unqueued());
    if (!self || result == MBR_QUEUED) return;
    if (m_pConnectTimer) m_pConnectTimer->stop();
    if (result == MBR_CONNECTREMOTE) On_TabEvents(EEUI_WIZARD_DEVICE);
}

void ulexGame::StartAdvertisementTimer() {
    if (!m_pNewsTimer) return;
    // In line from now: a box that becomes due later (the update offer)
    // comes after it.
    if (!m_iAdPlace) m_iAdPlace = m_pBoxes->Join();
    m_pNewsTimer->start();
}

void ulexGame::On_m_ShowNewsTimer() {
    // Shown at a later tick, once the overlay is down and the boxes before
    // it were answered.
    if (Blocked(m_pOverlay) || !m_pBoxes->IsTurn(m_iAdPlace)) return;
    // Stopped first: the page is modal and the timer would fire under it.
    if (m_pNewsTimer) m_pNewsTimer->stop();
    QPointer<ulexGame> self(this);
    ShowAdvertisement();
    if (!self) return;
    m_pBoxes->Leave(m_iAdPlace);
    m_iAdPlace = 0;
}

void ulexGame::ShowAdvertisement() {
    auto* box = new WelcomeMsgBox(m_Info, m_Shell);
    m_pBoxes->Watch(box);
    box->ShowPage(false);
    delete box;
}

void ulexGame::SetButtonPicture(QPushButton* button, int x, int y, const QString& sPath) {
    if (!button) return;
    const QString tabs = QStringLiteral("\t\t\t\t");
    button->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(") + sPath +
        QStringLiteral("); font: bold; color: white}") + tabs +
        QStringLiteral("QPushButton::hover{border-image: url(") + sPath + QStringLiteral(");}") + tabs +
        QStringLiteral("QPushButton::pressed{border-image: url(") + sPath + QStringLiteral(");}"));
    const QPixmap picture = LoadCachedPixmap(sPath);
    if (!picture.isNull()) button->resize(picture.size());
    button->move(x, y);
    button->setCursor(Qt::PointingHandCursor);
}

void ulexGame::On_EventChange(int index) {
    if (!m_pEvents || !m_pBtnEvent || index < 0 || index >= m_pEvents->Count()) return;
    const EventItem item = m_pEvents->ItemAt(index);
    SetButtonPicture(m_pBtnEvent, 0, 0,
                     GetProgramFolder() + QStringLiteral("/ADS/event/") + item.GetPicture());
    if (item.GetLink().isEmpty()) {
        m_pBtnEvent->setEnabled(false);
        if (m_pDragBar) m_pBtnEvent->stackUnder(m_pDragBar);
    } else {
        m_pBtnEvent->setEnabled(true);
        if (m_pDragBar) m_pDragBar->stackUnder(m_pBtnEvent);
    }
}

// The home page's detail-panel and tile actions, handed to the navigator
// (My Games, the detail panel), the game launcher (playing) and the account
// actions (buying); the download or update request of a package stays here.
#include <tavi/shell/tabhome.h>

#include <tavi/account/accountactions.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/phonestatusnotices.h>
#include <tavi/shell/gamelauncher.h>
#include <tavi/shell/homenavigator.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>

#include <QPushButton>
#include <QtDebug>

int TabHome::ShowActionBox(const QString& sText, int iStyle, bool bCentered) {
    if (!m_pMsgBox) return MBR_NONE;
    const tavi::ui::BusyState::Scope busy(m_bBusy);
    return m_pMsgBox->ShowMsg(tavi::ui::MsgBoxRequest(sText, iStyle).Centered(bCentered));
}

int TabHome::CheckCanPlay(GameItem& item) { return m_pLauncher->CheckCanPlay(item); }

void TabHome::On_DetailAction(Detail action, GameItem& item) { m_pNavigator->DetailAction(action, item); }

void TabHome::PlayEntry(GameItem& item) { m_pLauncher->Play(item); }

void TabHome::On_ListViewEvent(int eType, GameItem& item) { m_pNavigator->ListViewEvent(eType, item); }

void TabHome::On_MsgAccepted() { m_pPhoneStatus->OnMsgAccepted(); }

void TabHome::On_LogIn() { m_pAccountActions->LogIn(); }

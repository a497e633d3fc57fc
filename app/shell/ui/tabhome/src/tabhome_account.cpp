// The home page's account and store slots: each hands its work to the
// account actions (tavi::account::AccountActions).
#include <tavi/shell/tabhome.h>

#include <tavi/account/accountactions.h>

void TabHome::TakeStartupLogin() { m_pAccountActions->TakeStartupLogin(); }

void TabHome::On_AccountLogin(QString sUser, QString sPassword) {
    m_pAccountActions->AccountLogin(sUser, sPassword);
}

void TabHome::On_LoginResponse(int nStatus) { m_pAccountActions->LoginResponse(nStatus); }

void TabHome::On_LogOut() { m_pAccountActions->LogOut(); }

void TabHome::On_AccountEvent(int iAction) { m_pAccountActions->AccountEvent(iAction); }

void TabHome::OnPurchaseDlgEvent(int iType, QString sUID, QString sPWD) {
    m_pAccountActions->PurchaseDlgEvent(iType, sUID, sPWD);
}

void TabHome::On_OpenDialog(QString sUrl, QString /*sUserID*/, QString /*sPwd*/, QString sParam,
                            QString sType) {
    m_pAccountActions->OpenDialog(sUrl, sParam, sType);
}

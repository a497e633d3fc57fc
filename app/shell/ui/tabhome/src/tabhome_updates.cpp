// The home page's update offers, forwarded to UpdateOffers: the program
// update offer with the start of the updater Freshet, and the games that
// have a newer version.
#include <tavi/shell/tabhome.h>

#include <tavi/catalogue/updateoffers.h>
#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/ui/boxline.h>

void TabHome::MakeUpdateOffers() {
    tavi::catalogue::UpdateOfferTimings timings;
    timings.firstMs = m_Timings.offerFirstMs;
    timings.againMs = m_Timings.offerAgainMs;
    m_pOffers = new tavi::catalogue::UpdateOffers(m_Info, m_Shell, m_ItemSet, *m_pUpdateCheck,
                                                  *m_pGameUpdateCheck, m_bBusy, timings, m_pBoxes, this);
    m_pOffers->setObjectName(QStringLiteral("UpdateOffers"));
    // An offer that comes while the set-up wizard is open is dropped.
    m_pOffers->SetWizardCheck(
        [this] { return m_pProxy && iPhoneProxy::Exists() && m_pProxy->IsWizardVisible(); });
    connect(m_pOffers, &tavi::catalogue::UpdateOffers::StatusText, this, &TabHome::SetStatusText);
}

void TabHome::On_CallUpdateProgram(QString sCurVersion, QString sNewVersion) {
    m_pOffers->Offer(sCurVersion, sNewVersion);
}

void TabHome::On_m_CheckUpdateTimer() { m_pOffers->Tick(); }

void TabHome::On_CheckGameUpdateInfo() { m_pOffers->MarkGameUpdates(DownloadPage()); }

// The home page's detail-panel and tile actions: adding and removing My
// Games, opening a game's detail panel, playing (handed to the game
// launcher), buying in the web store, and downloading or updating a package.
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
#include <tavi/shell/gamelauncher.h>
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

void TabHome::OpenStoreWindow(const QString& sUrl) { m_pAccountActions->OpenStoreWindow(sUrl); }

void TabHome::On_DetailAction(Detail action, GameItem& item) {
    AppInfo* info = &m_Info;
    const QString tag = QStringLiteral("TabHome::On_DetailAction");
    switch (action) {
    case DT_Add:
        m_iPage = HP_MY_GAMES;
        m_ItemSet.AddMyGame(item.GameID);
        m_pListView->RefreshPage();
        emit TabEvent(EEUI_MY_GAMES);
        m_pMenu->SelectNewAdd();
        break;
    case DT_Play: PlayEntry(item); break;
    case DT_Buy: {
        if (info->m_CurUserID.isEmpty()) {
            ShowActionBox(tr("Please login first!"), MBS_WARNING | MBS_OK);
            emit TabEvent(EEUI_ACCOUNT);
            break;
        }
        qDebug() << "Entry Purchase Event.\r\n";
        const QString data = ScrambleText(
            tavi::kScrambleKey, QStringLiteral("GameID=") + item.GameID + QStringLiteral("&UserID=") +
                                    info->m_CurUserID + QStringLiteral("&ChinaBank=true"));
        const QString url = QStringLiteral("http://") + info->m_ServerHost + info->m_PurchaseURL +
                            QStringLiteral("?data=") + data + QStringLiteral("&lang=") + info->m_Language;
        if (info->m_Language == QLatin1String("mgb"))
            m_Shell.OpenLink(url);
        else
            OpenStoreWindow(url);
        break;
    }
    case DT_Save_DN_Status: {
        // The installer records the request (and queues the package when
        // the panel asks for one); the pages follow.
        if (item.hasUpdate()) {
            GameItem* entry = m_ItemSet.GetGameItem(item.GameID);
            if (entry && m_pDownloadPage) m_pDownloadPage->StartItemUpdate(entry);
            m_pInstaller->RequestDownload(item.GameID, item.DownloadStatus, false);
        } else {
            m_pInstaller->RequestDownload(item.GameID, item.DownloadStatus, item.IsDownloading());
            if (m_pDownloadPage) {
                if (GameItem* entry = m_ItemSet.GetGameItem(item.GameID)) m_pDownloadPage->Add(entry);
                m_pDownloadPage->SetTotalSize(GetDownloadedSize());
            }
        }
        qDebug().noquote() << tag + QStringLiteral(" , Show info");
        m_pListView->SetItemMessage(item.GameID, QString());
        if (m_pDownloader) {
            // Back on after a pause; never twice.
            connect(m_pDownloader, &HttpObj::BytesRead, this, &TabHome::On_HTTPDNProcessing,
                    Qt::UniqueConnection);
            connect(m_pDownloader, &HttpObj::HttpExceptionEvent, this, &TabHome::On_HTTPDNError,
                    Qt::UniqueConnection);
        }
        break;
    }
    default: break;
    }
}

void TabHome::PlayEntry(GameItem& item) { m_pLauncher->Play(item); }

void TabHome::On_ListViewEvent(int eType, GameItem& item) {
    switch (eType) {
    case GameListItem::Event_AddMyGame:
        m_ItemSet.AddMyGame(item.GameID);
        m_pListView->RefreshPage();
        break;
    case GameListItem::Event_RemoveMyGame:
        m_ItemSet.RemoveMyGame(item.GameID);
        On_MenuEvent(m_iLastMenu[LastMenuIndex(m_iPage)]);
        break;
    case GameListItem::Event_OpenDetail:
    case GameListItem::Event_Detail: {
        m_iListPage = m_pListView->GetCurrentPage();
        GameItem* entry = m_ItemSet.GetGameItem(item.GameID);
        if (!entry) break;
        m_pProxy->StartChange2PTo1P(false);
        // The panel works on a copy: the game's state has one writer.
        GameItem shown = *entry;
        m_pDetail->SetGameItem(shown, m_sLanguage);
        m_pMenu->hide();
        m_pListView->hide();
        m_Info.SetCurUserStatus(entry->GameID + QStringLiteral("a"));
        m_pDetail->show();
        m_pBack->setEnabled(true);
        break;
    }
    default: break;
    }
}

void TabHome::On_MsgAccepted() {
    if (!m_bFirewallWarned) return;
    m_bFirewallWarned = false;
    m_pProxy->Disconnect();
    m_pProxy->Disconnect_2P();
}

void TabHome::On_LogIn() { m_pAccountActions->LogIn(); }

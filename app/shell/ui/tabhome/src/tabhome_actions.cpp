// The home page's detail-panel and tile actions: adding and removing My
// Games, opening a game's detail panel, playing (device check, the user's
// data for the module, finding the game's program, then the launch),
// buying in the web store, and downloading or updating a package.
#include <tavi/shell/tabhome.h>

#include <tavi/account/accountactions.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/registry.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/devicerecord.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QtDebug>

namespace {

bool IsConnected(int status) { return status == 3 || status == 8; }

// Index of the game in the catalogue's list, or -1.
int IndexOf(const GameItemSet& set, const QString& gameId) {
    for (size_t i = 0; i < set.GameItems.size(); ++i)
        if (set.GameItems[i].GameID == gameId) return static_cast<int>(i);
    return -1;
}

}  // namespace

int TabHome::ShowActionBox(const QString& sText, int iStyle, bool bCentered) {
    if (!m_pMsgBox) return MBR_NONE;
    MsgBoxInfo info;
    info.sText = sText;
    info.iStyle = iStyle;
    info.alignment = bCentered ? (Qt::AlignHCenter | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
    info.iMode = 1;
    info.bAutoClose = false;
    info.bQueue = true;
    m_bBusy = true;
    const int result = m_pMsgBox->ShowMsg(info);
    m_bBusy = false;
    return result;
}

int TabHome::CheckCanPlay(GameItem& item) {
    int kind = DEV_TYPE_NONE;
    if (iPhoneProxy::Exists()) {
        const DeviceRecord* device = iPhoneProxy::GetInstance()->GetCurrentDevice();
        if (device && !device->IsNull()) kind = device->dev_type;
    }
    if (kind == DEV_TYPE_ZEB) return item.IsSupportJoystick ? 0 : 3;
    if (kind == DEV_TYPE_IOS || kind == DEV_TYPE_ANDROID)
        return (item.IsSupportIPhone || item.IsSupportAndroid) ? 0 : 2;
    return 0;
}

void TabHome::OpenStoreWindow(const QString& sUrl) { m_pAccountActions->OpenStoreWindow(sUrl); }

void TabHome::On_DetailAction(Detail action, GameItem& item) {
    Trace("On_DetailAction");
    AppInfo* info = AppInfo::GetInstance();
    const QString tag = QStringLiteral("TabHome::On_DetailAction");
    switch (static_cast<int>(action)) {
    case 0:
        m_iPage = 2;
        m_ItemSet.AddMyGame(item.GameID);
        m_pListView->RefreshPage();
        emit TabEvent(6);
        m_pMenu->SelectNewAdd();
        break;
    case 1:
        PlayEntry(item);
        break;
    case 5: {
        if (info->m_CurUserID.isEmpty()) {
            ShowActionBox(tr("Please login first!"), MBS_WARNING | MBS_OK);
            emit TabEvent(8);
            break;
        }
        qDebug() << "Entry Purchase Event.\r\n";
        const QString data = ScrambleText(tavi::kScrambleKey, QStringLiteral("GameID=") + item.GameID +
                                                                   QStringLiteral("&UserID=") + info->m_CurUserID +
                                                                   QStringLiteral("&ChinaBank=true"));
        const QString url = QStringLiteral("http://") + info->m_ServerHost + info->m_PurchaseURL +
                            QStringLiteral("?data=") + data + QStringLiteral("&lang=") + info->m_Language;
        if (info->m_Language == QLatin1String("mgb"))
            ShellOpen::GetInstance()->OpenLink(url);
        else
            OpenStoreWindow(url);
        break;
    }
    case 6: {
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
            connect(m_pDownloader, &HttpObj::BytesRead, this, &TabHome::On_HTTPDNProcessing, Qt::UniqueConnection);
            connect(m_pDownloader, &HttpObj::HttpExceptionEvent, this, &TabHome::On_HTTPDNError,
                    Qt::UniqueConnection);
        }
        break;
    }
    default:
        break;
    }
}

void TabHome::PlayEntry(GameItem& passed) {
    AppInfo* info = AppInfo::GetInstance();
    const int index = IndexOf(m_ItemSet, passed.GameID);
    GameItem* listed = index >= 0 ? &m_ItemSet.GameItems[static_cast<size_t>(index)] : nullptr;
    GameItem entry = listed ? *listed : passed;
    const QString url = entry.ExeURL.trimmed();

    m_iCurGameIndex = -1;
    m_sExePath.clear();
    m_sExeFolder.clear();
    m_sGameURL.clear();
    m_sCheckSums.clear();
    m_sPrevCheckSums.clear();

    if (!IsConnected(m_pProxy->GetStatus())) {
        emit TabEvent(7);
        ShowActionBox(tr("iPhone is not connected, please check connection."), MBS_CAUTION | MBS_OK);
        return;
    }
    const int can = CheckCanPlay(entry);
    if (can == 3) {
        ShowActionBox(tr("This game doesn't support Joystick."), MBS_CAUTION | MBS_OK);
        return;
    }
    if (can == 2) {
        ShowActionBox(tr("This game doesn't support iPhone/iPhone Touch."), MBS_CAUTION | MBS_OK);
        return;
    }
    if (can != 0) return;

    const QString mac = GetMacAddressList().section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
    m_pProxy->SetUserInfo(info->m_CurUserID, info->m_CurUserPassword, entry.GameID, mac, QString(), QString());

    if (entry.GameID.trimmed().isEmpty()) {
        LoadModuleWithoutId(entry);
        return;
    }
    auto fillFrom = [&](const GameItem& game) {
        m_iCurGameIndex = IndexOf(m_ItemSet, game.GameID);
        m_sCheckSums = game.CheckSumOfGameModule;
        m_sPrevCheckSums = game.PreviousCheckSum;
        m_bHasPackage = !game.DownloadStdLink.isEmpty();
    };
    if (!url.isEmpty()) {
        qDebug().noquote() << QStringLiteral("GameDetail set URL GameID = ") + entry.GameID;
        fillFrom(entry);
        m_sGameURL = url;
        On_CmdListEvent(1, 2);
        return;
    }

    QString path;
    if (entry.ExeName.size() > entry.ExePath.size() && !entry.ExePath.isEmpty())
        path = entry.ExeName;
    else if (entry.ExePath.endsWith(QLatin1Char('\\')) || entry.ExePath.endsWith(QLatin1Char('/')))
        path = entry.ExePath + entry.ExeName;
    else
        path = entry.ExePath + QDir::separator() + entry.ExeName;
    const QString programFiles = GetProgramFilesFolder().trimmed();
    if (!programFiles.isEmpty()) path.replace(QStringLiteral("%programfiles%"), programFiles, Qt::CaseInsensitive);

    const bool slashOnly = path == QLatin1String("/") || path == QLatin1String("\\");
    if (!slashOnly && QFileInfo::exists(path)) {
        QString quoted = path;
        if (!quoted.startsWith(QLatin1Char('"'))) quoted.prepend(QLatin1Char('"'));
        if (!quoted.endsWith(QLatin1Char('"')) || quoted.size() == 1) quoted.append(QLatin1Char('"'));
        qDebug().noquote() << QStringLiteral("Detail Play Set GameID = ") + entry.GameID;
        m_sExePath = quoted;
        m_sExeFolder = entry.ExePath;
        fillFrom(entry);
        On_CmdListEvent(1, 2);
        return;
    }
    if (path.toUpper().contains(QLatin1String("%USERPROFILE%\\MY DOCUMENTS"))) {
        qDebug().noquote() << QStringLiteral("Detail Play Set GameID = ") + entry.GameID;
        m_sExePath = path;
        m_sExeFolder = entry.ExePath;
        fillFrom(entry);
        On_CmdListEvent(1, 2);
        return;
    }
    QString found;
    if (GetGamePathFromRegistry(entry.GameID, found)) {
        const QString full = GetShortPath(found);
        if (!full.isEmpty()) {
            const QString folder = QFileInfo(full).absolutePath();
            m_sExeFolder = folder;
            m_sExePath = full;
            if (GameItem* e = m_ItemSet.GetGameItem(entry.GameID)) {
                e->ExePath = folder;
                e->ExeName = full;
            }
            m_ItemSet.Save(QString());
            qDebug().noquote() << QStringLiteral("Detail Play Set GameID = ") + entry.GameID;
            fillFrom(entry);
            On_CmdListEvent(1, 2);
            return;
        }
    }
    qDebug().noquote() << QStringLiteral("Invalid Path name is ") + path;
    if (!entry.DownloadStdLink.isEmpty()) {
        m_pInstaller->ProgramMissing(entry.GameID);
        return;
    }
    ShowActionBox(tr("Game path is wrong, please specific the right EXE path of [%GameName%]")
                      .replace(QStringLiteral("%GameName%"), EscapeRichText(entry.GameName)),
                  MBS_WARNING | MBS_OK);
    const QString name = QFileDialog::getOpenFileName(nullptr, tr("TabHomeOpenGame"), GetProgramsMenuFolder(),
                                                      QStringLiteral("All Files (*.*)"));
    qDebug().noquote() << QStringLiteral("Filename from QFileDialog is \"") + name + QStringLiteral("\"");
    if (name.isEmpty() || name == QLatin1String("/") || name == QLatin1String("\\")) {
        qDebug().noquote() << QStringLiteral("\"") + name + QStringLiteral("\" is invalid filename.");
        return;
    }
    if (!QFileInfo::exists(name)) {
        qDebug() << "filename is NULL or / or \\";
        QMessageBox::information(this, QStringLiteral("TAVI"), tr("Game path error."), QMessageBox::Ok);
        return;
    }
    const QString folder = QFileInfo(name).absolutePath();
    if (GameItem* e = m_ItemSet.GetGameItem(entry.GameID)) {
        e->ExePath = folder;
        e->ExeName = name;
    }
    m_ItemSet.Save(QString());
    qDebug().noquote() << QStringLiteral("Save ExeName = ") + name + QStringLiteral(" and FilePath = ") + folder;
    m_sExePath = QStringLiteral("\"") + name + QStringLiteral("\"");
    m_sExeFolder = folder;
    fillFrom(entry);
    On_CmdListEvent(1, 2);
}

void TabHome::LoadModuleWithoutId(GameItem& item) {
    if (!item.IsSupportIPhone && !item.IsSupportAndroid) return;
    AppInfo* info = AppInfo::GetInstance();
    const QString folder = JoinPath(info->m_AppDataPath, QStringLiteral("TAVI/game/games/") + item.GameID);
    QString config = JoinPath(folder, QStringLiteral("setting1.config"));
    if (!(IsConnected(m_pProxy->GetStatus_2P()) && QFileInfo::exists(config)))
        config = JoinPath(folder, QStringLiteral("setting.config"));
    const int r = m_pProxy->Load_Module(config, folder, item.CheckSumOfGameModule, item.PreviousCheckSum);
    if (r == 0 || r == -5) {
        ShowActionBox(tr("Please use iPhone's  \"slide to switch\" to Game View"), MBS_CAUTION | MBS_WEB | MBS_OK);
        return;
    }
    if (r == 9) {
        ShowActionBox(tr("DSF load failed."), MBS_WARNING | MBS_OK | MBS_CANCEL);
        return;
    }
    if (r == 2) {
        if (ShowActionBox(tr("You are tring load modules for 64 bits on 32 bits os."),
                          MBS_WARNING | MBS_OK | MBS_CANCEL) == MBR_OK)
            emit TabEvent(10);
    } else {
        ShowActionBox(tr("Cannot Load Game Module"), MBS_WARNING | MBS_OK);
    }
    // The folder of an entry without a game ID is the games folder itself:
    // nothing of it is ever deleted here.
    m_pListView->RefreshPage();
}

void TabHome::On_ListViewEvent(int eType, GameItem& item) {
    Trace("On_ListViewEvent");
    switch (eType) {
    case 1:
        m_ItemSet.AddMyGame(item.GameID);
        m_pListView->RefreshPage();
        break;
    case 3:
        m_ItemSet.RemoveMyGame(item.GameID);
        On_MenuEvent(m_iLastMenu[LastMenuIndex(m_iPage)]);
        break;
    case 2:
    case 4: {
        m_iListPage = m_pListView->GetCurrentPage();
        GameItem* entry = m_ItemSet.GetGameItem(item.GameID);
        if (!entry) break;
        m_pProxy->StartChange2PTo1P(false);
        // The panel works on a copy: the game's state has one writer.
        GameItem shown = *entry;
        m_pDetail->SetGameItem(shown, m_sLanguage);
        m_pMenu->hide();
        m_pListView->hide();
        AppInfo::GetInstance()->SetCurUserStatus(entry->GameID + QStringLiteral("a"));
        m_pDetail->show();
        m_pBack->setEnabled(true);
        break;
    }
    default:
        break;
    }
}

void TabHome::On_MsgAccepted() {
    Trace("On_MsgAccepted");
    if (!m_bFirewallWarned) return;
    m_bFirewallWarned = false;
    m_pProxy->Disconnect();
    m_pProxy->Disconnect_2P();
}

void TabHome::On_LogIn() { m_pAccountActions->LogIn(); }

// The road of one game on the home page: the pre-game dialog with the
// game's instruction page, the modules loaded through the phone proxy, the
// game's program started (or a running window of it brought up) and,
// after the game, the modules unloaded. Both dialog phases are modal loops
// inside On_CmdListEvent. GUI thread only.
#include <tavi/shell/tabhome.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/devicerecord.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/windowcodes.h>

#include <platform/windowsearch.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

namespace {

const QString kGamesFolder = QStringLiteral("/TAVI") + QStringLiteral("/game/games");

bool IsConnectedRecord(const DeviceRecord* record) {
    return record != nullptr && !record->IsNull() && IsConnectedStatus(record->status);
}

// The program a ".desktop" launcher starts: the first word of its Exec
// line with the field codes left out; empty when there is none.
QString DesktopTarget(const QString& launcher) {
    QSettings entry(launcher, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QString exec = entry.value(QStringLiteral("Exec")).toString().trimmed();
    if (exec.isEmpty()) return QString();
    exec.remove(QRegularExpression(QStringLiteral("%[fFuUdDnNickvm]")));
    exec = exec.trimmed();
    QString program;
    if (exec.startsWith(QLatin1Char('"'))) {
        const qsizetype end = exec.indexOf(QLatin1Char('"'), 1);
        program = end > 0 ? exec.mid(1, end - 1) : exec.mid(1);
    } else {
        program = exec.section(QLatin1Char(' '), 0, 0);
    }
    if (!program.isEmpty() && !program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty()) program = found;
    }
    return program;
}

}  // namespace

GameItem* TabHome::CurrentGame() {
    if (m_iCurGameIndex < 0 || static_cast<size_t>(m_iCurGameIndex) >= m_ItemSet.GameItems.size()) return nullptr;
    return &m_ItemSet.GameItems[static_cast<size_t>(m_iCurGameIndex)];
}

int TabHome::LaunchBox(int iStyle, const QString& sText) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (box == nullptr) return MBR_NONE;
    MsgBoxInfo info;
    info.sText = sText;
    info.iStyle = iStyle;
    info.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    info.iMode = MBM_MODAL;
    info.bAutoClose = false;
    info.bQueue = true;
    return box->ShowMsg(info);
}

void TabHome::LaunchFinish() {
    if (m_pDetail) m_pDetail->ShowDetailTab(2);
    if (m_pProxy) m_pProxy->SetShowRecoveryMsg(true);
}

void TabHome::LaunchTabRefresh() {
    if (m_sTabTitle == tr("Home"))
        emit TabEvent(EEUI_NORMAL);
    else if (m_sTabTitle == tr("My Game"))
        emit TabEvent(EEUI_MY_GAMES);
}

void TabHome::StartIntro() {
    if (m_pIntro) return;
    tavi::shell::IntroTimings timings;
    timings.quitGameDelayMs = m_Timings.quitGameDelayMs;
    m_pIntro = new TAVIIntro(this, timings, m_pProxy);
    connect(m_pIntro, &TAVIIntro::UpdateExePath, this, &TabHome::On_CmdListUpdatePath);
    connect(m_pIntro, &TAVIIntro::CallStartGame, this, &TabHome::On_StartOpenPath, Qt::QueuedConnection);
    connect(m_pIntro, &TAVIIntro::QuitGameExcute, this, &TabHome::On_IntroQuitGame, Qt::QueuedConnection);
    if (m_pProxy)
        connect(m_pProxy, &iPhoneProxy::PlayerStatusChanged, m_pIntro, &TAVIIntro::On_PlayerStatusChanged,
                Qt::QueuedConnection);
}

void TabHome::On_CmdListEvent(int iAction, int iMode) {
    Trace("On_CmdListEvent");
    if (iAction != 1) return;
    if (iMode == 1) {
        if (!m_sGameURL.isEmpty()) {
            qDebug().noquote() << "Call URL OpenPath. URL = " + LoggableLink(m_sGameURL);
            ShellOpen::GetInstance()->OpenLink(m_sGameURL);
        } else if (!m_sExePath.isEmpty()) {
            OpenExePath(m_sExePath);
        }
        return;
    }
    const GameItem* entry = CurrentGame();
    if (entry == nullptr) {
        qDebug() << "TabHome::On_CmdListEvent , no game at index" << m_iCurGameIndex;
        return;
    }
    // Copied: the catalogue may be read again while the dialog runs.
    const GameItem game = *entry;
    if (!IsSafeGameId(game.GameID) || m_pProxy == nullptr) {
        qDebug().noquote() << "TabHome::On_CmdListEvent , refused: game id" << game.GameID;
        return;
    }

    StartIntro();
    if (m_pDetail) m_pDetail->ShowDetailTab(1);
    m_pProxy->SetMsgBoxParent(m_pIntro);

    const QString data = GetAppDataPath();
    const QString pageFolder = JoinPath(JoinPath(data, kGamesFolder), game.GameID);
    const QString gameFolder = pageFolder;
    const QString instruction =
        JoinPath(pageFolder, QStringLiteral("Instruction_") + AppInfo::GetInstance()->m_Language + QStringLiteral(".html"));
    QString page = QFileInfo::exists(instruction) ? ReadUtf8TextFile(instruction) : game.GameTitle;

    QString running;
    const QString video = GetVideoFilePath(game.GameID);
    if (QFileInfo::exists(video)) {
        running = page;
        const QString embed = QStringLiteral("<embed src=\"") + video +
                              QStringLiteral("\" WIDTH=480 HEIGHT=270 CONTROLLER=\"0\" autostart=\"%1\" "
                                             "allowscriptaccess=\"always\" loop=\"0\" />");
        page.replace(QLatin1String("[%VIDEO_PATH%]"), embed.arg(1));
        running.replace(QLatin1String("[%VIDEO_PATH%]"), embed.arg(0));
    } else {
        page.replace(QLatin1String("[%VIDEO_PATH%]"), game.URLOFVIDEO01);
    }
    page.replace(QLatin1String("[%VEMBERLY_INTRO_PATH%]"), pageFolder);
    if (!running.isEmpty()) running.replace(QLatin1String("[%VEMBERLY_INTRO_PATH%]"), pageFolder);

    if (m_pProxy->Unload_Module() != 0) qDebug("Unload Failed.");
    if (m_pProxy->Unload_Module_2P() != 0) qDebug("Unload 2P Failed.");

    const DeviceRecord* first = m_pProxy->GetCurrentDevice();
    const DeviceRecord* second = m_pProxy->GetCurrentDevice_2P();
    const QString name1 = IsConnectedRecord(first) ? first->name : QString();
    const QString name2 = IsConnectedRecord(second) ? second->name : QString();

    m_bBusy = true;
    const bool twoPlayers = game.IsSupport2P;
    AppInfo::GetInstance()->SetCurUserStatus(game.GameID + QStringLiteral("b"));
    const bool pathLock = !m_sGameURL.isEmpty() || m_bHasPackage ||
                          m_sExePath.toLower().contains(QLatin1String("%userprofile%\\my documents"));
    const int r = m_pIntro->ShowIntro(m_iCurGameIndex, page, pathLock, name1, name2, twoPlayers);
    m_bBusy = false;

    if (r == TAVIIntro::Result_Cancel) {
        m_pProxy->SetShowRecoveryMsg(true);
        m_pProxy->Unload_Module();
        m_pProxy->Unload_Module_2P();
        LaunchFinish();
        return;
    }
    if (r != TAVIIntro::Result_Start) {
        m_pIntro->HideWebView();
        m_pIntro->hide();
        m_pProxy->SetMsgBoxParent(this);
        LaunchFinish();
        return;
    }

    AppInfo::GetInstance()->SetCurUserStatus(game.GameID);
    m_pProxy->SetShowRecoveryMsg(false);
    if (!running.isEmpty())
        m_pIntro->SetPageHtml(running);
    else
        m_pIntro->RefreshPage();

    QString config = gameFolder + QStringLiteral("/setting.config");
    const QString config1 = gameFolder + QStringLiteral("/setting1.config");
    const QString config2 = gameFolder + QStringLiteral("/setting2.config");
    bool player2First = false;
    if (twoPlayers && IsConnectedRecord(m_pProxy->GetCurrentDevice_2P()) && QFileInfo::exists(config1)) {
        config = config1;
        player2First = true;
    }

    auto loadPlayer2 = [&]() -> bool {
        // True to go on with the launch.
        const int r2 = m_pProxy->Load_Module_2P(config2, gameFolder, QString());
        if (r2 == 0) {
            m_pIntro->HideWebView();
            m_pIntro->hide();
            return true;
        }
        m_pIntro->HideWebView();
        m_pIntro->hide();
        if (r2 == 9) {
            LaunchBox(MBS_WARNING | MBS_CANCEL | MBS_OK, tr("DSF load failed."));
            return false;
        }
        LaunchBox(MBS_WARNING | MBS_OK, tr("Cannot Load Game Module 2P"));
        CleanGameFolder(game.GameID, false);
        LaunchTabRefresh();
        LaunchFinish();
        return false;
    };

    if (player2First && IsConnectedRecord(m_pProxy->GetCurrentDevice_2P()) && QFileInfo::exists(config2)) {
        if (!loadPlayer2()) return;
    }

    QString hint;
    if (const DeviceRecord* record = m_pProxy->GetCurrentDevice(); record != nullptr && !record->IsNull()) {
        const QString switchFolder = JoinPath(GetProgramFolder(), QStringLiteral("Switch"));
        QString file;
        if (record->dev_type == DEV_TYPE_IOS)
            file = QStringLiteral("switch_iPhone.html");
        else if (record->dev_type == DEV_TYPE_ANDROID)
            file = QStringLiteral("switch_Android.html");
        else if (record->dev_type == DEV_TYPE_ZEB)
            file = QStringLiteral("switch_Joystick.html");
        if (TAVIMsgBox* box = TAVIMsgBox::GetInstance(false)) box->move(mapToGlobal(QPoint(150, 0)));
        const QString hintPath = file.isEmpty() ? QString() : JoinPath(switchFolder, file);
        if (!hintPath.isEmpty() && QFileInfo::exists(hintPath)) {
            hint = ReadUtf8TextFile(hintPath);
            hint.replace(QLatin1String("[%TAVI_APP_GIF_PATH%]"), switchFolder);
        }
    }

    if (!m_sGameURL.isEmpty()) ShowCannotPlayPage();

    const int r1 = m_pProxy->Load_Module(config, gameFolder, m_sCheckSums, m_sPrevCheckSums);
    if (r1 == 0 || r1 == -5) {
        if (AppInfo::GetInstance()->m_ShowSwitchGameModule)
            LaunchBox(MBS_CAUTION | MBS_WEB | MBS_CHECK3 | MBS_OK,
                      hint.isEmpty() ? tr("Please use iPhone's \"slide to switch\" to Game View") : hint);
        if (r1 == -5) {
            for (GameItem& item : m_ItemSet.GameItems)
                if (item.GameID == game.GameID) item.IsUpdated = false;
            m_ItemSet.Save(QString());
        }
    } else {
        m_pIntro->HideWebView();
        m_pIntro->hide();
        if (r1 == 2) {
            m_bBusy = true;
            if (LaunchBox(MBS_WARNING | MBS_CANCEL | MBS_OK,
                          tr("You are tring load modules for 64 bits on 32 bits os.")) == MBR_OK)
                emit TabEvent(EEUI_PROGRAM_UPDATE);
            m_bBusy = false;
            LaunchTabRefresh();
            LaunchFinish();
            return;
        }
        if (r1 == 9) {
            LaunchBox(MBS_WARNING | MBS_CANCEL | MBS_OK, tr("DSF load failed."));
            return;
        }
        m_bBusy = true;
        LaunchBox(MBS_WARNING | MBS_OK, tr("Cannot Load Game Module"));
        m_bBusy = false;
        GameItem pictures = game;
        const QString package = pictures.GetPicturePackagePath();
        if (!package.isEmpty() && QFileInfo(package).isFile()) QFile::remove(package);
        CleanGameFolder(game.GameID, true);
        LaunchTabRefresh();
        LaunchFinish();
        return;
    }

    if (twoPlayers && !player2First && IsConnectedRecord(m_pProxy->GetCurrentDevice_2P()) &&
        QFileInfo::exists(config2)) {
        if (!loadPlayer2()) return;
    }

    m_bBusy = true;
    m_pIntro->RunGame();
    m_bBusy = false;

    m_pProxy->Unload_Module();
    if (twoPlayers && QFileInfo::exists(config2)) m_pProxy->Unload_Module_2P();
    m_pProxy->StartChange2PTo1P(false);
    m_pProxy->SetMsgBoxParent(this);
    LaunchFinish();
}

void TabHome::CleanGameFolder(const QString& gameId, bool keepPackage) {
    // Only a folder named by a safe game id, directly below the games folder.
    if (!IsSafeGameId(gameId)) {
        qDebug().noquote() << "TabHome::CleanGameFolder , refused: game id" << gameId;
        return;
    }
    const QString games = JoinPath(GetAppDataPath(), kGamesFolder);
    const QString folder = JoinPath(games, gameId);
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) return;
    if (!keepPackage) {
        DeleteFolderContents(folder);
        QDir().rmdir(folder);
        return;
    }
    // The installed program folder stays where it is; everything else goes.
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.fileName() == QLatin1String("bin_S") && e.isDir() && !e.isSymLink()) continue;
        if (e.isDir() && !e.isSymLink()) {
            DeleteFolderContents(e.filePath());
            dir.rmdir(e.fileName());
        } else {
            QFile::remove(e.filePath());
        }
    }
}

void TabHome::DeleteFolderContents(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isDir() && !e.isSymLink()) {
            DeleteFolderContents(e.filePath());
            dir.rmdir(e.fileName());
        } else {
            // A link is removed itself; what it points to stays.
            QFile::remove(e.filePath());
        }
    }
}

void TabHome::On_StartOpenPath() {
    Trace("On_StartOpenPath");
    if (!m_sGameURL.isEmpty()) {
        if (!ShellOpen::GetInstance()->OpenLink(m_sGameURL))
            qDebug().noquote() << "TabHome::On_StartOpenPath , refused:" << LoggableLink(m_sGameURL);
    } else if (!m_sExePath.isEmpty()) {
        OpenExePath(m_sExePath);
    }
}

int TabHome::OpenExePath(QString path) {
    path = path.trimmed();
    const QString programFiles = GetProgramFilesFolder().trimmed();
    if (!programFiles.isEmpty()) {
        path.replace(QLatin1String("%programfiles%"), programFiles, Qt::CaseInsensitive);
        path.replace(QLatin1String("c:\\program files (x86)"), programFiles, Qt::CaseInsensitive);
    }
    if (path.startsWith(QLatin1Char('"'))) path.remove(0, 1);
    if (path.endsWith(QLatin1Char('"'))) path.chop(1);

    if (path.toLower().endsWith(QLatin1String(".desktop"))) {
        path = DesktopTarget(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
        qDebug().noquote() << "Transfer Link Name = \"" + path + "\"";
    } else if (path.toLower().contains(QLatin1String("%userprofile%\\my documents"))) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty()) path = documents;
    }
    const bool web = path.toLower().startsWith(QLatin1String("http"));
    if (!web) path.replace(QLatin1Char('\\'), QLatin1Char('/'));

    const QFileInfo target(path);
    const QString workingFolder = target.absolutePath();
    qDebug().noquote() << "TabHome::OpenExePath" << " **** Working Directory : " + workingFolder;
    qDebug().noquote() << "TabHome::OpenExePath" << " **** Path : " + path;

    int result = -1;
    if (web) {
        ShellOpen::GetInstance()->OpenLink(path);
    } else if (target.isDir()) {
        ShellOpen::GetInstance()->OpenLink(target.absoluteFilePath(), QFileInfo(target.absoluteFilePath()).absolutePath());
    } else if (!target.isFile()) {
        qDebug().noquote() << "TabHome::OpenExePath , refused: no such program" << path;
        return -1;
    } else if (const unsigned long window = platform::input::FindWindowOfProgram(target.absoluteFilePath().toStdString());
               window != 0) {
        platform::input::MaximiseWindow(window);
        result = 32;
    } else if (target.isExecutable()) {
        ShellOpen::GetInstance()->StartProgram(target.absoluteFilePath(), {}, workingFolder);
    } else {
        ShellOpen::GetInstance()->OpenLink(target.absoluteFilePath(), workingFolder);
    }
    if (m_Timings.openWaitMs > 0) QThread::msleep(static_cast<unsigned long>(m_Timings.openWaitMs));
    return result;
}

void TabHome::On_CmdListUpdatePath(int iIndex, QString sFolder, QString sFile) {
    Trace("On_CmdListUpdatePath");
    if (sFile.isEmpty()) {
        qDebug("filename is Null");
        return;
    }
    m_sExeFolder = sFolder;
    m_sExePath = sFile;
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_ItemSet.GameItems.size()) {
        qDebug() << "TabHome::On_CmdListUpdatePath , no game at index" << iIndex;
        return;
    }
    GameItem& item = m_ItemSet.GameItems[static_cast<size_t>(iIndex)];
    item.ExePath = sFolder;
    item.ExeName = sFile;
    m_ItemSet.Save(QString());
    On_DataChanged(6, QString());
    qDebug().noquote() << "Change Filename to GameInfo (path=" + sFolder << " and filename = " + sFile;
    if (m_pDetail && static_cast<size_t>(iIndex) < m_ItemSet.GameItems.size()) {
        GameItem shown = m_ItemSet.GameItems[static_cast<size_t>(iIndex)];
        m_pDetail->SetGameItem(shown, m_sLanguage);
    }
}

void TabHome::On_IntroQuitGame() { Trace("On_IntroQuitGame"); }

bool TabHome::ShowCannotPlayPage() {
    const QString program = GetProgramFolder();
    const QString file = JoinPath(program, QStringLiteral("game_setting/cannot_play.html"));
    if (!QFileInfo::exists(file)) return false;
    QString page = ReadUtf8TextFile(file);
    page.replace(QLatin1String("%apppath%"), program, Qt::CaseInsensitive);
    if (AppInfo::GetInstance()->m_ShowImproveFlashPlugin) {
        m_bBusy = true;
        LaunchBox(MBS_CAUTION | MBS_WEB | MBS_CHECK2 | MBS_CANCEL | MBS_OK, page);
        m_bBusy = false;
    }
    return true;
}

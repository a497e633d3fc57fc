// The texts below are the home page's and keep its translation context.
#include <tavi/shell/gamelauncher.h>

#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/registry.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/devicerecord.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/filedialog.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/windowcodes.h>

#include <platform/windowsearch.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

namespace tavi::shell {

namespace {

// RunLaunch and CleanGameFolder both join this to GetAppDataPath() and then append the game ID, so
// the launch reads and the cleanup deletes in the same place. Change it for both or for neither.
const QString kGamesFolder = QStringLiteral("/TAVI") + QStringLiteral("/game/games");

// A null pointer and a null record both count as not connected, so the result of GetCurrentDevice
// or GetCurrentDevice_2P can be passed in unchecked.
bool IsConnectedRecord(const DeviceRecord* record) {
    return record != nullptr && !record->IsNull() && IsConnectedStatus(record->status);
}

// Index of the game in the catalogue's list, or -1.
int IndexOf(const GameItemSet& set, const QString& gameId) {
    // The comparison is exact, and with duplicate IDs the first entry wins.
    for (size_t i = 0; i < set.GameItems.size(); ++i)
        if (set.GameItems[i].GameID == gameId) return static_cast<int>(i);
    // With -1 Play works on the item it was passed; CurrentGame gives null for that index, and
    // RunLaunch then ends before the dialog.
    return -1;
}

// The program a ".desktop" launcher starts: the first word of its Exec
// line with the field codes left out; empty when there is none.
QString DesktopTarget(const QString& launcher) {
    // The launcher file has INI syntax, so QSettings can read it. Example: "Exec=mygame --full %U"
    // loses "%U", is cut to "mygame" and is then looked up on the PATH. The arguments are dropped.
    QSettings entry(launcher, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QString exec = entry.value(QStringLiteral("Exec")).toString().trimmed();
    if (exec.isEmpty()) return QString();
    // The codes go before the first word is taken; a line holding nothing but "%f" therefore ends
    // up as an empty program name.
    exec.remove(QRegularExpression(QStringLiteral("%[fFuUdDnNickvm]")));
    exec = exec.trimmed();
    QString program;
    if (exec.startsWith(QLatin1Char('"'))) {
        const qsizetype end = exec.indexOf(QLatin1Char('"'), 1);
        program = end > 0 ? exec.mid(1, end - 1) : exec.mid(1);
    } else {
        program = exec.section(QLatin1Char(' '), 0, 0);
    }
    // OpenExePath treats the result as a file path, and a bare name would be resolved against the
    // current directory. When the lookup finds nothing, the bare name is returned as it is.
    if (!program.isEmpty() && !program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty()) program = found;
    }
    return program;
}

// This holds for player 1's module. The load for player 2 accepts ModuleLoad_Loaded alone.
bool IsLoaded(int result) { return result == ModuleLoad_Loaded || result == ModuleLoad_PreviousList; }

}  // namespace

// The references are kept, so those objects must outlive the launcher. The message box is held by
// a QPointer and may go earlier; Box checks for that. m_pOwnFiles must stay declared before
// m_pFiles, because members are initialised in declaration order and m_pFiles takes its pointer
// from it. A dialog passed in is not owned.
GameLauncher::GameLauncher(QWidget& page, GameItemSet& catalogue, iPhoneProxy& proxy, AppInfo& info,
                           ShellOpen& shell, TAVIMsgBox* box, tavi::ui::BusyState& busy,
                           LaunchTimings timings, tavi::ui::FileDialog* files)
    : QObject(nullptr),
      m_Page(page),
      m_Catalogue(catalogue),
      m_Proxy(proxy),
      m_Info(info),
      m_Shell(shell),
      m_pBox(box),
      m_Busy(busy),
      m_Timings(timings),
      m_pOwnFiles(files ? nullptr : std::make_unique<tavi::ui::FileDialog>()),
      m_pFiles(files ? files : m_pOwnFiles.get()) {}

// The pre-game dialog belongs to the page (its parent).
GameLauncher::~GameLauncher() = default;

// The pointer leads straight into the catalogue's list and holds just until that list changes.
// Copy the entry before a dialog or another event loop runs, as RunLaunch does.
GameItem* GameLauncher::CurrentGame() {
    const int index = m_State.m_iCurGameIndex;
    if (index < 0 || static_cast<size_t>(index) >= m_Catalogue.GameItems.size()) return nullptr;
    return &m_Catalogue.GameItems[static_cast<size_t>(index)];
}

// With no message box the answer is MBR_NONE, so a caller that waits for MBR_OK, such as the
// program update offer, takes it as a refusal.
int GameLauncher::Box(int iStyle, const QString& sText, bool centred, bool busy) {
    if (!m_pBox) return MBR_NONE;
    const MsgBoxInfo info = tavi::ui::MsgBoxRequest(sText, iStyle).Centered(centred);
    if (!busy) return m_pBox->ShowMsg(info);
    // The scope ends after ShowMsg has returned, so the busy state covers the whole time the box
    // is up.
    const tavi::ui::BusyState::Scope up(m_Busy);
    return m_pBox->ShowMsg(info);
}

// No device, or a kind that is neither DEV_TYPE_ZEB nor a smartphone, gives Play_Possible; whether
// anything is connected must be checked beforehand, as Play does. For a smartphone one of the two
// phone flags is enough. Example: a DEV_TYPE_ZEB device and an entry without IsSupportJoystick
// give 3.
int GameLauncher::CheckCanPlay(const GameItem& item) {
    int kind = DEV_TYPE_NONE;
    if (const DeviceRecord* device = m_Proxy.GetCurrentDevice(); device && !device->IsNull())
        kind = device->dev_type;
    if (kind == DEV_TYPE_ZEB) return item.IsSupportJoystick ? Play_Possible : Play_JoystickNotSupported;
    if (IsSmartPhoneKind(kind))
        return (item.IsSupportIPhone || item.IsSupportAndroid) ? Play_Possible : Play_PhoneNotSupported;
    return Play_Possible;
}

// The sources are tried in a fixed order and the first that fits wins: the entry's URL, its stored
// program path, the documents placeholder, the registry, a new download, and last the file dialog.
// The values are gathered in a local LaunchState, which reaches m_State through Launch.
void GameLauncher::Play(const GameItem& passed) {
    const int index = IndexOf(m_Catalogue, passed.GameID);
    // Taken by value, because the boxes and the file dialog below run event loops in which the
    // catalogue can change.
    const GameItem entry = index >= 0 ? m_Catalogue.GameItems[static_cast<size_t>(index)] : passed;
    const QString url = entry.ExeURL.trimmed();

    // Cleared before the first check, so that after a refused Play neither Command nor
    // StartOpenPath finds the URL or program of the game played before.
    m_State.m_iCurGameIndex = -1;
    m_State.m_sExePath.clear();
    m_State.m_sExeFolder.clear();
    m_State.m_sGameURL.clear();
    m_State.m_sCheckSums.clear();
    m_State.m_sPrevCheckSums.clear();

    // The phone page is asked for before the box, since Box returns only when the user has closed
    // it.
    if (!IsConnectedStatus(m_Proxy.GetStatus())) {
        emit TabEvent(EEUI_PHONE_PAGE);
        Box(MBS_CAUTION | MBS_OK,
            QCoreApplication::translate("TabHome", "iPhone is not connected, please check connection."), true,
            true);
        return;
    }
    const int can = CheckCanPlay(entry);
    if (can == Play_JoystickNotSupported) {
        Box(MBS_CAUTION | MBS_OK,
            QCoreApplication::translate("TabHome", "This game doesn't support Joystick."), true, true);
        return;
    }
    if (can == Play_PhoneNotSupported) {
        Box(MBS_CAUTION | MBS_OK,
            QCoreApplication::translate("TabHome", "This game doesn't support iPhone/iPhone Touch."), true,
            true);
        return;
    }
    if (can != Play_Possible) return;

    // The list can have several lines and the first is used: "A\r\nB" gives "A".
    const QString mac = GetMacAddressList().section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
    // Must come before the branches below, so that the proxy has the user and game ID by the time
    // either of them calls Load_Module.
    m_Proxy.SetUserInfo(m_Info.m_CurUserID, m_Info.m_CurUserPassword, entry.GameID, mac, QString(),
                        QString());

    // A blank ID names no game folder, so the module is loaded directly, without the pre-game
    // dialog and without starting a program.
    if (entry.GameID.trimmed().isEmpty()) {
        LoadModuleWithoutId(entry);
        return;
    }
    LaunchState state;
    state.m_iCurGameIndex = index;
    state.m_sCheckSums = entry.CheckSumOfGameModule;
    state.m_sPrevCheckSums = entry.PreviousCheckSum;
    state.m_bHasPackage = !entry.DownloadStdLink.isEmpty();
    // A URL wins over a program path: the path is not looked at and m_sExePath stays empty.
    if (!url.isEmpty()) {
        qDebug().noquote() << QStringLiteral("GameDetail set URL GameID = ") + entry.GameID;
        state.m_sGameURL = url;
        Launch(state);
        return;
    }

    // ExeName holds either a bare file name or a full path, and the lengths tell which. With
    // ExePath "C:/Games/Foo" (12 characters), ExeName "C:/Games/Foo/foo.exe" (20) is longer and is
    // used alone, while "foo.exe" (7) is joined to the folder with a separator.
    QString path;
    if (entry.ExeName.size() > entry.ExePath.size() && !entry.ExePath.isEmpty())
        path = entry.ExeName;
    else if (entry.ExePath.endsWith(QLatin1Char('\\')) || entry.ExePath.endsWith(QLatin1Char('/')))
        path = entry.ExePath + entry.ExeName;
    else
        path = entry.ExePath + QDir::separator() + entry.ExeName;
    // An unknown folder leaves the placeholder in place; replacing it with nothing would turn
    // "%programfiles%/Foo" into "/Foo", a different path.
    const QString programFiles = GetProgramFilesFolder().trimmed();
    if (!programFiles.isEmpty())
        path.replace(QStringLiteral("%programfiles%"), programFiles, Qt::CaseInsensitive);

    // When ExePath and ExeName are both empty, the join gives just a separator. That is the root
    // folder, which exists, so the file test alone would accept it as a program.
    const bool slashOnly = path == QLatin1String("/") || path == QLatin1String("\\");
    if (!slashOnly && QFileInfo::exists(path)) {
        QString quoted = path;
        if (!quoted.startsWith(QLatin1Char('"'))) quoted.prepend(QLatin1Char('"'));
        // A path made of one quote mark counts as both opened and closed; the size test makes sure
        // it still gets its closing mark. OpenExePath strips one mark from each end again.
        if (!quoted.endsWith(QLatin1Char('"')) || quoted.size() == 1) quoted.append(QLatin1Char('"'));
        qDebug().noquote() << QStringLiteral("Detail Play Set GameID = ") + entry.GameID;
        state.m_sExePath = quoted;
        state.m_sExeFolder = entry.ExePath;
        Launch(state);
        return;
    }
    // The placeholder is not resolved here, so no existence test is possible. OpenExePath deals
    // with it when the game is started.
    if (path.toUpper().contains(QLatin1String("%USERPROFILE%\\MY DOCUMENTS"))) {
        qDebug().noquote() << QStringLiteral("Detail Play Set GameID = ") + entry.GameID;
        state.m_sExePath = path;
        state.m_sExeFolder = entry.ExePath;
        Launch(state);
        return;
    }
    QString found;
    // The path found is written back as the folder in ExePath and the full path in ExeName. The
    // length rule above then picks ExeName alone, so a later Play can find the program without the
    // registry. An empty result from GetShortPath falls through to the next source.
    if (GetGamePathFromRegistry(entry.GameID, found)) {
        const QString full = GetShortPath(found);
        if (!full.isEmpty()) {
            const QString folder = QFileInfo(full).absolutePath();
            state.m_sExeFolder = folder;
            state.m_sExePath = full;
            // Looked up afresh because entry is a copy and changing it would not reach the
            // catalogue. For a game that is not listed this gives null and nothing is stored.
            if (GameItem* e = m_Catalogue.GetGameItem(entry.GameID)) {
                e->ExePath = folder;
                e->ExeName = full;
            }
            m_Catalogue.Save(QString());
            qDebug().noquote() << QStringLiteral("Detail Play Set GameID = ") + entry.GameID;
            Launch(state);
            return;
        }
    }
    qDebug().noquote() << QStringLiteral("Invalid Path name is ") + path;
    // The user is not asked for a path when the game has a download link. Nothing was passed to
    // Launch, so m_State stays cleared.
    if (!entry.DownloadStdLink.isEmpty()) {
        emit ProgramMissing(entry.GameID);
        return;
    }
    // The name goes into rich text, where a "<" in it would be read as markup, hence the escaping.
    // The brackets stay: "[%GameName%]" becomes "[Foo]" for a game named Foo.
    Box(MBS_WARNING | MBS_OK,
        QCoreApplication::translate("TabHome",
                                    "Game path is wrong, please specific the right EXE path of [%GameName%]")
            .replace(QStringLiteral("%GameName%"), EscapeRichText(entry.GameName)),
        true, true);
    const QString name =
        m_pFiles->getOpenFileName(nullptr, QCoreApplication::translate("TabHome", "TabHomeOpenGame"),
                                  GetProgramsMenuFolder(), QStringLiteral("All Files (*.*)"));
    qDebug().noquote() << QStringLiteral("Filename from QFileDialog is \"") + name + QStringLiteral("\"");
    // A cancelled dialog gives an empty name. Play then ends with the catalogue and m_State
    // untouched.
    if (name.isEmpty() || name == QLatin1String("/") || name == QLatin1String("\\")) {
        qDebug().noquote() << QStringLiteral("\"") + name + QStringLiteral("\" is invalid filename.");
        return;
    }
    if (!QFileInfo::exists(name)) {
        qDebug() << "filename is NULL or / or \\";
        QMessageBox::information(&m_Page, QStringLiteral("TAVI"),
                                 QCoreApplication::translate("TabHome", "Game path error."), QMessageBox::Ok);
        return;
    }
    // Stored in the same form as a registry find, the full path in ExeName, so that the length
    // rule at the next Play uses it unjoined.
    const QString folder = QFileInfo(name).absolutePath();
    if (GameItem* e = m_Catalogue.GetGameItem(entry.GameID)) {
        e->ExePath = folder;
        e->ExeName = name;
    }
    m_Catalogue.Save(QString());
    qDebug().noquote() << QStringLiteral("Save ExeName = ") + name + QStringLiteral(" and FilePath = ") +
                              folder;
    state.m_sExePath = QStringLiteral("\"") + name + QStringLiteral("\"");
    state.m_sExeFolder = folder;
    Launch(state);
}

void GameLauncher::LoadModuleWithoutId(const GameItem& item) {
    if (!item.IsSupportIPhone && !item.IsSupportAndroid) return;
    const QString folder = JoinPath(m_Info.m_AppDataPath, QStringLiteral("TAVI/game/games/") + item.GameID);
    // Player 1 gets setting1.config when a second device is connected and the file exists,
    // otherwise setting.config. RunLaunch picks by the same two tests but also wants a game for
    // two players.
    QString config = JoinPath(folder, QStringLiteral("setting1.config"));
    if (!(IsConnectedStatus(m_Proxy.GetStatus_2P()) && QFileInfo::exists(config)))
        config = JoinPath(folder, QStringLiteral("setting.config"));
    const int r = m_Proxy.Load_Module(config, folder, item.CheckSumOfGameModule, item.PreviousCheckSum);
    if (IsLoaded(r)) {
        Box(MBS_CAUTION | MBS_WEB | MBS_OK,
            QCoreApplication::translate("TabHome", "Please use iPhone's  \"slide to switch\" to Game View"),
            true, true);
        return;
    }
    if (r == ModuleLoad_JoystickFailed) {
        Box(MBS_WARNING | MBS_OK | MBS_CANCEL, QCoreApplication::translate("TabHome", "DSF load failed."),
            true, true);
        return;
    }
    // Sending the update request switches the main window, so it waits for OK. Whatever the
    // answer, ListChanged follows, as it does for an unknown failure; the loaded and joystick
    // cases have returned before it.
    if (r == ModuleLoad_NeedsNewerProgram) {
        if (Box(MBS_WARNING | MBS_OK | MBS_CANCEL,
                QCoreApplication::translate("TabHome",
                                            "You are tring load modules for 64 bits on 32 bits os."),
                true, true) == MBR_OK)
            emit TabEvent(EEUI_PROGRAM_UPDATE);
    } else {
        Box(MBS_WARNING | MBS_OK, QCoreApplication::translate("TabHome", "Cannot Load Game Module"), true,
            true);
    }
    // The folder of an entry without a game ID is the games folder itself:
    // nothing of it is ever deleted here.
    emit ListChanged();
}

// Nothing is launched here: the panel is opened and its own Play action does the rest. The change
// to one player is made even when the ID is not in the catalogue.
void GameLauncher::ShowFromDownloads(const QString& sGameID) {
    qDebug() << "TabHome::On_PlayGame";
    m_Proxy.StartChange2PTo1P(false);
    if (!m_Catalogue.GetGameItem(sGameID)) return;
    emit DetailWanted(sGameID);
}

// Counterpart to the DetailTab(1) and SetShowRecoveryMsg(false) of RunLaunch. It leaves the parent
// of the proxy's boxes alone, so a caller that hides the dialog has to set that back itself.
void GameLauncher::Finish() {
    emit DetailTab(2);
    m_Proxy.SetShowRecoveryMsg(true);
}

// The dialog is kept and used again by later launches. The QPointer turns null if the page deletes
// it, and the next launch then makes a new one. IntroCreated goes out before ShowIntro, so that
// slots connected directly are wired before the dialog opens.
void GameLauncher::StartIntro() {
    if (m_pIntro) return;
    IntroTimings timings;
    timings.quitGameDelayMs = m_Timings.quitGameDelayMs;
    m_pIntro = new TAVIIntro(m_Info, m_Shell, &m_Page, timings, &m_Proxy);
    emit IntroCreated(m_pIntro);
}

// Works on whatever the last Play, Launch or UpdateExePath left in m_State. A mode other than
// LaunchMode_Direct takes the whole road.
void GameLauncher::Command(int iAction, int iMode) {
    if (iAction != LaunchAction_Start) return;
    if (iMode != LaunchMode_Direct) {
        RunLaunch();
        return;
    }
    // Direct mode loads no module and does not look at m_iCurGameIndex; with neither a URL nor a
    // program nothing happens.
    if (!m_State.m_sGameURL.isEmpty()) {
        qDebug().noquote() << "Call URL OpenPath. URL = " + LoggableLink(m_State.m_sGameURL);
        m_Shell.OpenLink(m_State.m_sGameURL);
    } else if (!m_State.m_sExePath.isEmpty()) {
        OpenExePath(m_State.m_sExePath);
    }
}

// The whole state is replaced, so a field the caller did not fill gets its default. A missing
// index is -1, which ends RunLaunch at once.
void GameLauncher::Launch(const LaunchState& state) {
    m_State = state;
    RunLaunch();
}

// Control runs through two blocking calls on the dialog: ShowIntro, whose result decides whether
// to go on, and RunGame, during which the game is started through StartOpenPath. The modules are
// loaded between the two and unloaded after the second.
void GameLauncher::RunLaunch() {
    const GameItem* entry = CurrentGame();
    if (entry == nullptr) {
        qDebug() << "TabHome::On_CmdListEvent , no game at index" << m_State.m_iCurGameIndex;
        return;
    }
    // Copied: the catalogue may be read again while the dialog runs.
    const GameItem game = *entry;
    // The ID becomes a folder name for the page and settings and, after a failed load, for the
    // deletion, so it is checked before a path is built from it. Leaving here needs no Finish, as
    // DetailTab(1) has not been sent yet.
    if (!IsSafeGameId(game.GameID)) {
        qDebug().noquote() << "TabHome::On_CmdListEvent , refused: game id" << game.GameID;
        return;
    }

    // Must come first: SetMsgBoxParent and all later steps use m_pIntro.
    StartIntro();
    emit DetailTab(1);
    m_Proxy.SetMsgBoxParent(m_pIntro);

    const QString data = GetAppDataPath();
    const QString pageFolder = JoinPath(JoinPath(data, kGamesFolder), game.GameID);
    const QString gameFolder = pageFolder;
    // With m_Language "en" this is Instruction_en.html. If the file is missing, the entry's
    // GameTitle serves as the page.
    const QString instruction =
        JoinPath(pageFolder, QStringLiteral("Instruction_") + m_Info.m_Language + QStringLiteral(".html"));
    QString page = QFileInfo::exists(instruction) ? ReadUtf8TextFile(instruction) : game.GameTitle;

    // Stays empty unless a local video file exists. After Start that decides between setting this
    // second page and merely refreshing the first.
    QString running;
    const QString video = GetVideoFilePath(game.GameID);
    if (QFileInfo::exists(video)) {
        running = page;
        const QString embed = QStringLiteral("<embed src=\"") + video +
                              QStringLiteral(
                                  "\" WIDTH=480 HEIGHT=270 CONTROLLER=\"0\" autostart=\"%1\" "
                                  "allowscriptaccess=\"always\" loop=\"0\" />");
        // Two pages differ in autostart: 1 while the dialog waits for Start, 0 while the game
        // runs. The copy for the second is taken above, before this replace changes page in place
        // and uses up the placeholder.
        page.replace(QLatin1String("[%VIDEO_PATH%]"), embed.arg(1));
        running.replace(QLatin1String("[%VIDEO_PATH%]"), embed.arg(0));
    } else {
        page.replace(QLatin1String("[%VIDEO_PATH%]"), game.URLOFVIDEO01);
    }
    page.replace(QLatin1String("[%VEMBERLY_INTRO_PATH%]"), pageFolder);
    if (!running.isEmpty()) running.replace(QLatin1String("[%VEMBERLY_INTRO_PATH%]"), pageFolder);

    // Modules left from an earlier launch are removed before the dialog opens. A failure is logged
    // and does not stop the launch.
    if (m_Proxy.Unload_Module() != 0) qDebug("Unload Failed.");
    if (m_Proxy.Unload_Module_2P() != 0) qDebug("Unload 2P Failed.");

    // These records serve for the names shown in the dialog. The devices are asked for again after
    // it, because a phone can connect or drop while it is up.
    const DeviceRecord* first = m_Proxy.GetCurrentDevice();
    const DeviceRecord* second = m_Proxy.GetCurrentDevice_2P();
    const QString name1 = IsConnectedRecord(first) ? first->name : QString();
    const QString name2 = IsConnectedRecord(second) ? second->name : QString();

    const bool twoPlayers = game.IsSupport2P;
    int r = TAVIIntro::Result_Closed;
    {
        const tavi::ui::BusyState::Scope up(m_Busy);
        // The ID with "b" appended is the user's status while the dialog waits; the plain ID
        // replaces it after Start.
        m_Info.SetCurUserStatus(game.GameID + QStringLiteral("b"));
        // The program path is fixed in three cases: a web game, a package game, and a path with
        // the documents placeholder, which names no file the user could exchange.
        const bool pathLock =
            !m_State.m_sGameURL.isEmpty() || m_State.m_bHasPackage ||
            m_State.m_sExePath.toLower().contains(QLatin1String("%userprofile%\\my documents"));
        // Blocks until the user decides. In the meantime UpdateExePath may change the program path
        // in m_State, so later steps read it from there, while game stays the copy made above.
        r = m_pIntro->ShowIntro(m_State.m_iCurGameIndex, page, pathLock, name1, name2, twoPlayers);
    }

    if (r == TAVIIntro::Result_Cancel) {
        m_Proxy.SetShowRecoveryMsg(true);
        m_Proxy.Unload_Module();
        m_Proxy.Unload_Module_2P();
        Finish();
        return;
    }
    // Closed without Start: the dialog is hidden here, and the proxy's boxes go back to the page
    // so that they do not hang on a hidden window.
    if (r != TAVIIntro::Result_Start) {
        m_pIntro->HideWebView();
        m_pIntro->hide();
        m_Proxy.SetMsgBoxParent(&m_Page);
        Finish();
        return;
    }

    m_Info.SetCurUserStatus(game.GameID);
    // Off while the modules load and the game runs; Finish turns it on again.
    m_Proxy.SetShowRecoveryMsg(false);
    if (!running.isEmpty())
        m_pIntro->SetPageHtml(running);
    else
        m_pIntro->RefreshPage();
    // The settings files arrive with this package, so the wait must come before the existence
    // tests below, which would otherwise choose the wrong file.
    WaitForPictures(game.GameID);

    QString config = gameFolder + QStringLiteral("/setting.config");
    const QString config1 = gameFolder + QStringLiteral("/setting1.config");
    const QString config2 = gameFolder + QStringLiteral("/setting2.config");
    // Fixes the load order. With two players connected and both setting1.config and
    // setting2.config present, player 2 loads first from setting2.config and player 1 follows from
    // setting1.config. Without setting1.config, player 1 loads first from setting.config and
    // player 2 afterwards.
    bool player2First = false;
    if (twoPlayers && IsConnectedRecord(m_Proxy.GetCurrentDevice_2P()) && QFileInfo::exists(config1)) {
        config = config1;
        player2First = true;
    }

    auto loadPlayer2 = [&]() -> bool {
        // True to go on with the launch.
        const int r2 = m_Proxy.Load_Module_2P(config2, gameFolder, QString());
        // The dialog is hidden before the result is looked at, so that it does not cover an error
        // box. This happens after a successful load too.
        m_pIntro->HideWebView();
        m_pIntro->hide();
        if (r2 == ModuleLoad_Loaded) return true;
        if (r2 == ModuleLoad_JoystickFailed) {
            Box(MBS_WARNING | MBS_CANCEL | MBS_OK, QCoreApplication::translate("TabHome", "DSF load failed."),
                false);
            return false;
        }
        Box(MBS_WARNING | MBS_OK, QCoreApplication::translate("TabHome", "Cannot Load Game Module 2P"),
            false);
        // Unlike player 1's failed load, this removes the whole game folder, including its bin_S
        // folder.
        CleanGameFolder(game.GameID, false);
        emit RefreshTab();
        Finish();
        return false;
    };

    // The connection is tested again, as it can have changed since the settings file was chosen.
    // On failure the lambda has already shown its box, so the launch just ends.
    if (player2First && IsConnectedRecord(m_Proxy.GetCurrentDevice_2P()) && QFileInfo::exists(config2)) {
        if (!loadPlayer2()) return;
    }

    QString hint;
    // Picks the switching hint for player 1's kind of device. For another kind, or when the file
    // is missing, hint stays empty and the box after the load shows the plain sentence instead.
    if (const DeviceRecord* record = m_Proxy.GetCurrentDevice(); record != nullptr && !record->IsNull()) {
        const QString switchFolder = JoinPath(GetProgramFolder(), QStringLiteral("Switch"));
        QString file;
        if (record->dev_type == DEV_TYPE_IOS)
            file = QStringLiteral("switch_iPhone.html");
        else if (record->dev_type == DEV_TYPE_ANDROID)
            file = QStringLiteral("switch_Android.html");
        else if (record->dev_type == DEV_TYPE_ZEB)
            file = QStringLiteral("switch_Joystick.html");
        if (m_pBox) m_pBox->move(m_Page.mapToGlobal(QPoint(150, 0)));
        const QString hintPath = file.isEmpty() ? QString() : JoinPath(switchFolder, file);
        if (!hintPath.isEmpty() && QFileInfo::exists(hintPath)) {
            hint = ReadUtf8TextFile(hintPath);
            hint.replace(QLatin1String("[%TAVI_APP_GIF_PATH%]"), switchFolder);
        }
    }

    // Shown before the module load, so the user has closed the hint by then. The result is
    // ignored, because a missing page is no reason to stop the launch.
    if (!m_State.m_sGameURL.isEmpty()) ShowCannotPlayPage();

    const int r1 = m_Proxy.Load_Module(config, gameFolder, m_State.m_sCheckSums, m_State.m_sPrevCheckSums);
    if (IsLoaded(r1)) {
        // The box is modal: player 2's later load and RunGame wait until it is closed. Turning
        // m_ShowSwitchGameModule off skips the box, not the load.
        if (m_Info.m_ShowSwitchGameModule)
            Box(MBS_CAUTION | MBS_WEB | MBS_CHECK3 | MBS_OK,
                hint.isEmpty() ? QCoreApplication::translate(
                                     "TabHome", "Please use iPhone's \"slide to switch\" to Game View")
                               : hint,
                false);
        // The module matched the previous version's checksums, so the entry is marked as not up to
        // date. It is found by ID and not by the index held, since the list may have changed
        // during the dialog; duplicates are all marked.
        if (r1 == ModuleLoad_PreviousList) {
            for (GameItem& item : m_Catalogue.GameItems)
                if (item.GameID == game.GameID) item.IsUpdated = false;
            m_Catalogue.Save(QString());
        }
    } else {
        m_pIntro->HideWebView();
        m_pIntro->hide();
        // The game folder is kept in this case: the module itself is not broken, the program is
        // too old for it, and the files can be used after an update.
        if (r1 == ModuleLoad_NeedsNewerProgram) {
            {
                // Still busy while the main window takes the update check.
                const tavi::ui::BusyState::Scope up(m_Busy);
                if (Box(MBS_WARNING | MBS_CANCEL | MBS_OK,
                        QCoreApplication::translate("TabHome",
                                                    "You are tring load modules for 64 bits on 32 bits os."),
                        false) == MBR_OK)
                    emit TabEvent(EEUI_PROGRAM_UPDATE);
            }
            emit RefreshTab();
            Finish();
            return;
        }
        if (r1 == ModuleLoad_JoystickFailed) {
            Box(MBS_WARNING | MBS_CANCEL | MBS_OK, QCoreApplication::translate("TabHome", "DSF load failed."),
                false);
            return;
        }
        Box(MBS_WARNING | MBS_OK, QCoreApplication::translate("TabHome", "Cannot Load Game Module"), false,
            true);
        // The downloaded package goes together with the unpacked files, so a later launch does not
        // find the package whose module failed to load.
        GameItem pictures = game;
        const QString package = pictures.GetPicturePackagePath(m_Info.m_DownloadPath);
        if (!package.isEmpty() && QFileInfo(package).isFile()) QFile::remove(package);
        CleanGameFolder(game.GameID, true);
        emit RefreshTab();
        Finish();
        return;
    }

    // The usual order, player 1 before player 2. The player2First test keeps player 2's module
    // from being loaded a second time.
    if (twoPlayers && !player2First && IsConnectedRecord(m_Proxy.GetCurrentDevice_2P()) &&
        QFileInfo::exists(config2)) {
        if (!loadPlayer2()) return;
    }

    {
        // Returns when the game phase is over. The modules must stay loaded until then, which is
        // why the unloading stands below it.
        const tavi::ui::BusyState::Scope up(m_Busy);
        m_pIntro->RunGame();
    }

    m_Proxy.Unload_Module();
    // Tests the settings file and not the connection, because player 2's phone may have dropped
    // during the game while its module is still loaded.
    if (twoPlayers && QFileInfo::exists(config2)) m_Proxy.Unload_Module_2P();
    m_Proxy.StartChange2PTo1P(false);
    m_Proxy.SetMsgBoxParent(&m_Page);
    Finish();
}

// Returns at once when DownloadPicturesFirst reports nothing to wait for. Otherwise a local event
// loop runs until the package is neither on its way nor queued again, or the time is up.
void GameLauncher::WaitForPictures(const QString& gameId) {
    if (!m_Catalogue.DownloadPicturesFirst(gameId)) return;
    qDebug().noquote() << "TabHome::On_CmdListEvent , waiting for the picture package of" << gameId;
    QEventLoop loop;
    // Checked from the loop, not inside the catalogue's own handling of a
    // job. A job dropped by another stop of the queue is queued again.
    const auto check = [this, &loop, gameId] {
        // The second call is made only when the package is no longer on its way. If it returns
        // true the package has been queued again and the wait goes on; if both are false the loop
        // ends.
        if (!m_Catalogue.PicturesOnTheirWay(gameId) && !m_Catalogue.DownloadPicturesFirst(gameId)) loop.quit();
    };
    // The loop is the context object of all three connections and of the timer. When it is
    // destroyed at the end of the function they are dropped with it, so the lambda's reference to
    // it cannot be used afterwards.
    connect(&m_Catalogue, &GameItemSet::DataChanged, &loop, check, Qt::QueuedConnection);
    connect(m_Catalogue.m_pDownload, &DownloadGame::FileDownload, &loop, check, Qt::QueuedConnection);
    connect(m_Catalogue.m_pDownload, &DownloadGame::DownloadFinish, &loop, check, Qt::QueuedConnection);
    // A limit for the whole wait, 60000 ms by default; a package that is queued again does not
    // restart it.
    QTimer::singleShot(m_Timings.picturesWaitMs, &loop, &QEventLoop::quit);
    {
        // The page's clicks wait too: no second launch starts inside this one.
        const tavi::ui::BusyState::Scope up(m_Busy);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Running out of time is just logged. RunLaunch goes on and tries to load the module with the
    // files that are there.
    if (m_Catalogue.PicturesOnTheirWay(gameId))
        qDebug().noquote() << "TabHome::On_CmdListEvent , waited too long for the picture package of" << gameId;
}

void GameLauncher::CleanGameFolder(const QString& gameId, bool keepPackage) {
    // Only a folder named by a safe game id, directly below the games folder.
    if (!IsSafeGameId(gameId)) {
        qDebug().noquote() << "TabHome::CleanGameFolder , refused: game id" << gameId;
        return;
    }
    const QString games = JoinPath(GetAppDataPath(), kGamesFolder);
    const QString folder = JoinPath(games, gameId);
    const QFileInfo info(folder);
    // A game folder that is a link is left alone: listing through it would delete the contents of
    // its target.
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
        // The name must match exactly and be a real folder; a file or link called bin_S is removed
        // like the rest.
        if (e.fileName() == QLatin1String("bin_S") && e.isDir() && !e.isSymLink()) continue;
        if (e.isDir() && !e.isSymLink()) {
            DeleteFolderContents(e.filePath());
            dir.rmdir(e.fileName());
        } else {
            QFile::remove(e.filePath());
        }
    }
}

// Works depth first, since rmdir removes only empty folders. Errors are not reported: a file that
// cannot be deleted stays, and so do the folders above it.
void GameLauncher::DeleteFolderContents(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return;
    // Hidden and system entries must be listed, or they would stay behind and keep rmdir from
    // working. NoDotAndDotDot keeps the recursion from climbing into the parent folder.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        // isDir follows links, so isSymLink has to be tested as well, or the recursion would empty
        // the link's target.
        if (e.isDir() && !e.isSymLink()) {
            DeleteFolderContents(e.filePath());
            dir.rmdir(e.fileName());
        } else {
            // A link is removed itself; what it points to stays.
            QFile::remove(e.filePath());
        }
    }
}

// Reads m_State at the moment of the call, so a path chosen in the dialog before Start is the one
// that is opened.
void GameLauncher::StartOpenPath() {
    if (!m_State.m_sGameURL.isEmpty()) {
        if (!m_Shell.OpenLink(m_State.m_sGameURL))
            qDebug().noquote() << "TabHome::On_StartOpenPath , refused:" << LoggableLink(m_State.m_sGameURL);
    } else if (!m_State.m_sExePath.isEmpty()) {
        OpenExePath(m_State.m_sExePath);
    }
}

// The path is rewritten in steps whose order matters: folders filled in, quotes removed, launcher
// or documents placeholder resolved, backslashes turned. The result -1 does not mean failure; a
// program that was started gives it too.
int GameLauncher::OpenExePath(QString path) {
    path = path.trimmed();
    const QString programFiles = GetProgramFilesFolder().trimmed();
    if (!programFiles.isEmpty()) {
        path.replace(QLatin1String("%programfiles%"), programFiles, Qt::CaseInsensitive);
        // Stored Windows paths are moved to the local folder. With "/opt/pf", "C:\Program Files
        // (x86)\Foo\foo.exe" becomes "/opt/pf\Foo\foo.exe" here and "/opt/pf/Foo/foo.exe" further
        // down. The pattern contains a backslash, so this has to run before the slashes are
        // turned.
        path.replace(QLatin1String("c:\\program files (x86)"), programFiles, Qt::CaseInsensitive);
    }
    // Play stores most paths in quotes; QFileInfo would take them as part of the file name.
    if (path.startsWith(QLatin1Char('"'))) path.remove(0, 1);
    if (path.endsWith(QLatin1Char('"'))) path.chop(1);

    // The program behind the launcher is needed to look for its running window. If the launcher
    // names none, the path becomes empty and is refused below.
    if (path.toLower().endsWith(QLatin1String(".desktop"))) {
        path = DesktopTarget(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
        qDebug().noquote() << "Transfer Link Name = \"" + path + "\"";
    } else if (path.toLower().contains(QLatin1String("%userprofile%\\my documents"))) {
        // The whole path is replaced, not just the placeholder, so the folder branch below opens
        // the documents folder.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty()) path = documents;
    }
    const bool web = path.toLower().startsWith(QLatin1String("http"));
    if (!web) path.replace(QLatin1Char('\\'), QLatin1Char('/'));

    const QFileInfo target(path);
    const QString workingFolder = target.absolutePath();
    qDebug().noquote() << "TabHome::OpenExePath"
                       << " **** Working Directory : " + workingFolder;
    qDebug().noquote() << "TabHome::OpenExePath"
                       << " **** Path : " + path;

    int result = -1;
    if (web) {
        m_Shell.OpenLink(path);
    } else if (target.isDir()) {
        m_Shell.OpenLink(target.absoluteFilePath(), QFileInfo(target.absoluteFilePath()).absolutePath());
    } else if (!target.isFile()) {
        qDebug().noquote() << "TabHome::OpenExePath , refused: no such program" << path;
        // A window the program already has is brought up instead of starting a second copy.
        return -1;
    } else if (const unsigned long window =
                   platform::input::FindWindowOfProgram(target.absoluteFilePath().toStdString());
               window != 0) {
        platform::input::MaximiseWindow(window);
        result = 32;
    } else if (target.isExecutable()) {
        m_Shell.StartProgram(target.absoluteFilePath(), {}, workingFolder);
    } else {
        // A file without execute permission is not started but handed to the desktop to be opened,
        // with its own folder as working folder.
        m_Shell.OpenLink(target.absoluteFilePath(), workingFolder);
    }
    // Blocks the GUI thread, 2000 ms by default. The test for more than 0 also keeps a negative
    // value from the cast, which would turn -1 into an enormous sleep. A refused path has returned
    // earlier and does not wait.
    if (m_Timings.openWaitMs > 0) QThread::msleep(static_cast<unsigned long>(m_Timings.openWaitMs));
    return result;
}

void GameLauncher::UpdateExePath(int iIndex, const QString& sFolder, const QString& sFile) {
    if (sFile.isEmpty()) {
        qDebug("filename is Null");
        return;
    }
    // Set before the index is checked, so the current launch uses the chosen program even when no
    // catalogue entry can be updated.
    m_State.m_sExeFolder = sFolder;
    m_State.m_sExePath = sFile;
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_Catalogue.GameItems.size()) {
        qDebug() << "TabHome::On_CmdListUpdatePath , no game at index" << iIndex;
        return;
    }
    GameItem& item = m_Catalogue.GameItems[static_cast<size_t>(iIndex)];
    item.ExePath = sFolder;
    item.ExeName = sFile;
    // Copied before saving and before the signals: a slot may change the catalogue's list, after
    // which item would refer to nothing. The save comes first so that the slots find the new path
    // stored.
    const QString gameId = item.GameID;
    m_Catalogue.Save(QString());
    emit CatalogueChanged();
    qDebug().noquote() << "Change Filename to GameInfo (path=" + sFolder << " and filename = " + sFile;
    emit ExePathChanged(gameId);
}

// The result tells whether the page exists, not whether it was shown: with
// m_ShowImproveFlashPlugin off it is still true.
bool GameLauncher::ShowCannotPlayPage() {
    const QString program = GetProgramFolder();
    const QString file = JoinPath(program, QStringLiteral("game_setting/cannot_play.html"));
    if (!QFileInfo::exists(file)) return false;
    QString page = ReadUtf8TextFile(file);
    page.replace(QLatin1String("%apppath%"), program, Qt::CaseInsensitive);
    if (m_Info.m_ShowImproveFlashPlugin)
        Box(MBS_CAUTION | MBS_WEB | MBS_CHECK2 | MBS_CANCEL | MBS_OK, page, false, true);
    return true;
}

}  // namespace tavi::shell

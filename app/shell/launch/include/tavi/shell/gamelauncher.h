// GameLauncher: the home page's road from the play action to a running game
// and back. Play checks player 1's device, hands the user's data to the
// phone link and finds the game's program (asking the user through the file
// dialog when it is nowhere); the launch shows the pre-game dialog with the
// game's instruction page, loads each player's game module through the phone
// proxy, starts the game's program or web page when the dialog asks for it
// and, after the game, unloads the modules. Both dialog phases are modal
// loops inside the launch. A failed module load empties the game's folder;
// a Start before the game's picture package (which brings the module)
// landed waits for that package first.
//
// It holds the launch state the play action fills and makes the pre-game
// dialog on the first launch, with the home page as its parent. What the
// home page's views show (the detail panel's tab, the list, the tabs) it
// asks for by signal, and the home page wires the dialog's signals to its
// own slots, which forward here. GUI thread only.
#pragma once

#include <tavi/ui/busystate.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class AppInfo;
class GameItem;
class GameItemSet;
class QWidget;
class ShellOpen;
class TAVIIntro;
class TAVIMsgBox;
class iPhoneProxy;

namespace tavi::ui {
class FileDialog;
}

namespace tavi::shell {

// The results of iPhoneProxy::Load_Module and Load_Module_2P the launch
// tells apart; any other is a module that cannot be loaded.
enum ModuleLoad : int {
    ModuleLoad_Loaded = 0,
    // Loaded, but its checksum is only in the previous version's list.
    ModuleLoad_PreviousList = -5,
    // Made for a newer program: the program update is offered.
    ModuleLoad_NeedsNewerProgram = 2,
    // The simulated joystick the module drives could not be made.
    ModuleLoad_JoystickFailed = 9,
};

// Whether player 1's device can play a game (CheckCanPlay).
enum PlayCheck : int {
    Play_Possible = 0,
    Play_PhoneNotSupported = 2,
    Play_JoystickNotSupported = 3,
};

// The launch command's action and modes (TabHome::On_CmdListEvent).
enum LaunchAction : int { LaunchAction_Start = 1 };
enum LaunchMode : int {
    LaunchMode_Direct = 1,      // the game's program or page at once, no dialog
    LaunchMode_WithDialog = 2,  // the whole road with the pre-game dialog
};

// What the play action fills before a launch; the names are the home
// page's launch state.
struct LaunchState {
    int m_iCurGameIndex = -1;    // the played entry's index in the catalogue; -1 none
    QString m_sGameURL;          // the entry's trimmed ExeURL; non-empty: a web game
    QString m_sExeFolder;        // the folder of the game's program (only logged)
    QString m_sExePath;          // the game's program: the text that is started
    QString m_sCheckSums;        // the entry's module checksums ...
    QString m_sPrevCheckSums;    // ... and those of its previous version
    bool m_bHasPackage = false;  // a package game: its program path cannot be changed
};

// The launcher's waits; tests shorten them.
struct LaunchTimings {
    int openWaitMs = 2000;        // after a game's program was opened
    int quitGameDelayMs = 10000;  // the pre-game dialog's "Quit Game" delay
    // Start waits at most this long for the game's picture package.
    int picturesWaitMs = 60000;
};

class GameLauncher : public QObject {
    Q_OBJECT

public:
    // page: the home page (the pre-game dialog's parent, the phone proxy's
    // box parent between launches); box: the program's message box (no
    // boxes when null); busy: the page's busy state, held while a modal box or dialog is up;
    // files: the open-file dialog (the system's when null).
    GameLauncher(QWidget& page, GameItemSet& catalogue, iPhoneProxy& proxy, AppInfo& info, ShellOpen& shell,
                 TAVIMsgBox* box, tavi::ui::BusyState& busy, LaunchTimings timings = {},
                 tavi::ui::FileDialog* files = nullptr);
    ~GameLauncher() override;
    GameLauncher(const GameLauncher&) = delete;
    GameLauncher& operator=(const GameLauncher&) = delete;

    const LaunchState& State() const { return m_State; }

    // The detail panel's Play for the catalogue's entry of that game (the
    // passed one when it is not listed): the device checks, the program's
    // path, then the launch with the dialog.
    void Play(const GameItem& passed);
    // A PlayCheck for player 1's current device.
    int CheckCanPlay(const GameItem& item);
    // The download page's Play: the game's detail panel (DetailWanted).
    void ShowFromDownloads(const QString& sGameID);

    // A LaunchAction with a LaunchMode, on the state held.
    void Command(int iAction, int iMode);
    // Takes state and runs the whole road with the dialog.
    void Launch(const LaunchState& state);
    // The game phase's start: the web page, else the program.
    void StartOpenPath();
    // Brings up a running window of the program at path or starts it: 32
    // when a running window was brought up, -1 otherwise.
    int OpenExePath(QString path);
    // A program path chosen in the dialog for the catalogue's entry iIndex.
    void UpdateExePath(int iIndex, const QString& sFolder, const QString& sFile);
    // Shows the web-game hint page; false when its file is missing.
    bool ShowCannotPlayPage();
    // Deletes everything below folder (links themselves, never their
    // targets); the folder stays.
    static void DeleteFolderContents(const QString& folder);

signals:
    // The pre-game dialog was made (once); the page wires it.
    void IntroCreated(TAVIIntro* intro);
    // A tab change or the program update check for the main window.
    void TabEvent(int iCode);
    // The list page shown is to be shown again (a game's folder changed).
    void RefreshTab();
    // The detail panel's tab: 1 while a launch runs, 2 after it.
    void DetailTab(int iTab);
    // The catalogue was changed and saved here (the page's data-changed step).
    void CatalogueChanged();
    // The game's program path was changed and saved; its detail is shown again.
    void ExePathChanged(QString sGameID);
    // The game list's page is to be drawn again.
    void ListChanged();
    // A game with a package has no program: downloaded again.
    void ProgramMissing(QString sGameID);
    // The game's detail panel is to be opened.
    void DetailWanted(QString sGameID);

private:
    GameItem* CurrentGame();
    // A modal box; busy: the page's busy state is held while it is up.
    int Box(int iStyle, const QString& sText, bool centred, bool busy = false);
    void LoadModuleWithoutId(const GameItem& item);
    // Fills the state from the entry and launches.
    void LaunchEntry(const GameItem& entry);
    void StartIntro();
    void RunLaunch();
    // The game's module and configuration come in its picture package: a
    // Start before that package landed fetches it first and waits for it
    // (or until it cannot come), so that a package still on its way is no
    // failed load.
    void WaitForPictures(const QString& gameId);
    // Finish: the detail panel's tab back, the proxy's recovery box on.
    void Finish();
    // A failed module load: the game folder emptied, its program folder
    // kept when keepPackage.
    void CleanGameFolder(const QString& gameId, bool keepPackage);

    QWidget& m_Page;
    GameItemSet& m_Catalogue;
    iPhoneProxy& m_Proxy;
    AppInfo& m_Info;
    ShellOpen& m_Shell;
    QPointer<TAVIMsgBox> m_pBox;
    tavi::ui::BusyState& m_Busy;
    const LaunchTimings m_Timings;
    std::unique_ptr<tavi::ui::FileDialog> m_pOwnFiles;
    tavi::ui::FileDialog* m_pFiles;
    QPointer<TAVIIntro> m_pIntro;
    LaunchState m_State;
};

}  // namespace tavi::shell

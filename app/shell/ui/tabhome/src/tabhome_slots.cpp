// The home page's slots whose work belongs to the game launch, the
// connection status, the package downloads, the update offers and the
// account and store actions. The frame wires them all; each records that
// it ran, so the wiring (and its connection type) can be seen, and the
// concern that owns it fills in the work.
#include <tavi/shell/tabhome.h>

// Connection status and the log viewer.
void TabHome::On_StatusChanged(int) { Trace("On_StatusChanged"); }
void TabHome::On_DeviceChangedEvent(QString, int) { Trace("On_DeviceChangedEvent"); }
void TabHome::On_WizardFinished() { Trace("On_WizardFinished"); }
void TabHome::On_SettingStatus(int) { Trace("On_SettingStatus"); }
void TabHome::On_MsgBoxEvent() { Trace("On_MsgBoxEvent"); }
void TabHome::On_Timer() { Trace("On_Timer"); }
void TabHome::ShowiPhoneLog() { Trace("ShowiPhoneLog"); }

// Package downloads.
void TabHome::On_ItemsLoaded() { Trace("On_ItemsLoaded"); }
void TabHome::On_ServerSpeedCheckDone() {
    Trace("On_ServerSpeedCheckDone");
    m_bSpeedCheckDone = true;
}
void TabHome::On_Resum() { Trace("On_Resum"); }
void TabHome::On_CheckGameUpdateTimeup() { Trace("On_CheckGameUpdateTimeup"); }
void TabHome::On_UpdateGame(QString) { Trace("On_UpdateGame"); }
void TabHome::On_DownloadItemAdd(QString) { Trace("On_DownloadItemAdd"); }
void TabHome::On_HTTPDNStart(QString, int, int) { Trace("On_HTTPDNStart"); }
void TabHome::On_HTTPDNProcessing(QString, int) { Trace("On_HTTPDNProcessing"); }
void TabHome::On_HTTPDNError(QString, int) { Trace("On_HTTPDNError"); }
void TabHome::On_HTTPDNWritingFile(QString) { Trace("On_HTTPDNWritingFile"); }
void TabHome::On_HTTPDNFinish(QString, QString) { Trace("On_HTTPDNFinish"); }
void TabHome::On_PlayGame(QString) { Trace("On_PlayGame"); }
void TabHome::On_CancelDownload(QString, bool) { Trace("On_CancelDownload"); }
void TabHome::On_DMPauseDownload(QString, bool) { Trace("On_DMPauseDownload"); }
void TabHome::On_DownloadPathChanged(QString) { Trace("On_DownloadPathChanged"); }

// Game launch.
void TabHome::On_CmdListEvent(int, int) { Trace("On_CmdListEvent"); }
void TabHome::On_StartOpenPath() { Trace("On_StartOpenPath"); }
void TabHome::On_CmdListUpdatePath(int, QString, QString) { Trace("On_CmdListUpdatePath"); }
void TabHome::On_IntroQuitGame() { Trace("On_IntroQuitGame"); }

// Detail panel and list actions.
void TabHome::On_DetailAction(Detail, GameItem&) { Trace("On_DetailAction"); }
void TabHome::On_ListViewEvent(int, GameItem&) { Trace("On_ListViewEvent"); }
void TabHome::On_MsgAccepted() { Trace("On_MsgAccepted"); }
void TabHome::On_LogIn() { Trace("On_LogIn"); }

// Update offers.
void TabHome::On_CallUpdateProgram(QString, QString) { Trace("On_CallUpdateProgram"); }
void TabHome::On_CheckGameUpdateInfo() { Trace("On_CheckGameUpdateInfo"); }
void TabHome::On_m_CheckUpdateTimer() { Trace("On_m_CheckUpdateTimer"); }

// Account and store.
void TabHome::On_AccountLogin(QString, QString) { Trace("On_AccountLogin"); }
void TabHome::On_AccountEvent(int) { Trace("On_AccountEvent"); }
void TabHome::On_LoginResponse(int) { Trace("On_LoginResponse"); }
void TabHome::On_LogOut() { Trace("On_LogOut"); }
void TabHome::On_OpenDialog(QString, QString, QString, QString, QString) { Trace("On_OpenDialog"); }
void TabHome::OnPurchaseDlgEvent(int, QString, QString) { Trace("OnPurchaseDlgEvent"); }

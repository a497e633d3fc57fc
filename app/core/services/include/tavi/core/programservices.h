// ProgramServices: the program's services, each made once by RunProgram,
// which hands this list to the main window; the window hands each part
// what it uses. GetInstance stays only where a service is made on first
// use by the call that needs it (the message box, the phone proxy, the
// downloader and the download page, the pairing store, the overlay).
#pragma once

class AccountStatus;
class AppInfo;
class ShellOpen;

struct ProgramServices {
    AppInfo& info;          // the configuration object and login state
    ShellOpen& shell;       // opens links and starts programs
    AccountStatus& status;  // reports the user's state to the account service
};

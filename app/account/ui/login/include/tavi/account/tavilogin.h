// TAVILogin: the start-up login dialog. Nothing starts before it reports a
// login: the start-up makes it, reads the stored login (LoadLoginInfo) and
// then runs tries (Exec, GetResult).
//
// A try logs in with the login request "VUSR" (at once with the stored
// login when auto-login is on) and waits up to 60 s for the reply, which may
// first ask for the web store (TAVIPurchaseDlg, partner code "026"). The
// dialog also shows, in its own web view, the registration page, and the
// Tolm ("026") and Lumo ("025") partner portals, whose result pages log the
// user in; "Forgot Password?" opens the web service's page in the default
// browser (a message box says so when no browser can be started). On
// success the user id, password and auto-login choice are left in AppInfo;
// the dialog stores nothing itself.
//
// What it shares with the account page's web login (LoginDialogBase): the
// panel, the requests and replies, the pages, the time-out, dragging and the
// request log without passwords.
//
// The close button on the login panel (and on the registration page) ends
// the program: the dialog closes with QuitRequested() true and every later
// Exec() returns at once with the result unchanged, so the start-up's
// remaining tries fail unseen. A page that fails to load leaves the
// background with "Cannot Load Page....." in its place, and the close
// button then goes back to the login panel: the window never turns empty,
// and a page that never showed cannot end the program. GUI thread only.
#pragma once

#include <tavi/account/logindialog.h>

class TAVILogin : public tavi::account::LoginDialogBase {
    Q_OBJECT

public:
    // The login is read from and left in info; shell opens the browser
    // pages. Both outlive the dialog.
    TAVILogin(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
              tavi::account::LoginTimings timings = {});
    ~TAVILogin() override;

    // Reads "LOGINUSERID", "LOGINPASSWORD" and "AUTOLOGIN" of the catalogue
    // file of the current language into AppInfo.
    void LoadLoginInfo();
    // One try: auto-login or the dialog, modal; returns when it closes
    // (the dialog's exec() code; the outcome is GetResult()).
    int Exec();
    // True once the close button on the login panel asked to end the program.
    bool QuitRequested() const { return m_bQuit; }

protected:
    void CloseButtonPressed() override;

private:
    bool m_bQuit = false;
};

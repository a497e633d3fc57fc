// WEBLogin: the login dialog the account page opens from its partner
// buttons. It logs a user in on its own login panel, through the Tolm or
// Lumo partner portal, or by registering, and leaves the user id and
// password in AppInfo with the result 1; the account page then logs in
// with them.
//
// It shares everything else with the start-up dialog (LoginDialogBase) and
// differs in these points: it opens the Tolm page at once for the partner
// code "026" and the Lumo page for "025"; it has no Tolm button and no
// animation, and shows "Account_BK.png"; its close button always ends it
// with the result 3; it recognises the Lumo return by the built-in address
// (the setting "StoreReturnHost", by default the maker's web host, with
// kLumoReturnPath), the configured m_LumoReturnUrl only having to be set;
// every refused login clears both fields; it reads no stored login, and
// Exec accepts at once, without a request, when a user is logged in with
// auto-login on. Its creator owns and deletes it. GUI thread only.
#pragma once

#include <tavi/account/logindialog.h>

class WEBLogin : public tavi::account::LoginDialogBase {
    Q_OBJECT

public:
    // The login is read from and left in info; shell opens the browser
    // pages. Both outlive the dialog.
    WEBLogin(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
             tavi::account::LoginTimings timings = {});
    ~WEBLogin() override;

    // Accepts at once with the result 1 when AppInfo holds a user with
    // auto-login on; otherwise runs the dialog modally. The dialog's
    // exec() code (Accepted at once in the first case).
    int Exec();

protected:
    void CloseButtonPressed() override;
};

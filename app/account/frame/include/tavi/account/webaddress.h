// Addresses the account pages hand to the default browser or to a store
// window come from web pages and replies: only http and https addresses
// with a host are used. GUI thread only.
#pragma once

#include <QString>

class AppInfo;
class ShellOpen;

namespace tavi::account {

// An http or https address with a host.
bool IsWebAddress(const QString& address);

// Opens address in the default browser through shell when IsWebAddress
// holds; otherwise logs the refusal under who, without the address's query.
// Whether it opened.
bool OpenWebAddress(ShellOpen& shell, const QString& address, const QString& who);

// The registration page request "REG" on info's m_ServerHost and
// m_RegisterPage, with empty "UID=" and "PWD=", the language and the
// partner code, and "&lang=".
QString RegistrationAddress(const AppInfo& info);

}  // namespace tavi::account

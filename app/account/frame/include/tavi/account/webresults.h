// What the account site's web pages hand back through the address of the
// page a web view goes to (or, for the Tolm partner, the text of its result
// page), and the commands of the store pages' addresses.
//
// The scrambled forms share one reading: the payload is unscrambled under
// the shared key and split at CR LF; a line counts only when it splits at
// "=" into exactly two parts (so a value holding "=" makes its line count
// for nothing); keys are trimmed and lower-cased. The decoded texts hold
// passwords: nothing here logs, and callers never log them either.
#pragma once

#include <QMap>
#include <QString>

namespace tavi::account {

// The lines of a web-page result.
struct WebResult {
    // Lower-case keys; a later line replaces an earlier one.
    QMap<QString, QString> values;

    QString Value(const QString& lowerKey) const { return values.value(lowerKey); }
    // "success" is "y" once trimmed and lower-cased.
    bool Success() const;
};

// Reads an unscrambled result text.
WebResult ParseWebResult(const QString& text);

// The text of address after the first occurrence of name (looked for in the
// lower-case address; name in lower case), up to the next "&" or the end;
// cut from the address as written. Empty when name does not occur.
QString AddressPayload(const QString& address, const QString& lowerName);

// A registration result: the address holds "reg=" (any case). found tells
// whether it does; the payload after it is read as a result.
WebResult ReadRegistrationResult(const QString& address, bool* found = nullptr);

// Whether address is the Lumo partner's return page: it begins, ignoring
// case, with "http://" + lumoReturnUrl, that setting is not empty and the
// partner code is "025".
bool IsLumoReturn(const QString& address, const QString& lumoReturnUrl, const QString& oemCode);
// Its result: the payload after the first "data=" (any case).
WebResult ReadLumoReturn(const QString& address);

// Whether address is the Tolm partner's receive page for this login: it
// begins, ignoring case, with "http://" + interfaceHost + receivePage, the
// partner code is "026" and it holds "checkid=" + checkId (ignoring case).
// An empty checkId never matches.
bool IsTolmReceive(const QString& address, const QString& interfaceHost, const QString& receivePage,
                   const QString& oemCode, const QString& checkId);
// The result in the receive page's text, read as a reply body of the
// language region (the digest step for "mgb") and then as a result.
WebResult ReadTolmReceive(const QString& pageText, const QString& language);

// Whether address asks to go back to the login panel ("returnlogin=true",
// any case).
bool AsksReturnToLogin(const QString& address);

// A command of a store or account-site address ("data=" payload): the
// command of a two-part line whose key is "cmd" (trimmed), and the target
// after "url=" (any case) of any other line.
struct StoreCommand {
    QString command;
    QString target;
};
StoreCommand ReadStoreCommand(const QString& address);

// A login hand-over ("param=" payload): lines beginning, in any case, with
// "u=" give the user id, with "p=" the password; later lines win.
struct LoginHandOver {
    QString userId;
    QString password;
};
LoginHandOver ReadLoginHandOver(const QString& address);

// Whether what (not empty) is found in text after its first character:
// the address tests of the store window.
bool ContainsAfterFirst(const QString& text, const QString& what, Qt::CaseSensitivity cs = Qt::CaseSensitive);

}  // namespace tavi::account

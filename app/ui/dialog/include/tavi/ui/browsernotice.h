// Opening a page in the user's web browser can fail (no browser can be
// started, or the address is refused); the user is then told so in a
// message box instead of being left clicking at nothing. GUI thread only.
#pragma once

#include <QString>
#include <QUrl>

class ShellOpen;

namespace tavi::ui {

// The notice's text for address: the address without its query, which may
// hold account data.
QString NoBrowserText(const QString& address);

// Shows NoBrowserText as a warning on the next turn of the event loop (the
// caller may be inside a web page's navigation callback, where no modal
// loop may run): in the program's message box when it exists, else in a
// plain one.
void TellNoBrowser(const QString& address);

// shell.OpenUrl, and TellNoBrowser when it fails; whether it opened.
bool OpenUrlOrTell(ShellOpen& shell, const QUrl& url);

}  // namespace tavi::ui

/*
 * Builds the browser-failure notice and shows it from the event loop, so that the caller has
 * returned before any modal box runs. The address goes through LoggableLink and then
 * EscapeRichText, since the text is rendered as rich text. OpenUrlOrTell ties the steps together:
 * a failed open posts the notice.
 */
#include <tavi/ui/browsernotice.h>

#include <tavi/core/shellopen.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

namespace tavi::ui {

QString NoBrowserText(const QString& address) {
    const QString shown = LoggableLink(address.trimmed());
    QString text =
        QCoreApplication::translate("BrowserNotice", "No web browser could be started to open the page:");
    if (!shown.isEmpty()) text += QStringLiteral("<br>") + EscapeRichText(shown);
    return text + QStringLiteral("<br>") +
           QCoreApplication::translate("BrowserNotice", "Open it in a web browser yourself.");
}

void TellNoBrowser(const QString& address) {
    const QString text = NoBrowserText(address);
    // The text is captured by value, as the caller's address may be gone by then; the application
    // as context drops the call once it is destroyed.
    QTimer::singleShot(0, QCoreApplication::instance(), [text] {
        if (TAVIMsgBox* box = TAVIMsgBox::GetInstance(false)) {
            box->ShowMsg(MsgBoxRequest(text, MBS_OK | MBS_WARNING).Centered());
            return;
        }
        QMessageBox box(QMessageBox::Warning, QStringLiteral("TAVI"), text, QMessageBox::Ok);
        box.setTextFormat(Qt::RichText);
        box.exec();
    });
}

bool OpenUrlOrTell(ShellOpen& shell, const QUrl& url) {
    if (shell.OpenUrl(url)) return true;
    TellNoBrowser(url.toString());
    return false;
}

}  // namespace tavi::ui

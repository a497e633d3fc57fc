/*
 * Decides which addresses may leave the program and builds the registration page's address.
 * OpenWebAddress hands an address to the shell only after IsWebAddress accepts it;
 * RegistrationAddress works apart from them, from AppInfo alone.
 */
#include <tavi/account/webaddress.h>

#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>

#include <QUrl>
#include <QtDebug>

namespace tavi::account {

bool IsWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool OpenWebAddress(ShellOpen& shell, const QString& address, const QString& who) {
    if (!IsWebAddress(address)) {
        qWarning().noquote() << who + QStringLiteral(" , not an http or https address, not opened:")
                             << LoggableLink(address);
        return false;
    }
    // Parsed in the same strict mode as the check, so both see the same address.
    return shell.OpenUrl(QUrl(address, QUrl::StrictMode));
}

QString RegistrationAddress(const AppInfo& info) {
    tavi::net::RequestText text = tavi::net::RequestText::Command(QStringLiteral("REG"));
    text.Add(QStringLiteral("UID"), QString())
        .Add(QStringLiteral("PWD"), QString())
        .Add(QStringLiteral("LANG"), info.m_Language)
        .Add(QStringLiteral("OEMCODE"), info.m_OEMCode);
    return tavi::net::RequestUrl(info.m_ServerHost,
                                 tavi::net::RequestPath(info.m_RegisterPage, text.Text(), info.m_Language));
}

}  // namespace tavi::account

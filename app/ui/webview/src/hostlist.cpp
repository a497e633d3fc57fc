/*
 * Cleans the entries once, so that a later check only has to lower-case the address and compare
 * whole strings; a subdomain of a listed name does not match.
 */
#include <tavi/ui/hostlist.h>

QStringList CleanHostList(const QStringList& hosts) {
    QStringList clean;
    for (const QString& h : hosts) {
        const QString host = h.trimmed().toLower();
        if (!host.isEmpty() && !clean.contains(host)) clean.append(host);
    }
    return clean;
}

bool IsAddressOfHosts(const QUrl& url, const QStringList& hosts) {
    const QString scheme = url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    const QString name = url.host().toLower();
    if ((!https && scheme != QLatin1String("http")) || name.isEmpty()) return false;
    // A missing port becomes the scheme's default: https on Example.com gives "example.com:443".
    const QString withPort = name + QLatin1Char(':') + QString::number(url.port(https ? 443 : 80));
    for (const QString& h : hosts) {
        if (h.contains(QLatin1Char(':')) ? h == withPort : h == name) return true;
    }
    return false;
}

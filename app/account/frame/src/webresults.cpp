/*
 * Turns the addresses and texts of web pages into results, commands and logins. For an address,
 * AddressPayload cuts out the raw value, Unscrambled decodes it, and ParseWebResult or a reader's
 * own loop takes the lines apart; the Tolm page's text goes through UnwrapReplyBody instead. No
 * state is kept between calls. A missing payload ends as an empty result, not as an error.
 */
#include <tavi/account/webresults.h>

#include <tavi/core/accountframe.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QStringList>

namespace tavi::account {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString Unscrambled(const QString& payload) {
    return payload.isEmpty() ? QString() : UnscrambleText(tavi::kScrambleKey, payload);
}

}  // namespace

bool WebResult::Success() const {
    return Value(QStringLiteral("success")).trimmed().toLower() == QLatin1String("y");
}

WebResult ParseWebResult(const QString& text) {
    WebResult result;
    for (const QString& line : text.split(kCrLf)) {
        // Empty parts count: "success=" stores an empty value, while "a=b=c" gives three parts and
        // is dropped.
        const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() != 2) continue;
        // The value keeps its spaces; a reader that wants it trimmed does so itself, as Success
        // does.
        result.values.insert(parts.at(0).trimmed().toLower(), parts.at(1));
    }
    return result;
}

QString AddressPayload(const QString& address, const QString& lowerName) {
    const QString lower = address.toLower();
    const qsizetype at = lower.indexOf(lowerName);
    if (at < 0) return QString();
    const qsizetype start = at + lowerName.size();
    const qsizetype amp = lower.indexOf(QLatin1Char('&'), start);
    return address.mid(start, amp < 0 ? -1 : amp - start);
}

WebResult ReadRegistrationResult(const QString& address, bool* found) {
    const bool has = address.toLower().contains(QLatin1String("reg="));
    // Set before either return; it can be true with no values, as for a bare "reg=".
    if (found) *found = has;
    if (!has) return WebResult();
    return ParseWebResult(Unscrambled(AddressPayload(address, QStringLiteral("reg="))));
}

bool IsLumoReturn(const QString& address, const QString& lumoReturnUrl, const QString& oemCode) {
    if (lumoReturnUrl.isEmpty() || oemCode != QLatin1String("025")) return false;
    return address.startsWith(QStringLiteral("http://") + lumoReturnUrl, Qt::CaseInsensitive);
}

WebResult ReadLumoReturn(const QString& address) {
    return ParseWebResult(Unscrambled(AddressPayload(address, QStringLiteral("data="))));
}

bool IsTolmReceive(const QString& address, const QString& interfaceHost, const QString& receivePage,
                   const QString& oemCode, const QString& checkId) {
    if (oemCode != QLatin1String("026") || checkId.isEmpty()) return false;
    return address.startsWith(QStringLiteral("http://") + interfaceHost + receivePage, Qt::CaseInsensitive) &&
           address.contains(QStringLiteral("checkid=") + checkId, Qt::CaseInsensitive);
}

WebResult ReadTolmReceive(const QString& pageText, const QString& language) {
    return ParseWebResult(tavi::net::UnwrapReplyBody(pageText.trimmed(), language));
}

bool AsksReturnToLogin(const QString& address) {
    return address.contains(QLatin1String("returnlogin=true"), Qt::CaseInsensitive);
}

StoreCommand ReadStoreCommand(const QString& address) {
    StoreCommand out;
    const QString text = Unscrambled(AddressPayload(address, QStringLiteral("data=")));
    for (const QString& line : text.split(kCrLf)) {
        const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() == 2 && parts.at(0).trimmed().toLower() == QLatin1String("cmd")) {
            out.command = parts.at(1).trimmed();
            continue;
        }
        const qsizetype url = line.toLower().indexOf(QLatin1String("url="));
        if (url >= 0) out.target = line.mid(url + 4);
    }
    return out;
}

LoginHandOver ReadLoginHandOver(const QString& address) {
    LoginHandOver out;
    const QString text = Unscrambled(AddressPayload(address, QStringLiteral("param=")));
    // Cutting at offset 2 instead of splitting keeps a password that holds "=".
    for (const QString& line : text.split(kCrLf)) {
        if (line.startsWith(QLatin1String("u="), Qt::CaseInsensitive))
            out.userId = line.mid(2);
        else if (line.startsWith(QLatin1String("p="), Qt::CaseInsensitive))
            out.password = line.mid(2);
    }
    return out;
}

bool ContainsAfterFirst(const QString& text, const QString& what, Qt::CaseSensitivity cs) {
    // An empty what is refused first, because indexOf would find it in any text.
    return !what.isEmpty() && text.indexOf(what, 1, cs) >= 0;
}

}  // namespace tavi::account

/*
 * Turns account requests into the address that is sent and reply bodies into keys and values.
 * Going out, BuildRequest checks the values and fills a RequestText; MakeAccountRequest takes such
 * a text, adds a check id, picks host and page and has DataParameter scramble the whole. Coming
 * back, UnwrapReplyBody checks the digest where the region has one and unscrambles, then
 * DecodeAccountReply splits the lines. The caller remembers the check ids it waits for and passes
 * them in.
 */
#include <tavi/core/accountframe.h>

#include <tavi/core/accountreplies.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>
#include <tavi/core/scrambler.h>

#include <QUrl>

namespace tavi::net {

namespace {

// Request texts are joined and split at this pair; replies are split at the line feed alone, and
// trimming takes off a carriage return.
const QString kCrLf = QStringLiteral("\r\n");

// The key of a reply or request line: the text before its first "=",
// trimmed; empty for a line without "=" or one that begins with it.
QString LineKey(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq > 0 ? line.left(eq).trimmed() : QString();
}

}  // namespace

RequestText RequestText::Command(const QString& command) {
    RequestText text;
    text.Add(QStringLiteral("Cmd"), command);
    return text;
}

RequestText& RequestText::Add(const QString& key, const QString& value) {
    m_Lines.append(Line{key, value, false});
    return *this;
}

RequestText& RequestText::AddBare(const QString& line) {
    m_Lines.append(Line{QString(), line, true});
    return *this;
}

QStringList RequestText::Lines() const {
    QStringList out;
    out.reserve(m_Lines.size());
    for (const Line& l : m_Lines) out.append(l.bare ? l.value : l.key + QLatin1Char('=') + l.value);
    return out;
}

QString RequestText::Text() const { return Lines().join(kCrLf); }

// A bare line has no key to judge it by, so it is left out like a password.
QStringList RequestText::LoggableLines() const {
    QStringList out;
    for (const Line& l : m_Lines) {
        if (l.bare || IsSecretKey(l.key)) continue;
        out.append(l.key + QLatin1Char('=') + l.value);
    }
    return out;
}

// Everything is checked before the first line is added, so a refused request has an empty text. A
// value such as "x\r\nCmd=Y" is refused, as it would become two lines.
BuiltRequest BuildRequest(const QString& command, const RequestFields& fields) {
    const auto breaks = [](const QString& s) {
        return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
    };
    BuiltRequest request;
    bool broken = breaks(command);
    for (const auto& [key, value] : fields) broken = broken || breaks(key) || breaks(value);
    if (broken) {
        request.refusal = RequestRefusal::LineBreak;
        return request;
    }
    request.text = RequestText::Command(command);
    for (const auto& [key, value] : fields) request.text.Add(key, value);
    return request;
}

// Only the user name is trimmed: a line break at its end is dropped, while one inside it, or
// anywhere in the password, is refused by BuildRequest.
BuiltRequest BuildLoginRequest(const QString& user, const QString& password, const QString& checkId) {
    const QString name = user.trimmed();
    if (name.isEmpty()) {
        BuiltRequest refused;
        refused.refusal = RequestRefusal::EmptyUser;
        return refused;
    }
    RequestFields fields = {{QStringLiteral("Userid"), name}, {QStringLiteral("PWD"), password}};
    if (!checkId.isEmpty()) fields.append({QStringLiteral("CheckID"), checkId});
    return BuildRequest(QStringLiteral("VUSR"), fields);
}

bool IsSecretKey(const QString& key) {
    const QString k = key.trimmed().toUpper();
    return k.contains(QLatin1String("PWD")) || k.contains(QLatin1String("PASSWORD"));
}

QString RequestTextValue(const QString& text, const QString& key) {
    for (const QString& line : text.split(kCrLf)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Cuts at the first "=" only: for "PWD=a=b" the value is "a=b".
        if (eq > 0 && QStringView(line).left(eq) == key) return line.mid(eq + 1);
    }
    return QString();
}

// Later lines, where a login has its password, are not shown, and a first line that is no command
// is replaced, as it may hold anything.
QString LoggableCommand(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("(empty)");
    const QString first = text.section(kCrLf, 0, 0);
    return first.startsWith(QLatin1String("Cmd=")) ? first : QStringLiteral("(a request)");
}

// The line end belongs to the test: "Cmd=VUSR2" or a lone "Cmd=VUSR" does not pass.
bool IsLoginRequestText(const QString& text) { return text.startsWith(QLatin1String("Cmd=VUSR\r\n")); }

QString NewCheckId(const QString& previous) {
    // The last id may come as a list entry; a drawn id has no "#", so with it left on the two
    // could never match.
    const QString last = previous.endsWith(QLatin1Char('#')) ? previous.chopped(1) : previous;
    // Tokens differ by their random salt alone, so two may match; drawing
    // again makes a repeat of the last one impossible.
    QString id = MakeCheckId();
    for (int i = 0; i < 16 && id == last; ++i) id = MakeCheckId();
    return id;
}

QString DataParameter(const QString& text) { return ScrambleText(tavi::kScrambleKey, text); }

QString RequestPath(const QString& page, const QString& text) {
    return page + QStringLiteral("?data=") + DataParameter(text);
}

QString RequestPath(const QString& page, const QString& text, const QString& language) {
    return RequestPath(page, text) + QStringLiteral("&lang=") + language;
}

QString RequestUrl(const QString& host, const QString& pathWithQuery) {
    return QStringLiteral("http://") + host + pathWithQuery;
}

bool IsDigestRegion(const QString& language) { return language == QLatin1String("mgb"); }

QString AccountRequestHost(const AppInfo& info) {
    return IsDigestRegion(info.m_Language) ? info.m_InterfaceHost : info.m_ServerHost;
}

RequestTarget AccountRequestTarget(const AppInfo& info) {
    RequestTarget target{AccountRequestHost(info), info.m_AccountPage};
    if (info.m_OEMCode == QLatin1String("025") && !info.m_VelkUserID.isEmpty()) {
        // The Lumo check address names its own host before its path.
        const QString address = info.m_LumoCheckUrl.trimmed();
        const qsizetype slash = address.indexOf(QLatin1Char('/'));
        // Cut at the first slash, which stays with the page: "h/p" gives host "h" and page "/p".
        // Without a slash, or with one at the start, the default target stays.
        if (slash > 0) target = {address.left(slash), address.mid(slash)};
    }
    return target;
}

AccountRequest MakeAccountRequest(const QString& text, const QString& pendingIds, const AppInfo& info) {
    AccountRequest request;
    request.checkId = NewCheckId(LastPending(pendingIds));
    request.login = IsLoginRequestText(text);
    const RequestTarget target = AccountRequestTarget(info);
    request.host = target.host;
    // The check id becomes the last line, so the text must come without a line break at its end.
    const QString full = text + kCrLf + QStringLiteral("CheckID=") + request.checkId;
    request.path =
        request.login ? RequestPath(target.page, full) : RequestPath(target.page, full, info.m_Language);
    return request;
}

QStringList ServiceHosts(const AppInfo& info) { return {info.m_ServerHost, info.m_InterfaceHost}; }

bool IsOnHosts(const QUrl& url, const QStringList& hosts) {
    const QString scheme = url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    if (!https && scheme != QLatin1String("http")) return false;
    const QString name = url.host().toLower();
    if (name.isEmpty()) return false;
    // The default port is filled in by scheme, so the entry "name:443" also matches an https
    // address that names no port.
    const QString withPort = name + QLatin1Char(':') + QString::number(url.port(https ? 443 : 80));
    for (const QString& entry : hosts) {
        const QString host = entry.trimmed().toLower();
        if (host.isEmpty()) continue;
        // Whole names are compared, so a subdomain of an entry does not match.
        if (host.contains(QLatin1Char(':')) ? host == withPort : host == name) return true;
    }
    return false;
}

bool IsServicePage(const QUrl& url, const AppInfo& info) { return IsOnHosts(url, ServiceHosts(info)); }

QString UnwrapReplyBody(const QString& body, const QString& language, bool digestCheck) {
    const QString payload =
        digestCheck && IsDigestRegion(language) ? GetVerifiedValue(tavi::kCheckText, body) : body;
    // A failed digest leaves an empty payload, so callers see it as they see an empty body.
    if (payload.isEmpty()) return QString();
    return UnscrambleText(tavi::kScrambleKey, payload);
}

QString AccountReply::LoggableText() const {
    QStringList kept;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (IsSecretKey(LineKey(line))) continue;
        kept.append(line);
    }
    return kept.join(kCrLf);
}

AccountReply DecodeAccountReply(const QString& body, const QString& language, bool digestCheck) {
    AccountReply reply;
    reply.text = UnwrapReplyBody(body, language, digestCheck);
    // The error page is looked for in the body as received, since unscrambling it could still give
    // some text; the text is cleared so that nobody reads it.
    if (reply.text.isEmpty() || body.trimmed().toUpper().startsWith(QLatin1String("<HTML>"))) {
        reply.text.clear();
        return reply;
    }
    reply.usable = true;
    for (const QString& raw : reply.text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        // For "Url=x?a=b" this stores "x?a=b" under "URL".
        reply.values.insert(line.left(eq).toUpper(), line.mid(eq + 1));
    }
    return reply;
}

}  // namespace tavi::net

// The account request frame: the one form in which the main program talks
// to the maker's account web service.
//
// A request is a text of key=value lines joined by CR LF (keys in the exact
// case each command uses, values as they are, nothing after the last line),
// scrambled under the shared key and sent as the "data" parameter of an HTTP
// GET on "http://" + host + page, followed by "&lang=" + language code on
// every request but the login. A reply is one scrambled text of KEY=VALUE
// lines; for the "mgb" language region it comes wrapped as A&B&D with an MD5
// digest that must match.
//
// Every sender builds its text, address and check id here and reads its
// reply with DecodeAccountReply (the catalogue through ReadAccountReply,
// accountreplies.h). Texts that may reach a log come from the
// Loggable... functions, which leave out passwords; a data parameter never
// goes to a log. GUI thread or any thread: nothing here keeps state.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

class AppInfo;
class QUrl;

namespace tavi::net {

// The lines of one request text.
class RequestText {
public:
    RequestText() = default;
    // A command request: "Cmd=" + command as its first line.
    static RequestText Command(const QString& command);

    // key + "=" + value; the key is written as given.
    RequestText& Add(const QString& key, const QString& value);
    // A line without key (the forgot-password text ends with one).
    RequestText& AddBare(const QString& line);

    // The lines joined by CR LF, none after the last.
    QString Text() const;
    // The lines as they stand.
    QStringList Lines() const;
    // The lines but those whose key names a password (IsSecretKey): what a
    // log may hold of the request.
    QStringList LoggableLines() const;

private:
    struct Line {
        QString key;
        QString value;
        bool bare = false;
    };
    QList<Line> m_Lines;
};

// Why a request text was not built.
enum class RequestRefusal {
    None,
    // The login's user name is empty once trimmed.
    EmptyUser,
    // A CR or LF in a key or value: it would add lines of its own to the
    // request text.
    LineBreak,
};

// A request text from the request builder.
struct BuiltRequest {
    RequestRefusal refusal = RequestRefusal::None;
    // Empty when refused.
    RequestText text;

    bool IsBuilt() const { return refusal == RequestRefusal::None; }
};

// The request builder, for request texts whose values come from the user,
// a page or a reply: "Cmd=" + command, then key=value for each field in
// order; refused (LineBreak) when any of them holds a CR or LF.
using RequestFields = QList<std::pair<QString, QString>>;
BuiltRequest BuildRequest(const QString& command, const RequestFields& fields);

// The login request "VUSR" through the request builder: "Userid=" + the
// user name trimmed (EmptyUser when that is empty), "PWD=" + the password
// as given and, when checkId is not empty, "CheckID=" + checkId (a sender
// that adds its check id later leaves it out). Every login request is built
// here.
BuiltRequest BuildLoginRequest(const QString& user, const QString& password,
                               const QString& checkId = QString());

// Whether a request or reply key holds a password ("PWD", "UserPWD",
// "Password", any case): such lines never reach a log.
bool IsSecretKey(const QString& key);

// The value of the first line key=... of a request text (the key as
// written); empty when no line has it.
QString RequestTextValue(const QString& text, const QString& key);

// What a log may show of a request text: its command line, "(a request)"
// for a text without one, "(empty)" for an empty text.
QString LoggableCommand(const QString& text);

// Whether a request text is a login request: "Cmd=VUSR" and more lines.
bool IsLoginRequestText(const QString& text);

// A fresh check id: 8 upper-case hexadecimal digits from MakeCheckId. The
// login requests send it with "#" after it. A sender passes its last one
// (with or without "#") as previous: the new one then always differs, also
// when both are made in the same millisecond.
QString NewCheckId(const QString& previous = QString());

// The "data" parameter of a request text: the text scrambled under the
// shared key.
QString DataParameter(const QString& text);

// page + "?data=" + DataParameter(text): the login request's path.
QString RequestPath(const QString& page, const QString& text);
// The same + "&lang=" + language (also when the language is empty).
QString RequestPath(const QString& page, const QString& text, const QString& language);

// "http://" + host + pathWithQuery.
QString RequestUrl(const QString& host, const QString& pathWithQuery);

// Whether replies of this language region come wrapped with a digest and
// its login and catalogue requests go to the interface host ("mgb").
bool IsDigestRegion(const QString& language);

// Host of the login and catalogue account requests: m_InterfaceHost for
// "mgb", else m_ServerHost.
QString AccountRequestHost(const AppInfo& info);

// Where a request goes: the host and the page (path without query).
struct RequestTarget {
    QString host;
    QString page;
};

// Target of the catalogue's account requests: AccountRequestHost and
// m_AccountPage; for the Lumo partner ("025") with a Velk user the host and
// path of m_LumoCheckUrl ("host/path"), when it has a path.
RequestTarget AccountRequestTarget(const AppInfo& info);

// One catalogue account request as it goes out.
struct AccountRequest {
    // A fresh check id (NewCheckId after the newest pending one).
    QString checkId;
    // The text is a login request (IsLoginRequestText).
    bool login = false;
    QString host;
    // The target's page + "?data=" + the text with CR LF + "CheckID=" +
    // checkId after it, scrambled; + "&lang=" + m_Language for all but the
    // login.
    QString path;
};

// The request for a text of the catalogue's (without check id), given its
// pending ids ("id#" entries, oldest first; accountreplies.h).
AccountRequest MakeAccountRequest(const QString& text, const QString& pendingIds, const AppInfo& info);

// The account service's own hosts: m_ServerHost and m_InterfaceHost.
QStringList ServiceHosts(const AppInfo& info);

// Whether url is an http or https address on one of hosts: an entry "name"
// stands for that host on any port, "name:port" for that port alone; case
// and blanks around an entry do not count, a blank entry matches nothing.
bool IsOnHosts(const QUrl& url, const QStringList& hosts);

// Whether url is a page of the service's own hosts (ServiceHosts). Web
// views read results and commands from the addresses of such pages only: a
// page of any other site could hand the program a login it never made.
bool IsServicePage(const QUrl& url, const AppInfo& info);

// Steps 1 and 2 of reading a reply body: for the digest region the middle
// part of A&B&D when D is the digest of A + B + the check text (else
// nothing), otherwise the body; then unscrambled. Empty when unusable.
QString UnwrapReplyBody(const QString& body, const QString& language, bool digestCheck = true);

// A decoded account reply.
struct AccountReply {
    // False for an empty or undecodable reply and for a web server's error
    // page (a body that begins with "<HTML>" after blanks, any case).
    bool usable = false;
    // The unscrambled text (holds passwords: never for a log as it is).
    QString text;
    // Upper-case keys; a later line replaces an earlier one.
    QMap<QString, QString> values;

    // The value of an upper-case key; empty when absent.
    QString Value(const QString& key) const { return values.value(key); }
    // The text without the lines whose key names a password.
    QString LoggableText() const;
};

// Reads a reply body: UnwrapReplyBody, the failure forms, then the lines
// (split at line feeds and trimmed; an entry holds "=" after at least one
// character; the key is the text before the first "=", upper-cased, the
// value everything after it). digestCheck false skips the digest step for
// every region (the user-status reply).
AccountReply DecodeAccountReply(const QString& body, const QString& language, bool digestCheck = true);

}  // namespace tavi::net

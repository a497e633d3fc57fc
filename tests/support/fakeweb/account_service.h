// A loopback stand-in for the maker's account web service.
//
// It answers GET <page>?data=<scrambled request>[&lang=<code>] on a
// httpfixture::HttpServer: it decodes the request with the shared
// scrambler, checks its frame (CR LF between lines, no CR LF at the end,
// "Cmd=" first, the keys of known commands in their exact case and order,
// a CheckID of 8 upper-case hexadecimal digits with or without "#" as the
// last line, "lang" on every command but VUSR) and answers scrambled
// KEY=VALUE lines from its scenario: users with passwords, names, AGE,
// TAVIMONTH, TOLMUSERID, MATCHGAMEID and a CMD/URL pair. Faults replace or
// bend the answer; for the "mgb" region the answer can be wrapped A&B&D
// with its MD5 digest (or a broken one).
//
// Requests and their decoded lines are kept in memory only (they hold
// passwords), never written anywhere. Thread-safe: the server's connection
// threads and the test share the state under a lock, and the routes hold it
// by shared ownership, so the service may go before its server.
#pragma once

#include "httpserver.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakeweb {

struct AccountUser {
    std::string userId;
    std::string password;
    std::string firstName;
    std::string lastName;
    std::string age;           // AGE; not sent when empty
    std::string month;         // TAVIMONTH (monthly member "Y"); not sent when empty
    std::string tolmUserId;    // TOLMUSERID; not sent when empty
    std::string matchGameIds;  // MATCHGAMEID; not sent when empty
    std::string cmd;           // CMD (e.g. "OpenDialog"); not sent when empty
    std::string url;           // URL; not sent when empty
    // USERID and PWD (and the names) in a successful reply.
    bool loginKeys = true;
    // "Logoff=Y" in the reply to a UserStatus request.
    bool logoff = false;
};

enum class AccountFault {
    None,
    ErrorCode,         // ERRORCODE=<value> in place of success
    LowerCaseSuccess,  // SUCCESS=y
    EmptyBody,         // status 200, no body
    HtmlPage,          // an error page (value, or a lower-case page after blanks)
    ForeignCheckId,    // CHECKID that no request carried
    RepeatedKeys,      // every key twice, a decoy value first
    Late,              // the right answer after delay
    NoAnswer,          // the connection stays silent until the client gives up
};

struct Fault {
    AccountFault kind = AccountFault::None;
    std::string value;
    std::chrono::milliseconds delay{0};
};

enum class Wrap {
    None,
    Digest,        // A&B&D: B the scrambled reply, D = md5(A + B + check text)
    BrokenDigest,  // the same with a D that does not match
};

struct AccountRequest {
    std::string target;  // as sent
    bool hasLang = false;
    std::string lang;
    std::string text;  // decoded request text (UTF-8)
    std::vector<std::pair<std::string, std::string>> lines;
    std::string command;
    std::string checkId;                   // as sent, "#" included
    std::vector<std::string> frameErrors;  // empty when the frame is right
    std::string reply;                     // reply text before scrambling and wrapping

    // Value of the first line with exactly this key; empty when none.
    std::string Value(std::string_view key) const;
};

class AccountService {
public:
    // Serves page (e.g. "/Account/Verify.aspx") on server.
    AccountService(httpfixture::HttpServer& server, const std::string& page);
    ~AccountService();

    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    void AddUser(const AccountUser& user);
    // Applies to the next `times` replies (-1: until changed).
    void SetFault(const Fault& fault, int times = -1);
    void SetWrap(Wrap wrap);
    // Extra KEY=VALUE lines of a successful reply to a command other than
    // VUSR and UserStatus.
    void SetCommandReply(const std::string& command, std::vector<std::pair<std::string, std::string>> lines);

    std::vector<AccountRequest> Requests() const;
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    void ClearRequests();

    // The check of one decoded request (exposed for tests of the fake).
    static std::vector<std::string> CheckFrame(const std::string& text, bool hasLang,
                                               const std::string& lang);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The body the service sends for a reply text under a wrap: the scrambled
// text, or A&B&D. Exposed so that tests can build the same forms.
std::string EncodeReply(const std::string& replyText, Wrap wrap);

}  // namespace fakeweb

/*
 * Answers account requests over HTTP from a scenario that the test can change while the server
 * runs. A request goes through Answer: the query is decoded and its frame checked without the
 * lock, then the reply lines are built from users and command replies, bent by the current fault,
 * joined, and scrambled by EncodeReply. A request with frame errors gets status 400 instead.
 * Requests are recorded either way, and waiting tests are woken. The route's handler and the
 * AccountService share one State, whose lock guards the scenario and the record.
 */
#include "fakeweb/account_service.h"
#include "fakeweb/text_util.h"

#include "fakeweb/crlf_lines.h"

#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>

namespace fakeweb {

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Longer than any client waits; Stop() of the server ends it early.
constexpr std::chrono::hours kNoAnswerDelay{1};

// Used to tell a key written in the wrong case from a wrong key, so that the frame error can name
// the difference. The casts to unsigned char are needed because std::tolower is undefined for
// negative char values.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether the query names key at all, and its value.
bool QueryParam(const std::string& query, std::string_view key, std::string& value) {
    // The first matching parameter wins, and its value is returned as sent, with no
    // percent-decoding. With "data=ab&lang=en" the parts are "data=ab" and "lang=en"; a bare
    // "lang" counts as present with an empty value. When nothing matches, value is left untouched.
    size_t pos = 0;
    // The comparison is <= so that an empty last part is still looked at; after the last part pos
    // becomes size + 1, which ends the loop.
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        const std::string_view part(query.data() + pos, amp - pos);
        const size_t eq = part.find('=');
        if (part.substr(0, eq) == key) {
            value = eq == std::string_view::npos ? std::string() : std::string(part.substr(eq + 1));
            return true;
        }
        pos = amp + 1;
    }
    return false;
}

// Splits each line at its first "=", so "URL=a?b=c" gives the key "URL" and the value "a?b=c". A
// line without "=" becomes a key with an empty value, which looks the same as "key=" afterwards.
Lines ParseLines(const std::string& text) {
    Lines out;
    for (const std::string& line : SplitCrLf(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            out.emplace_back(line, std::string());
        } else {
            out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return out;
}

bool IsCheckId(const std::string& v) {
    const size_t n = v.size();
    // The length test must come first: it makes v[8] and the range of eight characters below
    // valid. "0BADF00D" and "0BADF00D#" pass, "0badf00d" does not.
    if (n != 8 && !(n == 9 && v[8] == '#')) return false;
    return std::all_of(v.begin(), v.begin() + 8,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Keys of the commands whose whole text is fixed, in order and case.
const std::map<std::string, std::vector<std::string>>& KnownCommands() {
    // Built once and returned by reference, so an iterator from one call can be compared with
    // end() from another, as CheckFrame does.
    static const std::map<std::string, std::vector<std::string>> commands = {
        {"VUSR", {"Cmd", "Userid", "PWD", "CheckID"}},
        {"UserStatus", {"Cmd", "Userid", "Status", "PlayTime", "MAC", "CheckID"}},
    };
    return commands;
}

// Gives an id that differs from the sent one but keeps its form, with the "#" if there was one.
// The second constant is for a request that happens to carry the first: "0BADF00D#" is answered
// with "0BADF00E#".
std::string ForeignCheckId(const std::string& sent) {
    std::string id = sent.rfind("0BADF00D", 0) == 0 ? "0BADF00E" : "0BADF00D";
    if (!sent.empty() && sent.back() == '#') id += '#';
    return id;
}

// CR LF goes between lines and not after the last, the same frame that CheckFrame demands of
// requests.
std::string JoinLines(const Lines& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i].first + "=" + lines[i].second;
    }
    return out;
}

std::string Md5Hex(const std::string& latin1) {
    return QCryptographicHash::hash(QByteArray::fromStdString(latin1), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

}  // namespace

// Keys are compared with case. A missing key and a key with an empty value both give an empty
// string; look through lines to tell them apart.
std::string AccountRequest::Value(std::string_view key) const {
    for (const auto& [k, v] : lines)
        if (k == key) return v;
    return std::string();
}

// Answer takes the lock itself, while ReplyLines reads users and commandReplies and expects its
// caller to hold it; the mutex is not recursive, so ReplyLines must not lock again.
struct AccountService::State {
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<AccountUser> users;
    Fault fault;
    // Replies the fault still applies to: -1 is never counted down, 0 means no fault.
    int faultLeft = -1;
    Wrap wrap = Wrap::None;
    std::map<std::string, Lines> commandReplies;
    std::vector<AccountRequest> requests;

    httpfixture::Response Answer(const httpfixture::Request& req);
    Lines ReplyLines(const AccountRequest& r) const;
};

std::vector<std::string> AccountService::CheckFrame(const std::string& text, bool hasLang,
                                                    const std::string& lang) {
    std::vector<std::string> errors;
    // Returns early because the code below takes the front and back of the lines.
    if (text.empty()) return {"empty request text"};
    AddCrLfErrors(text, errors);

    const std::vector<std::string> raw = SplitCrLf(text);
    // Checks the raw lines, since ParseLines no longer shows whether a "=" was there. Line numbers
    // in the messages count from 1.
    for (size_t i = 0; i < raw.size(); ++i) {
        const size_t eq = raw[i].find('=');
        if (eq == std::string::npos || eq == 0)
            errors.push_back("line " + std::to_string(i + 1) + " is no key=value line");
    }
    const Lines lines = ParseLines(text);

    const std::string firstKey = lines.front().first;
    if (firstKey != "Cmd") {
        errors.push_back(EqualNoCase(firstKey, "Cmd") ? "key \"Cmd\" written \"" + firstKey + "\""
                                                      : std::string("the first line is not \"Cmd=\""));
    }
    // Taken whatever the first key was, so "cmd=VUSR" is still checked against the keys of VUSR.
    const std::string command = lines.front().second;

    const auto known = KnownCommands().find(command);
    if (known != KnownCommands().end()) {
        const std::vector<std::string>& keys = known->second;
        if (lines.size() != keys.size())
            errors.push_back(command + " has " + std::to_string(lines.size()) + " lines, not " +
                             std::to_string(keys.size()));
        // Compares as far as both lists reach, so a request with a missing or extra line also gets
        // its misplaced keys reported besides the wrong count.
        for (size_t i = 0; i < lines.size() && i < keys.size(); ++i) {
            if (lines[i].first == keys[i]) continue;
            errors.push_back(EqualNoCase(lines[i].first, keys[i])
                                 ? "key \"" + keys[i] + "\" written \"" + lines[i].first + "\""
                                 : "line " + std::to_string(i + 1) + " is \"" + lines[i].first +
                                       "\", not \"" + keys[i] + "\"");
        }
    } else if (lines.back().first != "CheckID") {
        // For a command outside the table the lines between the first and the last may have any
        // keys.
        errors.push_back(EqualNoCase(lines.back().first, "CheckID")
                             ? "key \"CheckID\" written \"" + lines.back().first + "\""
                             : std::string("the last line is not \"CheckID=\""));
    }
    if (lines.back().first == "CheckID" && !IsCheckId(lines.back().second))
        errors.push_back("CheckID \"" + lines.back().second + "\" is not 8 upper-case hexadecimal digits");

    if (command != "VUSR" && (!hasLang || lang.empty())) errors.push_back("no lang parameter");
    return errors;
}

Lines AccountService::State::ReplyLines(const AccountRequest& r) const {
    // The id must match exactly, and the first user added with it wins.
    const std::string userId = r.Value("Userid");
    const auto user =
        std::find_if(users.begin(), users.end(), [&](const AccountUser& u) { return u.userId == userId; });
    Lines out;
    if (r.command == "VUSR") {
        if (user == users.end()) {
            out = {{"ERRORCODE", "250"},
                   {"ERRORMESSAGE", "The user name does not exist."},
                   {"CHECKID", r.checkId}};
        } else if (user->password != r.Value("PWD")) {
            out = {{"ERRORCODE", "251"}, {"ERRORMESSAGE", "The password is wrong."}, {"CHECKID", r.checkId}};
        } else {
            out = {{"SUCCESS", "Y"}, {"CHECKID", r.checkId}};
            // loginKeys decides on the id, password and names alone; the optional lines below are
            // sent without it too.
            if (user->loginKeys) {
                out.emplace_back("USERID", user->userId);
                out.emplace_back("PWD", user->password);
                if (!user->firstName.empty()) out.emplace_back("FIRSTNAME", user->firstName);
                if (!user->lastName.empty()) out.emplace_back("LASTNAME", user->lastName);
            }
            if (!user->age.empty()) out.emplace_back("AGE", user->age);
            if (!user->month.empty()) out.emplace_back("TAVIMONTH", user->month);
            if (!user->tolmUserId.empty()) out.emplace_back("TOLMUSERID", user->tolmUserId);
            if (!user->matchGameIds.empty()) out.emplace_back("MATCHGAMEID", user->matchGameIds);
            if (!user->cmd.empty()) out.emplace_back("CMD", user->cmd);
            if (!user->url.empty()) out.emplace_back("URL", user->url);
        }
    } else if (r.command == "UserStatus") {
        // An unknown user gets "Logoff=N"; the test against end() must come before the
        // dereference.
        const bool logoff = user != users.end() && user->logoff;
        out = {{"CHECKID", r.checkId}, {"Logoff", logoff ? "Y" : "N"}};
    } else {
        out = {{"SUCCESS", "Y"}, {"CHECKID", r.checkId}};
        if (const auto it = commandReplies.find(r.command); it != commandReplies.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

httpfixture::Response AccountService::State::Answer(const httpfixture::Request& req) {
    AccountRequest r;
    r.target = req.target;
    std::string data;
    const bool hasData = QueryParam(req.query, "data", data);
    r.hasLang = QueryParam(req.query, "lang", r.lang);
    if (!hasData || !IsScrambledText(data, 8)) {
        r.frameErrors.push_back("no scrambled data parameter");
    } else {
        // Decoding and checking touch only the request, so they run before the lock is taken.
        r.text = UnscrambleText(tavi::kScrambleKey, QString::fromStdString(data)).toUtf8().toStdString();
        r.frameErrors = CheckFrame(r.text, r.hasLang, r.lang);
        r.lines = ParseLines(r.text);
        if (!r.lines.empty() && r.lines.front().first == "Cmd") r.command = r.lines.front().second;
        r.checkId = r.Value("CheckID");
    }
    if (req.method != "GET") r.frameErrors.push_back("method " + req.method + ", not GET");

    std::unique_lock<std::mutex> guard(lock);
    httpfixture::Response response;
    // A rejected request does not use up a fault: the countdown is in the other branch.
    if (!r.frameErrors.empty()) {
        response = httpfixture::Response::Text(400, "");
    } else {
        // The fault is copied before the countdown may reset it. With SetFault(fault, 2) the first
        // reply leaves 1, the second leaves 0 and still uses its copy, and the third finds 0 and
        // gets no fault.
        Fault f = faultLeft == 0 ? Fault{} : fault;
        if (faultLeft > 0 && --faultLeft == 0) fault = Fault{};
        Lines lines = ReplyLines(r);
        switch (f.kind) {
        // Removing both keys first leaves a single ERRORCODE, even when the login had failed by
        // itself. Other lines stay, including an ERRORMESSAGE.
        case AccountFault::ErrorCode:
            lines.erase(
                std::remove_if(lines.begin(), lines.end(),
                               [](const auto& l) { return l.first == "SUCCESS" || l.first == "ERRORCODE"; }),
                lines.end());
            lines.insert(lines.begin(), {"ERRORCODE", f.value});
            break;
        case AccountFault::LowerCaseSuccess: {
            auto it =
                std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.first == "SUCCESS"; });
            // A failed login or a UserStatus reply has no SUCCESS line to change, so one is put in
            // front.
            if (it != lines.end())
                it->second = "y";
            else
                lines.insert(lines.begin(), {"SUCCESS", "y"});
            break;
        }
        case AccountFault::ForeignCheckId:
            for (auto& l : lines)
                if (l.first == "CHECKID") l.second = ForeignCheckId(r.checkId);
            break;
        // The decoy precedes the real line: "SUCCESS=N" then "SUCCESS=Y", "CHECKID=decoy" then the
        // real id. A client that keeps the first value and one that keeps the last therefore read
        // different replies.
        case AccountFault::RepeatedKeys: {
            Lines twice;
            for (const auto& l : lines) {
                twice.emplace_back(l.first, l.first == "SUCCESS" ? "N" : "decoy");
                twice.push_back(l);
            }
            lines = std::move(twice);
            break;
        }
        // The remaining faults change the response further down, not the lines.
        default: break;
        }
        r.reply = JoinLines(lines);
        if (f.kind == AccountFault::EmptyBody) {
            response = httpfixture::Response::Text(200, "");
            r.reply.clear();
        } else if (f.kind == AccountFault::HtmlPage) {
            // The page is sent as plain HTML, neither scrambled nor wrapped, and recorded as the
            // reply.
            r.reply =
                f.value.empty()
                    ? std::string("  <html><head><title>500</title></head><body>Server Error</body></html>")
                    : f.value;
            response = httpfixture::Response::Text(200, r.reply, "text/html");
        } else {
            response = httpfixture::Response::Text(200, EncodeReply(r.reply, wrap));
        }
        if (f.kind == AccountFault::Late) response.delay = f.delay;
        if (f.kind == AccountFault::NoAnswer) response.delay = kNoAnswerDelay;
    }
    // Recorded in the same locked section that picked the fault, so the order of requests matches
    // the order in which faults were used. This happens before the response is returned, so a
    // waiting test can wake before a delayed answer is sent.
    requests.push_back(std::move(r));
    // Unlocking before the notification lets a woken waiter take the lock at once.
    guard.unlock();
    arrived.notify_all();
    return response;
}

AccountService::AccountService(httpfixture::HttpServer& server, const std::string& page)
    : state_(std::make_shared<State>()) {
    // The handler captures this copy rather than the service itself, which keeps the state alive
    // for requests that come after the service is gone.
    std::shared_ptr<State> state = state_;
    server.Route(page, [state](const httpfixture::Request& req) { return state->Answer(req); });
}

AccountService::~AccountService() = default;

void AccountService::AddUser(const AccountUser& user) {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->users.push_back(user);
}

// Replaces the earlier fault together with its remaining count.
void AccountService::SetFault(const Fault& fault, int times) {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->fault = fault;
    state_->faultLeft = times;
}

void AccountService::SetWrap(Wrap wrap) {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->wrap = wrap;
}

// Replaces earlier lines for the same command.
void AccountService::SetCommandReply(const std::string& command,
                                     std::vector<std::pair<std::string, std::string>> lines) {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->commandReplies[command] = std::move(lines);
}

// Returns a copy made under the lock, so the caller can read it while further requests arrive.
std::vector<AccountRequest> AccountService::Requests() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->requests;
}

// Counts what is already recorded since the last ClearRequests, not just new arrivals; returns
// false when the timeout passes first.
bool AccountService::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(state_->lock);
    return state_->arrived.wait_for(g, timeout, [&] { return state_->requests.size() >= count; });
}

// Users, fault, wrap and command replies stay as they are.
void AccountService::ClearRequests() {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->requests.clear();
}

std::string EncodeReply(const std::string& replyText, Wrap wrap) {
    const std::string b = ScrambleText(tavi::kScrambleKey, QString::fromUtf8(replyText)).toStdString();
    if (wrap == Wrap::None) return b;
    // The number is the byte length of the UTF-8 text before scrambling: "SUCCESS=Y" gives
    // "TAVI9".
    const std::string a = "TAVI" + std::to_string(replyText.size());
    // The digest covers the parts without the "&" that later separates them.
    std::string d = Md5Hex(a + b + tavi::kCheckText.toLatin1().toStdString());
    // Changing the last digit to "0", or to "1" if it was "0", guarantees a mismatch while the
    // digest keeps its length and stays hexadecimal.
    if (wrap == Wrap::BrokenDigest) d.back() = d.back() == '0' ? '1' : '0';
    return a + "&" + b + "&" + d;
}

}  // namespace fakeweb

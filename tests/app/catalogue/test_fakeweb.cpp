// The fake web service from outside: loopback addresses and chosen ports
// of the server fixture, curl's ranged download of a package, each account
// reply form (the "mgb" wrapping included) and a Home list with a picture
// package, fetched and decoded through the core services.
#include "catenv.h"
#include "fakeweb/account_service.h"
#include "fakeweb/catalogue_writer.h"
#include "fakeweb/download_server.h"
#include "httpserver.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>
#include <tavi/core/downloadgame.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/ziphelper.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>

using namespace cattest;
using namespace std::chrono_literals;

namespace {

// The account tests hand this path to the service and build their request targets from it, so both
// ends name the same page.
const std::string kPage = "/Account/Verify.aspx";

// One GET on a fresh connection; the whole answer.
std::string RawGet(const std::string& address, uint16_t port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Value-initialised, so the members not set below are zero.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // Stays empty when the connection fails. Callers then compare an empty answer and fail on
    // their expectation.
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // "Connection: close" is what ends the read loop below: the end of the answer is taken
        // from the peer closing, not from a Content-Length. The target goes into the request line
        // as given, so anything that needs percent-encoding must be encoded by the caller.
        const std::string req =
            "GET " + target + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        // recv gives 0 once the peer has closed and a negative value on an error. Both end the
        // loop, so an answer that breaks off is returned as far as it came.
        char buf[8192];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Cuts at the first blank line, so blank lines inside the body survive. In "HTTP/1.1 200
// OK\r\n\r\nb" the blank line is found at 15 and the body starts at 19, past the four characters
// CR LF CR LF. An answer without a blank line gives an empty string, the same as an empty body.
std::string BodyOf(const std::string& answer) {
    const size_t p = answer.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : answer.substr(p + 4);
}

std::string FileBytes(const std::string& path) {
    // Binary, since archives are compared byte for byte. A file that cannot be opened reads as
    // empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A reply body read as the program's readers read it: the "mgb" digest
// check when asked, the unscrambler, then KEY=VALUE lines (trimmed, keys
// upper-cased, the later value of a repeated key winning). usable is false
// for the failure forms.
struct Decoded {
    // Starts false, so the early return of DecodeReply reports a failure without setting anything.
    bool usable = false;
    QMap<QString, QString> keys;
};

// With mgb the digest check runs first and its result is what gets unscrambled; without it the
// body is unscrambled directly. The caller has to know which form was sent, as nothing here
// detects the wrapping.
Decoded DecodeReply(const QString& body, bool mgb) {
    Decoded d;
    const QString payload = mgb ? GetVerifiedValue(tavi::kCheckText, body) : body;
    const QString text = UnscrambleText(tavi::kScrambleKey, payload);
    // The HTML test looks at the body as received, not at the unscrambled text, and upper-cases it
    // so that "<html>" matches too. Either condition leaves keys empty.
    if (text.isEmpty() || body.trimmed().toUpper().startsWith(QLatin1String("<HTML>"))) return d;
    d.usable = true;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        // The split is at LF alone; trimming takes off the CR that a CR LF line end leaves behind.
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Drops a line without "=" (-1) and one that begins with it (0), so no empty key is
        // stored.
        if (eq <= 0) continue;
        d.keys.insert(line.left(eq).toUpper(), line.mid(eq + 1));
    }
    return d;
}

// Builds the frame that CheckFrame accepts for a login: Cmd first, this spelling of the keys, CR
// LF between the lines and none after the last. The values are put in as they are, so a line break
// inside one would start a new line of the frame.
QString LoginRequest(const QString& user, const QString& password, const QString& checkId) {
    return QStringLiteral("Cmd=VUSR\r\nUserid=") + user + QStringLiteral("\r\nPWD=") + password +
           QStringLiteral("\r\nCheckID=") + checkId;
}

}  // namespace

TEST(FakeWeb, ServersOnAnyLoopbackAddressAndChosenPorts) {
    // The same port on another loopback address is another host. The port
    // is free on the first address; another program may hold it on the
    // second, so a few ports are tried.
    std::unique_ptr<httpfixture::HttpServer> first, second;
    // Stops as soon as the second server has started. Each further attempt makes a new first
    // server as well, because the second one copies its port.
    for (int attempt = 0; attempt < 5 && !second; ++attempt) {
        first = std::make_unique<httpfixture::HttpServer>("127.0.0.2");
        ASSERT_TRUE(first->Start());
        // Port() is read after the first server has started, when the port it listens on is
        // settled.
        second = std::make_unique<httpfixture::HttpServer>("127.0.0.3", first->Port());
        // A non-null pointer has to mean "started", because the loop condition and the assertion
        // after it test nothing else.
        if (!second->Start()) second.reset();
    }
    ASSERT_TRUE(second) << "no port free on both 127.0.0.2 and 127.0.0.3";
    httpfixture::HttpServer& a = *first;
    httpfixture::HttpServer& b = *second;
    // Same path, different bodies: the body alone tells which of the two hosts answered.
    a.ServeText("/who", "a");
    b.ServeText("/who", "b");
    EXPECT_EQ(a.HostPort(), "127.0.0.2:" + std::to_string(a.Port()));
    EXPECT_EQ(b.Port(), a.Port());
    EXPECT_EQ(BodyOf(RawGet("127.0.0.3", b.Port(), "/who")), "b");
    EXPECT_EQ(BodyOf(RawGet("127.0.0.2", a.Port(), "/who")), "a");

    // A chosen port already taken on that address fails to start.
    httpfixture::HttpServer taken("127.0.0.2", a.Port());
    EXPECT_FALSE(taken.Start());

    // Nothing but loopback.
    for (const char* address : {"10.1.2.3", "0.0.0.0", "::", "128.0.0.1", "localhost", "", "127.0.0.256"}) {
        httpfixture::HttpServer refused(address);
        EXPECT_FALSE(refused.Start()) << address;
    }
    httpfixture::HttpServer v6("::1");
    // A machine may have no IPv6 loopback, so a failed start is not an error here. When it does
    // start, the brackets keep the colons of the address apart from the one before the port.
    if (v6.Start()) {
        EXPECT_EQ(v6.HostPort().rfind("[::1]:", 0), 0u);
    }
}

TEST(FakeWeb, CurlGetsTheRightBytesOfARange) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed";
    QTemporaryDir work;
    httpfixture::HttpServer server("127.0.0.5");
    fakeweb::DownloadServer downloads(server, S(work.path()) + "/served");
    const std::string path =
        downloads.AddPackage("/games/TAVI_AB123456_s.zip",
                             {{"bin_S/tennis.exe", "", 300000}, {"bin_S/readme.txt", "Read me", -1}});
    ASSERT_FALSE(path.empty());
    const std::string update =
        downloads.AddUpdatePackage("AB123456", "1.0.0.2", {{"bin_S/patch.bin", "", 5000}});
    EXPECT_EQ(update, "/update/TAVI_AB123456_1.0.0.2_su.zip");
    ASSERT_TRUE(server.Start());
    const std::string whole = FileBytes(downloads.LocalFile(path));
    // Larger than the 300000 asked for the first entry, so the range start of 1000 and the cut at
    // 5000 used below both fall well inside the package.
    ASSERT_GT(whole.size(), 300000u);

    // Gives curl's exit code and the HTTP status. The body goes to the file named by out, so
    // standard output carries only what --write-out prints. The "*" for --noproxy keeps a proxy
    // set in the environment from taking the loopback request.
    auto run = [&](const QStringList& args, const QString& out) {
        QProcess p;
        p.start(curl, QStringList{QStringLiteral("--silent"), QStringLiteral("--noproxy"),
                                  QStringLiteral("*"), QStringLiteral("--output"), out,
                                  QStringLiteral("--write-out"), QStringLiteral("%{http_code}")} +
                          args);
        p.waitForFinished(30000);
        return std::make_pair(p.exitCode(), QString::fromLatin1(p.readAllStandardOutput()));
    };
    const QString url = Q(server.Url(path));
    const QString part = work.filePath(QStringLiteral("part"));
    // An open-ended range. Offsets count from zero, so the first byte sent is whole[1000], which
    // is where substr(1000) starts.
    const auto [rc, status] = run({QStringLiteral("-r"), QStringLiteral("1000-"), url}, part);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(status, QStringLiteral("206"));
    // Equality inside EXPECT_TRUE keeps a mismatch from printing some 300000 binary bytes, as
    // EXPECT_EQ would.
    EXPECT_TRUE(FileBytes(S(part)) == whole.substr(1000)) << "wrong bytes of the range";
    const auto requests = downloads.Requests(path);
    // Must hold before index 0 is read; it also shows that curl needed a single request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].HeaderValue("Range"), "bytes=1000-");

    // The route's faults: cut after 5000 bytes once, then whole again.
    fakeweb::RouteFault cut;
    cut.cutAfter = 5000;
    // The last argument limits the fault to one request, so the second of the two downloads below
    // is served normally.
    downloads.SetFault(path, cut, 1);
    const QString all = work.filePath(QStringLiteral("all"));
    // curl reports an error because the transfer ended short of the announced length, yet the 5000
    // bytes that arrived remain in the file.
    EXPECT_NE(run({url}, all).first, 0);
    EXPECT_EQ(QFileInfo(all).size(), 5000);
    // Without -r curl writes the file anew instead of continuing the cut one, hence status 200 and
    // the whole package.
    const auto again = run({url}, all);
    EXPECT_EQ(again.first, 0);
    EXPECT_EQ(again.second, QStringLiteral("200"));
    EXPECT_TRUE(FileBytes(S(all)) == whole);
}

TEST(FakeWeb, AccountReplyFormsDecodeThroughTheCoreServices) {
    httpfixture::HttpServer server("127.0.0.6");
    fakeweb::AccountService account(server, kPage);
    fakeweb::AccountUser alice;
    alice.userId = "alice";
    alice.password = "pw 1";
    alice.firstName = "Alice";
    alice.lastName = "Smith";
    alice.age = "12";
    alice.tolmUserId = "T-77";
    alice.matchGameIds = "S1:AB123456,S2:00000120";
    alice.cmd = "OpenDialog";
    // Holds "=" and "&" inside the value on purpose: it must come back unchanged, which fails if a
    // reader splits at any "=" but the first.
    alice.url = "http://store.example/buy?item=1&x=a=b";
    account.AddUser(alice);
    fakeweb::AccountUser bob;
    bob.userId = "bob";
    bob.password = "b";
    // Without the login keys bob's successful reply has no USERID and PWD, as the "no login keys"
    // row expects. The logoff flag matters only for the user status request further down.
    bob.loginKeys = false;
    bob.logoff = true;
    account.AddUser(bob);
    ASSERT_TRUE(server.Start());
    const QString host = Q(server.HostPort());

    using fakeweb::AccountFault;
    using fakeweb::Wrap;
    // One login and the reply it should produce. The expectations are looked at only when usable
    // is true, so the rows for unusable replies leave them empty.
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        fakeweb::Fault fault;
        Wrap wrap;
        bool usable;
        std::vector<std::pair<const char*, const char*>> expect;  // "!" + key: key absent
    };
    const Case cases[] = {
        {"success",
         "alice",
         "pw 1",
         {},
         Wrap::None,
         true,
         {{"SUCCESS", "Y"},
          {"USERID", "alice"},
          {"PWD", "pw 1"},
          {"FIRSTNAME", "Alice"},
          {"LASTNAME", "Smith"},
          {"AGE", "12"},
          {"TOLMUSERID", "T-77"},
          {"MATCHGAMEID", "S1:AB123456,S2:00000120"},
          {"CMD", "OpenDialog"},
          {"URL", "http://store.example/buy?item=1&x=a=b"},
          {"!ERRORCODE", ""}}},
        {"unknown user", "carol", "x", {}, Wrap::None, true, {{"ERRORCODE", "250"}, {"!SUCCESS", ""}}},
        {"wrong password", "alice", "pw 2", {}, Wrap::None, true, {{"ERRORCODE", "251"}, {"!USERID", ""}}},
        {"other error code",
         "alice",
         "pw 1",
         {AccountFault::ErrorCode, "300"},
         Wrap::None,
         true,
         {{"ERRORCODE", "300"}, {"!SUCCESS", ""}}},
        {"lower-case success",
         "alice",
         "pw 1",
         {AccountFault::LowerCaseSuccess},
         Wrap::None,
         true,
         {{"SUCCESS", "y"}}},
        {"repeated keys, the later wins",
         "alice",
         "pw 1",
         {AccountFault::RepeatedKeys},
         Wrap::None,
         true,
         {{"SUCCESS", "Y"}, {"USERID", "alice"}, {"URL", "http://store.example/buy?item=1&x=a=b"}}},
        {"no login keys",
         "bob",
         "b",
         {},
         Wrap::None,
         true,
         {{"SUCCESS", "Y"}, {"!USERID", ""}, {"!PWD", ""}}},
        {"mgb wrapped", "alice", "pw 1", {}, Wrap::Digest, true, {{"SUCCESS", "Y"}, {"USERID", "alice"}}},
        {"mgb broken digest", "alice", "pw 1", {}, Wrap::BrokenDigest, false, {}},
        {"empty body", "alice", "pw 1", {AccountFault::EmptyBody}, Wrap::None, false, {}},
        {"error page", "alice", "pw 1", {AccountFault::HtmlPage}, Wrap::None, false, {}},
        {"late", "alice", "pw 1", {AccountFault::Late, "", 300ms}, Wrap::None, true, {{"SUCCESS", "Y"}}},
    };
    DownloadGame queue(*AppInfo::GetInstance(), 10000);
    // One queue and one spy serve all rows, so the spy is cleared for each row and a reply cannot
    // be counted for the wrong one.
    QSignalSpy replies(&queue, &DownloadGame::PostResponse);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault lasts for one request, whereas the wrap stays until it is set again; hence
        // both are set in each row, even to their plain values.
        account.SetFault(c.fault, 1);
        account.SetWrap(c.wrap);
        // Lets the row demand exactly one recorded request and read it at index 0.
        account.ClearRequests();
        replies.clear();
        // The "#" is sent as part of the check id, and the reply has to return it too: the
        // comparison below uses the whole string.
        const QString checkId = MakeCheckId() + QLatin1Char('#');
        const QString text =
            LoginRequest(QString::fromLatin1(c.user), QString::fromLatin1(c.password), checkId);
        QElapsedTimer clock;
        // Started before the request is posted, so the time measured spans the full round trip.
        // The late row sets only a lower bound, which a slow machine cannot break.
        clock.start();
        queue.PostData(host, Q(kPage) + QStringLiteral("?data=") + ScrambleText(tavi::kScrambleKey, text),
                       true);
        ASSERT_TRUE(WaitUntil([&] { return replies.count() > 0; }));
        const QString body = replies.takeFirst().at(0).toString();

        const auto requests = account.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(requests[0].frameErrors.empty()) << requests[0].frameErrors.front();
        EXPECT_EQ(requests[0].command, "VUSR");
        EXPECT_EQ(requests[0].Value("PWD"), c.password);
        EXPECT_FALSE(requests[0].hasLang);

        // The broken digest is also read with the check on; that row expects the check to make the
        // reply unusable.
        const Decoded d = DecodeReply(body, c.wrap != Wrap::None);
        EXPECT_EQ(d.usable, c.usable) << S(body);
        if (c.fault.kind == AccountFault::Late) {
            EXPECT_GE(clock.elapsed(), 300);
        }
        // An empty body and an error page both decode as unusable; this tells the page apart.
        if (c.fault.kind == AccountFault::HtmlPage) {
            EXPECT_TRUE(body.trimmed().toUpper().startsWith(QLatin1String("<HTML>")));
        }
        if (!c.usable) continue;
        EXPECT_EQ(d.keys.value(QStringLiteral("CHECKID")), checkId);
        for (const auto& [key, value] : c.expect) {
            // The marker is skipped with key + 1, so "!PWD" asserts that PWD is absent. A plain
            // lookup could not show this, since value() returns an empty string for a missing key
            // as well.
            if (key[0] == '!') {
                EXPECT_FALSE(d.keys.contains(QString::fromLatin1(key + 1))) << key;
            } else {
                EXPECT_EQ(S(d.keys.value(QString::fromLatin1(key))), value) << key;
            }
        }
    }
    // The requests below are decoded without the digest check, so the wrap must be off whichever
    // row of the table came last.
    account.SetWrap(Wrap::None);

    // A check id that no request carried.
    account.SetFault({AccountFault::ForeignCheckId}, 1);
    replies.clear();
    // No "#" this time, so the id is the bare eight characters that the size check below expects
    // of the foreign one.
    const QString checkId = MakeCheckId();
    queue.PostData(host,
                   Q(kPage) + QStringLiteral("?data=") +
                       ScrambleText(tavi::kScrambleKey,
                                    LoginRequest(QStringLiteral("alice"), QStringLiteral("pw 1"), checkId)),
                   true);
    ASSERT_TRUE(WaitUntil([&] { return replies.count() > 0; }));
    const Decoded foreign = DecodeReply(replies.takeFirst().at(0).toString(), false);
    // The reply itself is well formed; only the id in it is wrong. A client has to compare ids to
    // notice.
    ASSERT_TRUE(foreign.usable);
    const QString other = foreign.keys.value(QStringLiteral("CHECKID"));
    EXPECT_NE(other, checkId);
    EXPECT_EQ(other.size(), 8);

    // The user status, with its lang parameter: the reply asks to log off.
    replies.clear();
    const QString status = QStringLiteral(
                               "Cmd=UserStatus\r\nUserid=bob\r\nStatus=AB123456\r\nPlayTime=3\r\nMAC="
                               "00-11-22-33-44-55\r\nCheckID=") +
                           MakeCheckId();
    // The lang parameter stands outside the scrambled text, as a separate parameter of the
    // address.
    queue.PostData(host,
                   Q(kPage) + QStringLiteral("?data=") + ScrambleText(tavi::kScrambleKey, status) +
                       QStringLiteral("&lang=enu"),
                   true);
    ASSERT_TRUE(WaitUntil([&] { return replies.count() > 0; }));
    const Decoded logoff = DecodeReply(replies.takeFirst().at(0).toString(), false);
    EXPECT_EQ(logoff.keys.value(QStringLiteral("LOGOFF")), QStringLiteral("Y"));
    // The list has grown since it was last cleared in the loop, so the user status request is the
    // last entry, not the first.
    EXPECT_TRUE(account.Requests().back().frameErrors.empty());
    EXPECT_EQ(account.Requests().back().lang, "enu");

    // No answer at all: the worker's time-out of an exclusive request.
    DownloadGame quick(*AppInfo::GetInstance(), 1000);
    QSignalSpy errors(&quick, &DownloadGame::PostError);
    account.SetFault({AccountFault::NoAnswer}, 1);
    quick.PostData(host,
                   Q(kPage) + QStringLiteral("?data=") +
                       ScrambleText(tavi::kScrambleKey, LoginRequest(QStringLiteral("alice"),
                                                                     QStringLiteral("pw 1"), MakeCheckId())),
                   true);
    ASSERT_TRUE(WaitUntil([&] { return errors.count() > 0; }, 15000));
    EXPECT_EQ(errors.takeFirst().at(0).toInt(), -1);
}

TEST(FakeWeb, RequestFrameChecks) {
    // Eight upper-case hexadecimal digits; the rows below vary this form to show what is refused.
    const std::string id = "0A1B2C3D";
    struct Case {
        const char* name;
        std::string text;
        // Whether a lang parameter comes with the request. It decides the result for a user
        // status, which needs one, while a login passes with or without it.
        bool hasLang;
        bool right;
    };
    // The wrong rows each break one rule of a frame that is otherwise right, so a failure points
    // at that rule. The first row also shows what must be let through: a second "=" in the
    // password and a "#" after the check id.
    const Case cases[] = {
        {"login", "Cmd=VUSR\r\nUserid=a\r\nPWD=p=q\r\nCheckID=" + id + "#", false, true},
        {"login with lang", "Cmd=VUSR\r\nUserid=a\r\nPWD=p\r\nCheckID=" + id, true, true},
        {"user status", "Cmd=UserStatus\r\nUserid=a\r\nStatus=x\r\nPlayTime=0\r\nMAC=m\r\nCheckID=" + id,
         true, true},
        {"user status without lang",
         "Cmd=UserStatus\r\nUserid=a\r\nStatus=x\r\nPlayTime=0\r\nMAC=m\r\nCheckID=" + id, false, false},
        {"other command", "Cmd=GetGames\r\nUID=a\r\nCheckID=" + id, true, true},
        {"LF only", "Cmd=VUSR\nUserid=a\nPWD=p\nCheckID=" + id, false, false},
        {"CR LF at the end", "Cmd=VUSR\r\nUserid=a\r\nPWD=p\r\nCheckID=" + id + "\r\n", false, false},
        {"cmd in lower case", "cmd=VUSR\r\nUserid=a\r\nPWD=p\r\nCheckID=" + id, false, false},
        {"key case", "Cmd=VUSR\r\nUserID=a\r\nPWD=p\r\nCheckID=" + id, false, false},
        {"Cmd not first", "Userid=a\r\nCmd=VUSR\r\nPWD=p\r\nCheckID=" + id, false, false},
        {"check id in lower case", "Cmd=VUSR\r\nUserid=a\r\nPWD=p\r\nCheckID=0a1b2c3d", false, false},
        {"check id of 7 digits", "Cmd=VUSR\r\nUserid=a\r\nPWD=p\r\nCheckID=0A1B2C3", false, false},
        {"no check id", "Cmd=GetGames\r\nUID=a", true, false},
        {"a line without key", "Cmd=GetGames\r\nnothing\r\nCheckID=" + id, true, false},
    };
    for (const Case& c : cases) {
        // Called on the class with plain text, so no server or scrambling takes part.
        const auto errors = fakeweb::AccountService::CheckFrame(c.text, c.hasLang, c.hasLang ? "enu" : "");
        // Here the list may be empty when the expectation fails, namely when a wrong frame was
        // accepted, so the message must test for that before calling front().
        EXPECT_EQ(errors.empty(), c.right) << c.name << (errors.empty() ? "" : ": " + errors.front());
    }

    // A request with a wrong frame is answered 400 and recorded with why.
    httpfixture::HttpServer server("127.0.0.6");
    fakeweb::AccountService account(server, kPage);
    ASSERT_TRUE(server.Start());
    // Scrambled correctly but with bare LF line ends: the text can be read, and the refusal comes
    // from the frame check.
    const std::string data =
        ScrambleText(tavi::kScrambleKey, QStringLiteral("Cmd=VUSR\nUserid=a\nPWD=p\nCheckID=") + Q(id))
            .toStdString();
    const std::string answer = RawGet("127.0.0.6", server.Port(), kPage + "?data=" + data);
    // rfind with position 0 can match only at the start, so this is a prefix test on the status
    // line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u);
    // This one fails earlier than the request before it: "xyz" does not unscramble, so there is no
    // frame to check.
    const std::string garbled = RawGet("127.0.0.6", server.Port(), kPage + "?data=xyz&lang=enu");
    EXPECT_EQ(garbled.rfind("HTTP/1.1 400", 0), 0u);
    const auto requests = account.Requests();
    // Refused requests are recorded too, in the order they came.
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_FALSE(requests[0].frameErrors.empty());
    EXPECT_NE(requests[0].frameErrors.front().find("CR LF"), std::string::npos)
        << requests[0].frameErrors.front();
    EXPECT_EQ(requests[1].frameErrors.front(), "no scrambled data parameter");
}

TEST(FakeWeb, HomeListAndPicturePackageThroughTheCoreServices) {
    // Declared first and so destroyed last: the server and its files under this root are gone
    // before the folder is.
    CatalogueFolder folder;
    httpfixture::HttpServer server("127.0.0.7");
    fakeweb::DownloadServer downloads(server, S(folder.Root()) + "/served");
    fakeweb::CatalogueText home;
    home.config = {{"UpdateTime", "2011/05/01"}};
    // The line break inside the name must survive being written to the list, served and parsed
    // again.
    home.games = {fakeweb::MakeGame("AB123456", "Tennis\nCup"), fakeweb::MakeGame("00000120", "Kart"),
                  fakeweb::MakeGame("00000005", "Golf")};
    const std::string homePath = downloads.SetHomeList("enu", home);
    EXPECT_EQ(homePath, "/TAVI/Home_enu.txt");
    fakeweb::PicturePackage pictures;
    pictures.extraFiles = {{"Game.htm", "<html></html>"}};
    EXPECT_EQ(downloads.AddPicturePackage("AB123456", pictures), "/TAVI/AB123456.zip");
    // Meets the first request for the list only; the second job for the same file then gets the
    // real content.
    fakeweb::RouteFault unavailable;
    unavailable.status = 503;
    downloads.SetFault(homePath, unavailable, 1);
    ASSERT_TRUE(server.Start());
    const QString host = Q(server.HostPort());

    GameItemSet set{*AppInfo::GetInstance()};
    // Set before the list's paths are asked for, as the list is published under the name for
    // "enu".
    set.m_sLanguage = QStringLiteral("enu");
    const QString local = set.GetHomeListLocalPath();
    // Only the id is filled in. It is enough to derive the package's paths before the list has
    // been downloaded.
    GameItem probe;
    probe.GameID = QStringLiteral("AB123456");

    DownloadGame queue(*AppInfo::GetInstance(), 60000);
    QList<DownloadFormat> jobs;
    QObject::connect(&queue, &DownloadGame::FileDownload,
                     [&](const DownloadFormat& job) { jobs.append(job); });
    queue.AddFile(host, set.GetHomeListServerPath(), local, QString(), 1, -1);  // 503 first
    queue.AddFile(host, set.GetHomeListServerPath(), local, QString(), 1, -1);
    queue.AddFile(host, probe.GetPicturePackageServerPath(AppInfo::GetInstance()->m_ServerFolder),
                  probe.GetPicturePackagePath(AppInfo::GetInstance()->m_DownloadPath), probe.GameID, 2, -1);
    queue.Start();
    // Waits for a report on each of the three jobs, failed or not. Indexing jobs below depends on
    // this count and on the reports coming in the order the jobs were added.
    ASSERT_TRUE(WaitUntil([&] { return jobs.size() == 3; }, 30000));
    EXPECT_FALSE(jobs[0].IsOK);
    EXPECT_TRUE(jobs[1].IsOK);
    EXPECT_TRUE(jobs[2].IsOK);
    EXPECT_EQ(jobs[2].m_Text, QStringLiteral("AB123456"));
    // Two jobs, two requests: the 503 was reported as a failure and not quietly retried, and it
    // did not stop the jobs behind it.
    EXPECT_EQ(downloads.Requests(homePath).size(), 2u);

    // Reads the file that the second job stored at the path shared with the failed one.
    ASSERT_TRUE(set.Open(local));
    ASSERT_EQ(set.GameItems.size(), 3u);
    EXPECT_EQ(set.GameItems[0].GameName, QStringLiteral("Tennis\nCup"));
    EXPECT_EQ(set.GameItems[2].GameID, QStringLiteral("00000005"));
    EXPECT_EQ(set.m_UpdateTime, QStringLiteral("2011/05/01"));

    // A reference into the set's own list, so the set must not be reopened or its list changed
    // while this is in use.
    GameItem& tennis = set.GameItems[0];
    // False before unpacking, which proves that the later true result comes from the package and
    // not from files already in the folder.
    EXPECT_FALSE(tennis.HasPictures(AppInfo::GetInstance()->m_GamesPath));
    ZipHelper::UnzipAll(tennis.GetPicturePackagePath(AppInfo::GetInstance()->m_DownloadPath),
                        tennis.GetGameFolder(AppInfo::GetInstance()->m_GamesPath));
    EXPECT_TRUE(tennis.HasPictures(AppInfo::GetInstance()->m_GamesPath));
    for (int n = 1; n <= 5; ++n) {
        const QByteArray png = ReadBytes(tennis.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, n));
        // Compares the eight-byte PNG signature. The hex escape ends by itself before "P", which
        // is not a hexadecimal digit.
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << n;
    }
    // The extra file has to be unpacked beside the pictures, directly in the game's folder.
    EXPECT_TRUE(QFileInfo::exists(tennis.GetGameFolder(AppInfo::GetInstance()->m_GamesPath) +
                                  QStringLiteral("/Game.htm")));
}

// Shared by the account tests: event-loop waits, modal runs driven from a
// timer, script results of web pages, the recording shell backend and the
// captured debug log the test main installs, and the account site on
// loopback (AccountSite) with the configuration pointed at it.
#pragma once

#include "fakeweb/account_pages.h"
#include "fakeweb/account_service.h"
#include "httpserver.h"
#include "qt_testhome.h"
#include "qt_testkit.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWebEnginePage;

namespace accounttest {

inline std::string S(const QString& s) { return s.toStdString(); }
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// How the account tests' waits run the event loop.
inline constexpr qttest::LoopPace kPace{.eventMs = 20, .napMs = 2};

// Runs the event loop until pred holds or timeoutMs passed; pred's result.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 15000) {
    return qttest::WaitUntil(pred, timeoutMs, kPace);
}

inline void Spin(int ms) { qttest::Spin(ms, kPace); }

using qttest::When;
using qttest::WhenVisible;

// Rejects dialog when it is still open after timeoutMs, so that a test that
// goes wrong fails instead of hanging in a modal run.
void Watchdog(QDialog* dialog, int timeoutMs = 30000);

// The result of a script in page, waiting for it; invalid on time-out.
QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs = 10000);

// The recording backend the test main put behind ShellOpen::GetInstance().
RecordingShellBackend& Recorder();

// The configuration object and the shell-open layer the test main made,
// handed to the pages and dialogs under test.
inline AppInfo& Info() { return *AppInfo::GetInstance(); }
inline ShellOpen& Shell() { return *ShellOpen::GetInstance(); }

// Every debug, warning and info line written since the last ClearLog().
QStringList LogLines();
void ClearLog();

// Every box that shows while it lives, as a person sees it: the top-level
// dialogs other than own, each answered at once by closing it (a confirm
// as Cancel, a prompt as cancelled), so that a page that opens boxes does
// not keep a test waiting in one.
class BoxWatch {
public:
    explicit BoxWatch(QWidget* own = nullptr);

    struct Box {
        QString title;
        QString text;  // a message box's text, an input box's label
    };
    const std::vector<Box>& Boxes() const { return m_Boxes; }
    QStringList Texts() const;

private:
    void Look();

    QPointer<QWidget> m_Own;
    QTimer m_Poll;
    std::vector<Box> m_Boxes;
};

// Page paths of the account site on loopback.
inline constexpr char kAccountPage[] = "/Account/Verify.aspx";
inline constexpr char kRegisterPage[] = "/member/Register.aspx";
inline constexpr char kForgotPage[] = "/member/ForgotPassword.aspx";
inline constexpr char kHomePage[] = "/member/Home.aspx";
inline constexpr char kTolmSendPage[] = "/TAVI_Tolm/TolmAuthSend.aspx";
inline constexpr char kTolmReceivePage[] = "/TAVI_Tolm/TolmAuthReceive.aspx";
inline constexpr char kLumoLoginPath[] = "/Authentication/ISVlogin.jsp";
inline constexpr char kLumoReturnPath[] = "/tavi_velk/tavivelkreturn.aspx";
inline constexpr char kStoreFolder[] = "/onlinestore/";
inline constexpr char kReturnPage[] = "/onlinestore/return.aspx";

// The account site on two loopback servers: the account host (account
// service, registration, forgot-password, home, Lumo and store pages, the
// store's return page) and the interface host (the same account service
// for "mgb", the Tolm pages). Start() points AppInfo at them with the
// language "enu", the partner code "0" and nobody logged in.
class AccountSite {
public:
    AccountSite();
    ~AccountSite();

    bool Start();

    // "127.0.0.1:port" of each host, and "http://" + that + path.
    std::string Host() const { return account.HostPort(); }
    std::string InterfaceHost() const { return iface.HostPort(); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }
    std::string InterfaceUrl(const std::string& path) const { return "http://" + InterfaceHost() + path; }

    httpfixture::HttpServer account;
    httpfixture::HttpServer iface;
    std::unique_ptr<fakeweb::AccountService> service;
    std::unique_ptr<fakeweb::AccountService> ifaceService;
    std::unique_ptr<fakeweb::AccountPages> pages;
    std::unique_ptr<fakeweb::AccountPages> ifacePages;
};

// A site on loopback that is none of the service's hosts: the pages of any
// other site a web view may reach. On 127.0.0.2 by default; on 127.0.0.1 it
// has the service's host name on a port of its own, another host all the
// same.
class ForeignSite {
public:
    explicit ForeignSite(const std::string& address = "127.0.0.2");
    ~ForeignSite();

    bool Start() { return server.Start(); }
    std::string Host() const { return server.HostPort(); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }

    // Pages that send a web view to address: "/hop" redirects there,
    // "/evil.aspx" goes there by its script once loaded, and "/frame.aspx",
    // a frame of another page, moves the whole view there while it loads.
    void SendTo(const std::string& address);

    httpfixture::HttpServer server;
    fakeweb::AccountPages pages;
};

// A page that moves the view on to address (absolute, or relative to the
// page) by its script once loaded, and reports nothing.
fakeweb::PageScenario MovesOn(const std::string& address);
// The web channel's client script, for pages that call the bridge's
// transport directly (fakeweb::AccountPages::SetChannelScript); empty when
// unreadable.
std::string ChannelScript();

// Markup of a page that moves the view to url while it loads.
std::string MoveWhileLoading(const std::string& url);
// Markup of a page that holds url in a frame.
std::string FrameOf(const std::string& url);

}  // namespace accounttest

// The account tests' run: offscreen with HOME and the XDG folders in a
// private temp folder, the web engine's shared GL contexts, the
// configuration object built, the shell-open layer on a recording backend
// (nothing opens on the desktop) and the debug log captured, so tests can
// check what it holds.
#include "accounttest.h"
#include "qt_webscript.h"

#include <tavi/core/appinfo.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include "qt_recordshell.h"
#include "qt_testkit.h"
#include "test_main.h"

#include <memory>

namespace {

// Null until setUp has run. Recorder() dereferences it unchecked, so nothing may call that from
// static initialization.
RecordingShellBackend* g_recorder = nullptr;
std::unique_ptr<qttest::LogCapture> g_log;

// The initializer registers the suite during static initialization, before main. Nothing reads the
// constant, hence maybe_unused.
[[maybe_unused]] const bool kSuite = testmain::Register({
    .app = testmain::App::Widgets,
    .setUp =
        [] {
            // The log first: it holds what the configuration object writes.
            g_log = std::make_unique<qttest::LogCapture>(qttest::LogCapture::Echo::WhenVerbose);
            AppInfo::GetInstance();
            g_recorder = qttest::RecordShellOpen();
            return true;
        },
    .tearDown =
        [] {
            // Teardown runs against setup: the log stops last, so it still captures what the two
            // releases write.
            ShellOpen::ReleaseInstance();
            AppInfo::ReleaseInstance();
            g_log->Stop();
        },
});

}  // namespace

namespace accounttest {

RecordingShellBackend& Recorder() { return *g_recorder; }

QStringList LogLines() { return g_log->Lines(); }

void ClearLog() { g_log->Clear(); }

void Watchdog(QDialog* dialog, int timeoutMs) {
    // The QPointer turns null when the dialog is destroyed, so a timer that fires after that does
    // nothing.
    QPointer<QDialog> guard(dialog);
    QTimer::singleShot(timeoutMs, [guard] {
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "dialog still open after the watchdog's time";
            // Rejecting ends a modal exec(), so the test fails and goes on instead of hanging.
            guard->reject();
        }
    });
}

BoxWatch::BoxWatch(QWidget* own) : m_Own(own) {
    // A timer also fires inside the nested event loop of a modal exec(), which is how a box can be
    // answered while the code that opened it is still blocked.
    QObject::connect(&m_Poll, &QTimer::timeout, [this] { Look(); });
    m_Poll.start(10);
}

void BoxWatch::Look() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(w);
        // Skips the test's own dialog. With a null own, every visible top-level dialog is taken.
        if (!box || box == m_Own || !box->isVisible()) continue;
        Box seen{box->windowTitle(), QString()};
        if (auto* message = qobject_cast<QMessageBox*>(box))
            seen.text = message->text();
        else if (auto* input = qobject_cast<QInputDialog*>(box))
            seen.text = input->labelText();
        // Recorded before reject(), which hides the box, so the next poll 10 ms later does not
        // count it again. A dialog of another kind is kept with its title and an empty text.
        m_Boxes.push_back(seen);
        box->reject();
    }
}

QStringList BoxWatch::Texts() const {
    QStringList texts;
    for (const Box& b : m_Boxes) texts << b.text;
    return texts;
}

QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs) {
    return qttest::RunScript(page, script, timeoutMs, kPace);
}

AccountSite::AccountSite() : account("127.0.0.1"), iface("127.0.0.1") {
    service = std::make_unique<fakeweb::AccountService>(account, kAccountPage);
    ifaceService = std::make_unique<fakeweb::AccountService>(iface, kAccountPage);
    pages = std::make_unique<fakeweb::AccountPages>(account);
    ifacePages = std::make_unique<fakeweb::AccountPages>(iface);
    for (const char* path : {kRegisterPage, kForgotPage, kHomePage, kLumoLoginPath, kLumoReturnPath})
        pages->SetPage(path);
    pages->SetPagesUnder(kStoreFolder);
    // These two pages are set on the interface server only; the account server gets the others.
    for (const char* path : {kTolmSendPage, kTolmReceivePage}) ifacePages->SetPage(path);
}

AccountSite::~AccountSite() {
    // The body of a destructor runs before members are destroyed, so both servers stop while the
    // services and pages that answer for them still exist.
    account.Stop();
    iface.Stop();
}

bool AccountSite::Start() {
    // If either server fails to start, AppInfo is left untouched.
    if (!account.Start() || !iface.Start()) return false;
    AppInfo* info = AppInfo::GetInstance();
    info->m_ServerHost = Q(Host());
    info->m_InterfaceHost = Q(InterfaceHost());
    info->m_Language = QStringLiteral("enu");
    info->m_OEMCode = QStringLiteral("0");
    info->m_AccountPage = QString::fromLatin1(kAccountPage);
    info->m_RegisterPage = QString::fromLatin1(kRegisterPage);
    info->m_ForgotPasswordPage = QString::fromLatin1(kForgotPage);
    info->m_AccountHomePage = QString::fromLatin1(kHomePage);
    info->m_TolmSendPage = QString::fromLatin1(kTolmSendPage);
    info->m_TolmReceivePage = QString::fromLatin1(kTolmReceivePage);
    // Unlike the page settings above, which are bare paths, this one is host, path and query
    // joined, with no scheme in front.
    info->m_LumoLoginUrl =
        Q(Host()) + QString::fromLatin1(kLumoLoginPath) + QStringLiteral("?isvAccount=tavi-isv");
    info->m_LumoReturnUrl = Q(Host()) + QString::fromLatin1(kLumoReturnPath);
    info->m_KeyMap.insert(QStringLiteral("StoreReturnHost"), Q(Host()));
    // AppInfo is one object for the whole run, so a login left by an earlier test has to be wiped
    // here.
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
    info->m_AutoLogin = false;
    info->m_VelkUserID.clear();
    info->m_TolmUserID.clear();
    info->m_TolmReply.clear();
    info->m_TolmCheckID.clear();
    return true;
}

ForeignSite::ForeignSite(const std::string& address) : server(address), pages(server) {}

ForeignSite::~ForeignSite() { server.Stop(); }

void ForeignSite::SendTo(const std::string& address) {
    // The handler runs after SendTo has returned, so it holds its own copy of the address.
    server.Route("/hop",
                 [address](const httpfixture::Request&) { return httpfixture::Response::Redirect(address); });
    pages.SetPage("/evil.aspx", MovesOn(address));
    fakeweb::PageScenario framed;
    framed.report = false;
    // top moves the whole view, not just the frame this page is shown in. The address sits in
    // single quotes unescaped, so it must not contain one.
    framed.html = "<script>top.location.href = '" + address + "';</script>";
    pages.SetPage("/frame.aspx", framed);
}

fakeweb::PageScenario MovesOn(const std::string& address) {
    fakeweb::PageScenario sc;
    sc.report = false;
    sc.navigate = address;
    return sc;
}

std::string ChannelScript() {
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // Gives an empty string when the resource cannot be opened.
    return script.open(QIODevice::ReadOnly) ? script.readAll().toStdString() : std::string();
}

std::string MoveWhileLoading(const std::string& url) {
    // An inline script runs as the parser reaches it, so the move starts before the page has
    // finished loading.
    return "<script>location.href = '" + url + "';</script>";
}

std::string FrameOf(const std::string& url) { return "<iframe src=\"" + url + "\"></iframe>"; }

}  // namespace accounttest

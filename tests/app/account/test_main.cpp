// Runs the account tests offscreen with HOME and the XDG folders in a
// private temp folder, the web engine's shared GL contexts, the
// configuration object built, the shell-open layer on a recording backend
// (nothing opens on the desktop) and the debug log captured, so tests can
// check what it holds.
#include "accounttest.h"

#include <tavi/core/appinfo.h>

#include <QApplication>
#include <QDialog>
#include <QMutex>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Non-owning: the shell-open layer takes the backend itself, and main sets this pointer before the
// first test runs. Recorder() dereferences it unchecked.
RecordingShellBackend* g_recorder = nullptr;
// Guards g_log, since Qt calls a message handler on whichever thread logs.
QMutex g_logLock;
QStringList g_log;

// Replaces Qt's own output, so messages stay off the console unless TAVI_TEST_VERBOSE is set, to
// any value.
void Capture(QtMsgType, const QMessageLogContext&, const QString& msg) {
    QMutexLocker lock(&g_logLock);
    g_log.append(msg);
    if (std::getenv("TAVI_TEST_VERBOSE")) std::fprintf(stderr, "%s\n", qPrintable(msg));
}

}  // namespace

namespace accounttest {

RecordingShellBackend& Recorder() { return *g_recorder; }

// Returns a copy made under the lock, so a test can filter it while other threads go on logging.
QStringList LogLines() {
    QMutexLocker lock(&g_logLock);
    return g_log;
}

void ClearLog() {
    QMutexLocker lock(&g_logLock);
    g_log.clear();
}

// The timer isn't tied to the dialog and may fire after its deletion; the QPointer is null by then
// and nothing happens.
void Watchdog(QDialog* dialog, int timeoutMs) {
    QPointer<QDialog> guard(dialog);
    QTimer::singleShot(timeoutMs, [guard] {
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "dialog still open after the watchdog's time";
            guard->reject();
        }
    });
}

// The result arrives by callback. On a timeout the return value is an invalid QVariant, which
// reads as an empty string, 0 or false.
QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs) {
    // Shared with the callback, which may still run after a timeout has ended this function;
    // references to locals would dangle.
    auto done = std::make_shared<bool>(false);
    auto value = std::make_shared<QVariant>();
    page->runJavaScript(script, [done, value](const QVariant& v) {
        *value = v;
        *done = true;
    });
    WaitUntil([&] { return *done; }, timeoutMs);
    return *value;
}

AccountSite::AccountSite() : account("127.0.0.1"), iface("127.0.0.1") {
    service = std::make_unique<fakeweb::AccountService>(account, kAccountPage);
    ifaceService = std::make_unique<fakeweb::AccountService>(iface, kAccountPage);
    pages = std::make_unique<fakeweb::AccountPages>(account);
    ifacePages = std::make_unique<fakeweb::AccountPages>(iface);
    for (const char* path : {kRegisterPage, kForgotPage, kHomePage, kLumoLoginPath, kLumoReturnPath})
        pages->SetPage(path);
    pages->SetPagesUnder(kStoreFolder);
    for (const char* path : {kTolmSendPage, kTolmReceivePage}) ifacePages->SetPage(path);
}

// A destructor's body runs before its members are destroyed, so both servers stop while the pages
// and services still exist.
AccountSite::~AccountSite() {
    account.Stop();
    iface.Stop();
}

bool AccountSite::Start() {
    // On failure AppInfo is left untouched.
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
    info->m_LumoLoginUrl =
        Q(Host()) + QString::fromLatin1(kLumoLoginPath) + QStringLiteral("?isvAccount=tavi-isv");
    info->m_LumoReturnUrl = Q(Host()) + QString::fromLatin1(kLumoReturnPath);
    info->m_KeyMap.insert(QStringLiteral("StoreReturnHost"), Q(Host()));
    // AppInfo outlives each test, so user data left by an earlier one is cleared here.
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
    info->m_AutoLogin = false;
    info->m_VelkUserID.clear();
    info->m_TolmUserID.clear();
    info->m_TolmReply.clear();
    info->m_TolmCheckID.clear();
    return true;
}

}  // namespace accounttest

int main(int argc, char** argv) {
    // Exit code 2 tells a failed setup from failed tests, for which RUN_ALL_TESTS returns 1.
    if (!testhome::Setup()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // With a proxy set, requests to the loopback servers could be sent to it instead.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    // Qt requires this attribute before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    qInstallMessageHandler(&Capture);
    AppInfo::GetInstance();

    auto recorder = std::make_unique<RecordingShellBackend>();
    // Taken before the move below, which leaves recorder empty.
    g_recorder = recorder.get();
    ShellOpen::GetInstance()->SetBackend(std::move(recorder));

    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    // g_log and its mutex are destroyed after main returns; a message logged later must not reach
    // Capture.
    qInstallMessageHandler(nullptr);
    return rc;
}

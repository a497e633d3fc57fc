// The login dialog and the web-store window against the account site on
// loopback, offscreen:
//   - login: from the press of the Login button to the accepted dialog, a
//     fresh dialog per run (p50, p99, max);
//   - store: from the window's creation and loadURL to the first frame of
//     its store page (the page loaded and one animation frame drawn).
// Usage: bench_account [login runs (50)] [store runs (10)]. Run it with
// QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox" as root.
#include "percentile.h"
#include "fakeweb/account_pages.h"
#include "fakeweb/account_service.h"
#include "httpserver.h"
#include "qt_testkit.h"

#include <tavi/account/tavilogin.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/ui/taviwebview.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Short event rounds and no nap: a nap would add to every figure.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
    return qttest::WaitUntil(pred, timeoutMs, {.eventMs = 5, .napMs = 0});
}

using benchsupport::Percentile;

void Print(const char* what, const std::vector<double>& ms) {
    std::printf("%-34s runs %3zu  p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms\n", what, ms.size(),
                Percentile(ms, 0.5), Percentile(ms, 0.99),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

// Only warnings and worse: the dialogs' debug lines would drown the figures.
void Quiet(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) std::fprintf(stderr, "%s\n", qPrintable(msg));
}

}  // namespace

int main(int argc, char** argv) {
    const int loginRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int storeRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    QApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);
    ShellOpen& shell = *ShellOpen::GetInstance();
    shell.SetBackend(std::make_unique<RecordingShellBackend>());

    httpfixture::HttpServer server;
    fakeweb::AccountService service(server, "/Account/Verify.aspx");
    fakeweb::AccountPages pages(server);
    fakeweb::PageScenario quiet;
    quiet.report = false;
    pages.SetPagesUnder("/onlinestore/", quiet);
    fakeweb::AccountUser user;
    user.userId = "bench";
    user.password = "bench-pw";
    service.AddUser(user);
    if (!server.Start()) return 2;

    AppInfo* info = AppInfo::GetInstance();
    info->m_ServerHost = QString::fromStdString(server.HostPort());
    info->m_InterfaceHost = info->m_ServerHost;
    info->m_Language = QStringLiteral("enu");
    info->m_OEMCode = QStringLiteral("0");
    info->m_AccountPage = QStringLiteral("/Account/Verify.aspx");
    info->m_KeyMap.insert(QStringLiteral("StoreReturnHost"), info->m_ServerHost);

    std::vector<double> login;
    for (int i = 0; i < loginRuns; ++i) {
        TAVILogin d(*info, shell);
        d.show();
        if (!WaitUntil([&] { return d.isVisible(); })) return 3;
        d.UserNameEdit()->setText(QStringLiteral("bench"));
        d.PasswordEdit()->setText(QStringLiteral("bench-pw"));
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(d.LoginButton(), Qt::LeftButton);
        if (!WaitUntil([&] { return d.result() == QDialog::Accepted && d.GetResult() == 1; })) {
            std::fprintf(stderr, "login run %d: no accepted dialog\n", i);
            return 3;
        }
        login.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    Print("login press to accepted dialog", login);

    std::vector<double> store;
    for (int i = 0; i < storeRuns; ++i) {
        QElapsedTimer t;
        t.start();
        QPointer<TAVIPurchaseDlg> w = new TAVIPurchaseDlg(*info, shell, nullptr);
        bool loaded = false;
        QObject::connect(w->StoreView(), &QWebEngineView::loadFinished, w, [&](bool ok) { loaded = ok; });
        w->loadURL(QString::fromStdString(server.Url("/onlinestore/TAVIPurchase.aspx")),
                   QStringLiteral("bench"), QString(), QStringLiteral("ChinaBank=true"));
        w->MoveToCenter();
        w->show();
        bool framed = false;
        if (!WaitUntil([&] { return loaded; })) return 4;
        w->StoreView()->page()->runJavaScript(
            QStringLiteral("new Promise(function(r){requestAnimationFrame(function(){r(1)})})"),
            [&](const QVariant&) { framed = true; });
        if (!WaitUntil([&] { return framed; })) return 4;
        store.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        delete w.data();
        WaitUntil([] { return false; }, 50);
    }
    Print("store window to first frame", store);
    std::printf("%-34s %8.1f ms (the engine's first page of the run)\n", "store window, first run",
                store.front());

    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return 0;
}

// The shell tests' run: offscreen with HOME and the XDG folders in a private
// temp folder, the configuration object and options loaded, and the
// shell-open layer on a recording backend, so no test opens anything on the
// desktop. They start Tavi and the main window's services, which search for
// phones: they refuse to run outside a namespace that holds only loopback
// (shell_netns.sh).
#include "qt_cataloguesuite.h"
#include "qt_phonesuite.h"
#include "qt_recordshell.h"
#include "qt_webscript.h"
#include "shelltest.h"

#include <QWebEnginePage>

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithProgramSettings(qttest::WithPhoneSettings(
    qttest::WithCatalogueSettings({.app = testmain::App::Widgets, .onlyLoopback = "shell_tests"}))));
}  // namespace

namespace shelltest {

RecordingShellBackend& Recorder() { return qttest::ShellRecorder(); }

QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs) {
    return qttest::RunScript(page, script, timeoutMs, kPace);
}

bool WaitForPage(QWebEnginePage* page, const QUrl& url, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The document's own address: the view's changes before the new
        // document replaces the old one.
        const QVariantList state =
            RunScript(page, QStringLiteral("[document.readyState, document.URL]"), 2000).toList();
        if (state.size() == 2 && state[0].toString() == QLatin1String("complete") &&
            (url.isEmpty() || QUrl(state[1].toString()) == url)) {
            // One animation frame: the page has been painted.
            RunScript(page,
                      QStringLiteral("new Promise(function(r){requestAnimationFrame(function(){r(1)})})"),
                      2000);
            return true;
        }
        Spin(50);
    }
    return false;
}

}  // namespace shelltest

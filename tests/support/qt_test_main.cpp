// The main of the Qt test programs (test_main.h): HOME and the XDG folders
// in a private temp folder and no proxy from the environment, the suite's
// application object, its set-up kept as the program's base between cases.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

#include "qt_testkit.h"
#include "test_main.h"

namespace {

std::unique_ptr<QCoreApplication> MakeApp(testmain::App kind, int& argc, char** argv) {
    switch (kind) {
    case testmain::App::Widgets:
        return std::make_unique<QApplication>(argc, argv);
    case testmain::App::Gui:
        return std::make_unique<QGuiApplication>(argc, argv);
    case testmain::App::Core:
        break;
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    const testmain::Suite* suite = testmain::Start(argc, argv);
    if (!suite || !qttest::PrepareRun()) return 2;
    if (suite->app != testmain::App::Core) qttest::PrepareWidgetApp();
    if (suite->quietLog) qInstallMessageHandler(&qttest::EchoWhenVerbose);
    if (suite->prepare) suite->prepare();
    const std::unique_ptr<QCoreApplication> app = MakeApp(suite->app, argc, argv);
    return testmain::RunTests(*suite, &qttest::KeepProgramBase);
}

// Runs the account tests offscreen with HOME and the XDG folders in a
// private temp folder and the web engine's shared GL contexts.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "qt_testhome.h"

int main(int argc, char** argv) {
    if (!testhome::Setup()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The Zeb link's tests need an event loop object for the queued vibration
// signal; HOME and the XDG folders are private, since one test reads the
// options through AppInfo. Nothing here touches the network or a display.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "qt_testkit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qttest::PrepareRun()) return 2;
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

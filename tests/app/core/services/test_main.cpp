// Runs every core test with HOME and the XDG folders in a temp folder, so
// nothing touches the real user's files.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "qt_testhome.h"

int main(int argc, char** argv) {
    if (!testhome::Setup()) return 2;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

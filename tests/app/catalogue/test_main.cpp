// Runs every catalogue test with HOME and the XDG folders in a temp folder,
// so nothing touches the real user's files, with the configuration object
// built first and no proxy taken from the environment.
#include "catenv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include "qt_testkit.h"

namespace cattest {

QString HelperPath() {
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/catalogue_helper"))
        .absoluteFilePath();
}

}  // namespace cattest

int main(int argc, char** argv) {
    if (!qttest::PrepareRun()) return 2;
    // Printed only with TAVI_TEST_VERBOSE: the catalogue logs a line per
    // checksum cell.
    qInstallMessageHandler(&qttest::EchoWhenVerbose);

    QCoreApplication app(argc, argv);
    AppInfo::GetInstance();
    ::testing::InitGoogleTest(&argc, argv);
    qttest::KeepProgramBase();
    const int rc = RUN_ALL_TESTS();
    AppInfo::ReleaseInstance();
    return rc;
}

// The catalogue tests' run: HOME and the XDG folders in a temp folder, so
// nothing touches the real user's files, the configuration object built
// first and no proxy taken from the environment.
#include "catenv.h"

#include <tavi/catalogue/httpobj.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "qt_appsuite.h"

namespace {

// Printed only with TAVI_TEST_VERBOSE: the catalogue logs a line per
// checksum cell.
// The downloader reads its folders from the configuration object.
bool ProvideConfiguration() {
    HttpObj::ProvideAppInfo(*AppInfo::GetInstance());
    return true;
}

[[maybe_unused]] const bool kSuite =
    testmain::Register(qttest::WithAppInfo({.quietLog = true, .setUp = ProvideConfiguration}));

}  // namespace

namespace cattest {

QString HelperPath() {
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/catalogue_helper"))
        .absoluteFilePath();
}

}  // namespace cattest

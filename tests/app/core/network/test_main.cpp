// Runs every network test with HOME and the XDG folders in a temp folder,
// so nothing touches the real user's files, and with the configuration
// object built before the first request reads its User-Agent fields.
#include "netenv.h"

#include <tavi/core/appinfo.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include "qt_testkit.h"

namespace nettest {

QList<int> LogCapture::AbortModes() const {
    static const QRegularExpression re(QStringLiteral("HttpIOThread::Abort , AbortMode = (\\d+)"));
    QList<int> modes;
    for (const QString& line : Lines()) {
        const auto m = re.match(line);
        if (m.hasMatch()) modes.append(m.captured(1).toInt());
    }
    return modes;
}

}  // namespace nettest

int main(int argc, char** argv) {
    if (!qttest::PrepareRun()) return 2;

    QCoreApplication app(argc, argv);
    AppInfo::GetInstance();
    ::testing::InitGoogleTest(&argc, argv);
    qttest::KeepProgramBase();
    const int rc = RUN_ALL_TESTS();
    AppInfo::ReleaseInstance();
    return rc;
}

// The network tests' run: HOME and the XDG folders in a temp folder, so
// nothing touches the real user's files, and the configuration object built
// before the first request reads its User-Agent fields.
#include "netenv.h"

#include <QRegularExpression>

#include "qt_appsuite.h"

namespace {
[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithAppInfo({}));
}  // namespace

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

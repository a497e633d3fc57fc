// tavi_portalsend: sends one frame to a running Tavi over its
// single-instance socket, as a game or a second start would.
//
//   tavi_portalsend [--socket PATH | --exe NAME] wake
//   tavi_portalsend [--socket PATH | --exe NAME] command TEXT [DWDATA]
//   tavi_portalsend [--socket PATH | --exe NAME] raw MESSAGE WPARAM LPARAM [HEXDATA]
//
// "command" sends WM_COPYDATA with dwData 4 (or DWDATA) and TEXT as the
// command text; "\n" in TEXT is sent as CR LF. The socket is that of the
// program NAME (default "Tavi") in the private runtime folder. Exit status
// 0 sent, 1 nobody listens, 2 bad arguments.
#include <tavi/shell/portalframe.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tavi_portalsend [--socket PATH | --exe NAME] wake\n"
                 "       tavi_portalsend [--socket PATH | --exe NAME] command TEXT [DWDATA]\n"
                 "       tavi_portalsend [--socket PATH | --exe NAME] raw MESSAGE WPARAM LPARAM [HEXDATA]\n");
    return 2;
}

bool ToU32(const QString& text, std::uint32_t& out) {
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 0);
    if (!ok || v > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString socket;
    QString exe = QStringLiteral("Tavi");
    while (args.size() >= 2 && args[0].startsWith(QLatin1String("--"))) {
        if (args[0] == QLatin1String("--socket"))
            socket = args[1];
        else if (args[0] == QLatin1String("--exe"))
            exe = args[1];
        else
            return Usage();
        args = args.mid(2);
    }
    if (args.isEmpty()) return Usage();

    using namespace tavi::portal;
    PortalFrame frame;
    const QString verb = args[0];
    if (verb == QLatin1String("wake") && args.size() == 1) {
        frame = MakeWakeUpFrame();
    } else if (verb == QLatin1String("command") && (args.size() == 2 || args.size() == 3)) {
        std::uint32_t dwData = kPortalCommandData;
        if (args.size() == 3 && !ToU32(args[2], dwData)) return Usage();
        QString text = args[1];
        text.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
        frame = MakePortalCommandFrame(text, dwData);
    } else if (verb == QLatin1String("raw") && (args.size() == 4 || args.size() == 5)) {
        if (!ToU32(args[1], frame.message) || !ToU32(args[2], frame.wParam) || !ToU32(args[3], frame.lParam))
            return Usage();
        if (args.size() == 5) frame.data = QByteArray::fromHex(args[4].toLatin1());
    } else {
        return Usage();
    }
    if (socket.isEmpty()) socket = InstanceSocketPath(exe);
    if (socket.isEmpty()) {
        std::fprintf(stderr, "tavi_portalsend: no private runtime folder\n");
        return 1;
    }
    if (!SendFrame(socket, frame)) {
        std::fprintf(stderr, "tavi_portalsend: nobody listens on %s\n", qPrintable(socket));
        return 1;
    }
    return 0;
}

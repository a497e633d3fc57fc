/*
 * Turns frames into bytes and back, and finds the private folder and socket path over which they
 * travel. A sender builds a PortalFrame, which SendFrame encodes and writes; a receiver appends
 * what arrives to a FrameReader and calls Next until it needs more. Both ends derive the path from
 * the executable name, so InstanceName and PrivateRuntimeFolder must give them the same answer.
 */
#include <tavi/shell/portalframe.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tavi::portal {

namespace {

void PutU32(char* p, std::uint32_t v) { qToLittleEndian<std::uint32_t>(v, p); }
std::uint32_t GetU32(const char* p) { return qFromLittleEndian<std::uint32_t>(p); }

bool IsPrivateFolder(const struct stat& st, const QString& dir, QString* error) {
    QString why;
    // An lstat result for a link is not a directory, so it fails this first test. In the last one,
    // mode 0755 leaves 055 and is refused, while 0700 leaves 0.
    if (!S_ISDIR(st.st_mode))
        why = dir + QStringLiteral(" is not a folder");
    else if (st.st_uid != ::geteuid())
        why = dir + QStringLiteral(" is not owned by the user");
    else if ((st.st_mode & 077) != 0)
        why = dir + QStringLiteral(" is open to other users");
    if (why.isEmpty()) return true;
    if (error) *error = why;
    return false;
}

}  // namespace

QByteArray EncodeFrame(const PortalFrame& frame) {
    QByteArray out(kHeaderSize, '\0');
    PutU32(out.data(), frame.message);
    PutU32(out.data() + 4, frame.wParam);
    PutU32(out.data() + 8, frame.lParam);
    PutU32(out.data() + 12, static_cast<std::uint32_t>(frame.data.size()));
    out += frame.data;
    return out;
}

FrameReader::Result FrameReader::Next(PortalFrame& out) {
    if (m_Buffer.size() < kHeaderSize) return Result::NeedMore;
    const char* p = m_Buffer.constData();
    const std::uint32_t length = GetU32(p + 12);
    // Tested as soon as the header is in, so a huge announced length is not collected first. The
    // buffer is kept, so later calls return TooLarge again.
    if (length > kMaxDataSize) return Result::TooLarge;
    // Nothing is consumed until the frame is whole: with length 10 and 20 bytes buffered, 26 are
    // needed, and the header is read anew next time.
    if (m_Buffer.size() < kHeaderSize + static_cast<qsizetype>(length)) return Result::NeedMore;
    out.message = GetU32(p);
    out.wParam = GetU32(p + 4);
    out.lParam = GetU32(p + 8);
    out.data = m_Buffer.mid(kHeaderSize, length);
    // Bytes past this frame belong to the next one and move to the front.
    m_Buffer.remove(0, kHeaderSize + static_cast<qsizetype>(length));
    return Result::Frame;
}

PortalFrame MakeWakeUpFrame() { return PortalFrame{kWmTaviGamePortal, kWakeUpParam, kWakeUpParam, {}}; }

PortalFrame MakePortalCommandFrame(const QString& text, std::uint32_t dwData) {
    // dwData lands in lParam. The text "Hi" gives 4 + 4 + 2 = 10 data bytes.
    PortalFrame f{kWmCopyData, 0, dwData, QByteArray(4, '\0')};
    for (const QChar ch : text) {
        char unit[2];
        qToLittleEndian<std::uint16_t>(ch.unicode(), unit);
        f.data.append(unit, 2);
    }
    f.data.append(2, '\0');
    return f;
}

QString CommandTextOf(const QByteArray& data) {
    QString text;
    // Testing i + 1 keeps both bytes in range: with 7 bytes, the unit at 4 is read and the odd
    // byte at 6 is not.
    for (qsizetype i = 4; i + 1 < data.size(); i += 2) {
        const char16_t unit = qFromLittleEndian<std::uint16_t>(data.constData() + i);
        if (unit == 0) break;
        text += QChar(unit);
    }
    return text;
}

QString PrivateRuntimeFolder(QString* error) {
    struct stat st;
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    // A variable that is set but unusable ends in failure, without falling back to /tmp.
    if (!xdg.isEmpty()) {
        const QString dir = QFile::decodeName(xdg);
        if (!dir.startsWith(QLatin1Char('/'))) {
            if (error) *error = QStringLiteral("XDG_RUNTIME_DIR is not an absolute path");
            return QString();
        }
        if (::stat(xdg.constData(), &st) != 0) {
            if (error) *error = dir + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return QString();
        }
        return IsPrivateFolder(st, dir, error) ? dir : QString();
    }
    // No session folder: one of our own under /tmp. lstat, so that a link
    // planted there by someone else is refused rather than followed.
    const QString dir = QStringLiteral("/tmp/tavi-runtime-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(dir);
    // A folder from an earlier run is accepted here, as mkdir leaves it unchanged; its owner and
    // mode are still checked below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = dir + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    if (::lstat(native.constData(), &st) != 0) {
        if (error) *error = dir + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    return IsPrivateFolder(st, dir, error) ? dir : QString();
}

QString InstanceName(const QString& executableName) {
    QString name = executableName;
    for (QChar& ch : name) {
        const bool ok = (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
                        (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
                        (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') ||
                        ch == QLatin1Char('_') || ch == QLatin1Char('-');
        // A slash is replaced too, so the name stays a single path component. "my app" becomes
        // "my_app".
        if (!ok) ch = QLatin1Char('_');
    }
    return QStringLiteral("CInstanceChecker_MMF_") + name;
}

QString InstanceSocketPath(const QString& executableName) {
    const QString folder = PrivateRuntimeFolder();
    if (folder.isEmpty()) return QString();
    const QString path = folder + QLatin1Char('/') + InstanceName(executableName);
    // Counted in encoded bytes, with >= leaving room for the terminating zero: of the 108 bytes on
    // Linux, 107 can be used.
    if (QFile::encodeName(path).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        return QString();
    return path;
}

bool SendFrame(const QString& socketPath, const PortalFrame& frame, int timeoutMs) {
    if (socketPath.isEmpty() || frame.data.size() > static_cast<qsizetype>(kMaxDataSize)) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs)) return false;
    const QByteArray bytes = EncodeFrame(frame);
    if (socket.write(bytes) != bytes.size()) return false;
    // write() may only fill Qt's buffer, so this waits until the system has taken all of it.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    // Qt does not allow this wait on a socket already closed. Its result is ignored because the
    // frame is written by now; true does not mean that the receiver has read it.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

}  // namespace tavi::portal

// The local-socket frame that carries what window messages carried to the
// main window: game-portal commands (WM_COPYDATA) and the wake-up that a
// second start sends. One frame is a 16-byte little-endian header
// {message, wParam, lParam, data length} followed by the data. For
// WM_COPYDATA the COPYDATASTRUCT's dwData travels in lParam and its bytes
// in the data.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tavi::portal {

inline constexpr std::uint32_t kWmActivate = 0x0006;
inline constexpr std::uint32_t kWmCopyData = 0x004A;
// Stands for the id registered for "UWM_TAVI_GAME_PORTAL"; the receiver
// recognises a wake-up by its two parameters, not by this id.
inline constexpr std::uint32_t kWmTaviGamePortal = 0xC0A7;
inline constexpr std::uint32_t kWakeUpParam = 1000;
// dwData of a game-portal command.
inline constexpr std::uint32_t kPortalCommandData = 4;

inline constexpr int kHeaderSize = 16;
// Largest data part accepted; a longer frame is dropped with its connection.
inline constexpr std::uint32_t kMaxDataSize = 64 * 1024;

struct PortalFrame {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    QByteArray data;
};

QByteArray EncodeFrame(const PortalFrame& frame);

// Reads frames off a byte stream that may arrive in pieces.
class FrameReader {
public:
    enum class Result { NeedMore, Frame, TooLarge };
    void Append(const QByteArray& bytes) { m_Buffer += bytes; }
    // Frame: out holds the next frame. TooLarge: the stream is unusable.
    Result Next(PortalFrame& out);
    qsizetype Buffered() const { return m_Buffer.size(); }

private:
    QByteArray m_Buffer;
};

// The wake-up frame of a second start.
PortalFrame MakeWakeUpFrame();
// A game-portal command: WM_COPYDATA, dwData 4, four unread bytes, then the
// text in UTF-16LE with a terminating zero.
PortalFrame MakePortalCommandFrame(const QString& text, std::uint32_t dwData = kPortalCommandData);
// The command text of a WM_COPYDATA data part: UTF-16LE from byte 4 up to
// the first zero; an odd last byte is left out and a missing zero ends the
// text at the data's end. Empty when the data holds 4 bytes or fewer.
QString CommandTextOf(const QByteArray& data);

// The private runtime folder: $XDG_RUNTIME_DIR, else /tmp/tavi-runtime-<uid>
// (made when missing); it must be a folder of this user that nobody else
// may enter. Empty (and error set) otherwise.
QString PrivateRuntimeFolder(QString* error = nullptr);

// "CInstanceChecker_MMF_" + the executable's file name, with every character
// other than letters, digits, ".", "_" and "-" turned into "_".
QString InstanceName(const QString& executableName);
// The socket path of the instance that runs executableName; empty when no
// private runtime folder can be had or the path is too long for a socket.
QString InstanceSocketPath(const QString& executableName);

// Connects to the socket at path, sends the frame and closes. False when
// nobody listens or the frame could not be written within timeoutMs.
bool SendFrame(const QString& socketPath, const PortalFrame& frame, int timeoutMs = 2000);

}  // namespace tavi::portal

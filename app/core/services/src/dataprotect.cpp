/*
 * Seals short texts with AES-256-GCM under a random key kept in a file, and opens them again.
 * ProtectText and UnprotectText both get the key through LoadKey, but only sealing may create a
 * missing one. The sealed form is the version prefix followed by the Base64 of nonce, ciphertext
 * and tag. Values can be opened only with the key file that sealed them, so losing or replacing
 * that file loses them.
 */
#include <tavi/core/dataprotect.h>

#include <platform/fdio.h>
#include <tavi/core/pathutil.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include <memory>

namespace tavi {
namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Stored values begin with this, and UnprotectText refuses any other beginning, so changing it
// makes existing values unreadable.
constexpr char kPrefix[] = "v1:";
// Binds the sealed form to its version: a value cannot be moved between
// formats unnoticed.
constexpr char kAad[] = "tavi-protect-v1";
// Passwords and PINs are short; a longer input is not one of ours.
constexpr qsizetype kMaxSealedChars = 64 * 1024;

struct Key {
    unsigned char bytes[kKeyBytes] = {};
    // Wipes the key on every way out of a function that holds one; unlike a plain memset, this
    // call is not optimised away.
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Reads a key file that is ours: a regular file of exactly the key size,
// owned by this user. Permissions wider than 0600 are narrowed. On failure
// errno tells whether the file was simply missing (ENOENT).
bool ReadKey(const QByteArray& path, Key& key) {
    // O_NOFOLLOW makes a symbolic link fail with an error other than ENOENT, so LoadKey does not
    // take it for a missing file.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size == kKeyBytes;
    // Any group or other bit counts: 0644 & 077 is 044, so the mode is narrowed, and a failed
    // change rejects the key.
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0600) == 0;
    if (ok) ok = platform::io::ReadFull(fd, key.bytes, kKeyBytes);
    ::close(fd);
    // Set after close for every failure past the open, so a stale ENOENT cannot make LoadKey
    // create a key where a file exists.
    if (!ok) errno = EINVAL;
    return ok;
}

// Flushes the folder entry so that the new name survives a power loss. Failure is ignored because
// the key is already in place.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a fresh key to a private temporary file and moves it into place
// only if no key file exists there, so a key another process made at the
// same moment is never replaced (that would orphan its sealed values).
bool CreateKey(const QString& path, Key& key) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return false;
    const QByteArray target = QFile::encodeName(path);
    // The temporary file lies beside the target because neither a hard link nor a rename can cross
    // file systems.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // The key is complete and flushed to disk before it gets its final name, so that name never
    // stands for a partly written key.
    bool ok = ::fchmod(fd, 0600) == 0 && RAND_bytes(key.bytes, kKeyBytes) == 1 &&
              platform::io::WriteFull(fd, key.bytes, kKeyBytes) && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is closed even when an earlier
    // step failed.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    // link fails with EEXIST when the target exists, where a plain rename would replace it. The
    // fallback serves file systems without hard links and keeps the same rule through
    // RENAME_NOREPLACE.
    int placed = ::link(temp.constData(), target.constData());
    if (placed != 0 && errno != EEXIST)
        placed = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    // Read errno before unlink, which may change it.
    const bool lost = placed != 0 && errno == EEXIST;
    ::unlink(temp.constData());
    // The other process won: its key replaces the bytes drawn here, so both seal with the same
    // key.
    if (lost) return ReadKey(target, key);
    if (placed != 0) return false;
    SyncFolder(QFile::encodeName(folder));
    return true;
}

bool LoadKey(const QString& keyFile, bool create, Key& key) {
    const QString path = keyFile.isEmpty() ? DefaultProtectKeyPath() : keyFile;
    if (path.isEmpty()) return false;
    // The check below depends on the errno that ReadKey leaves, so put no call between them.
    if (ReadKey(QFile::encodeName(path), key)) return true;
    // Only a missing file is replaced; a damaged or foreign one is left as is.
    if (!create || errno != ENOENT) return false;
    return CreateKey(path, key);
}

}  // namespace

QString DefaultProtectKeyPath() {
    const QString data = GetAppDataPath();
    if (data.isEmpty()) return QString();
    return JoinPath(data, QStringLiteral("TAVI/protect.key"));
}

// An empty result always means failure: even an empty text seals to the prefix plus 40 Base64
// characters.
QString ProtectText(const QString& plain, const QString& keyFile) {
    Key key;
    if (!LoadKey(keyFile, true, key)) return QString();

    QByteArray in = plain.toUtf8();
    // Four bytes of text give 12 + 4 + 16 = 32 bytes, hence 44 Base64 characters after the prefix.
    QByteArray blob(kNonceBytes + in.size() + kTagBytes, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(blob.data());
    unsigned char* cipher = nonce + kNonceBytes;
    unsigned char* tag = cipher + in.size();

    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The cipher is chosen first without a key, because the nonce length must be set before key
    // and nonce are loaded. A fresh nonce is drawn for each call, as GCM must not repeat one under
    // the same key. The null output marks kAad as authenticated but not encrypted.
    bool ok = ctx && RAND_bytes(nonce, kNonceBytes) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAad),
                                static_cast<int>(sizeof kAad - 1)) == 1;
    if (ok && !in.isEmpty())
        ok =
            EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(in.constData()),
                              static_cast<int>(in.size())) == 1 &&
            len == in.size();
    int tail = 0;
    // The tag exists only after the final step, which adds no bytes in GCM.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + in.size(), &tail) == 1 && tail == 0 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
    // Runs before the failure return so that the UTF-8 copy is wiped either way.
    OPENSSL_cleanse(in.data(), static_cast<size_t>(in.size()));
    if (!ok) return QString();
    return QLatin1String(kPrefix) + QString::fromLatin1(blob.toBase64());
}

bool UnprotectText(const QString& sealed, QString& plain, const QString& keyFile) {
    plain.clear();
    const QLatin1String prefix(kPrefix);
    if (sealed.size() > kMaxSealedChars || !sealed.startsWith(prefix)) return false;
    const QByteArray encoded = sealed.mid(prefix.size()).toLatin1();
    // Strict decoding: by default Qt would skip invalid characters instead of reporting them.
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Keeps cipherLen from going negative; exactly 28 bytes is a sealed empty text.
    if (!decoded || decoded.decoded.size() < kNonceBytes + kTagBytes) return false;
    const QByteArray& blob = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.constData());
    const unsigned char* cipher = nonce + kNonceBytes;
    const int cipherLen = static_cast<int>(blob.size() - kNonceBytes - kTagBytes);
    const unsigned char* tag = cipher + cipherLen;

    Key key;
    // Never creates a key, since a new one could not open an existing value.
    if (!LoadKey(keyFile, false, key)) return false;

    QByteArray out(cipherLen, Qt::Uninitialized);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAad),
                                static_cast<int>(sizeof kAad - 1)) == 1;
    if (ok && cipherLen > 0)
        ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, cipher,
                               cipherLen) == 1 &&
             len == cipherLen;
    int tail = 0;
    // The tag must be set before the final step, which compares it. Until that succeeds the bytes
    // in out are unverified, so plain is filled only afterwards.
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<unsigned char*>(tag)) ==
             1 &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + cipherLen, &tail) > 0;
    if (ok) plain = QString::fromUtf8(out);
    OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
    return ok;
}

}  // namespace tavi

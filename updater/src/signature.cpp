/*
 * Checks an Ed25519 signature over an archive's name and SHA-512 digest. VerifyArchiveSignature
 * leads the way: it decodes the public key, reads the signature file, hashes the mapped archive,
 * builds the signed message and hands it to OpenSSL. Each helper reports failure as an empty
 * QByteArray, which is turned into the matching SignatureCheck value. The first failure decides
 * the result, so a missing key is reported even when the archive is missing too.
 */
#include <updater/signature.h>

#include <QFile>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// A read-only mapping of a regular file, unmapped and closed when it goes.
class MappedFile {
public:
    explicit MappedFile(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) return;
        struct stat st {};
        // Tests the opened descriptor rather than the path, so the answer concerns the same file
        // that is mapped. Empty files stop here, as mmap refuses a length of 0. On each early
        // return data_ stays null, which is how callers see the failure.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p == MAP_FAILED) return;
        data_ = static_cast<const unsigned char*>(p);
        size_ = static_cast<size_t>(st.st_size);
    }
    ~MappedFile() {
        // The descriptor can be open without a mapping, so the two are released independently.
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would unmap and close the same resources a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// The whole signature file when it is exactly the signature's size.
QByteArray ReadSignature(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    // Asks for one byte more than a signature has, so a longer file shows up as the wrong size:
    // with 64 signature bytes, a larger file yields 65 and is refused.
    const QByteArray bytes = file.read(kEd25519SignatureBytes + 1);
    return bytes.size() == kEd25519SignatureBytes ? bytes : QByteArray();
}

}  // namespace

QByteArray DecodePublicKey(const QString& text) {
    // Strict decoding: by default Qt skips characters outside the alphabet, and a damaged key
    // could still yield bytes. Surrounding white space is allowed through trimmed().
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kEd25519PublicKeyBytes) return QByteArray();
    return decoded.decoded;
}

QByteArray ArchiveSha512(const QString& path) {
    const MappedFile archive(path);
    if (!archive.data()) return QByteArray();
    QByteArray digest(kSha512Bytes, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_Digest(archive.data(), archive.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                   EVP_sha512(), nullptr) != 1 ||
        size != static_cast<unsigned int>(kSha512Bytes))
        return QByteArray();
    return digest;
}

// Lays out tag, zero byte, name in UTF-8, zero byte, digest. For the name "a.zip" that is the
// tag's length plus 1 + 5 + 1 + 64 bytes. The signer must build exactly the same bytes.
QByteArray PatchSignedMessage(const QString& name, const QByteArray& sha512) {
    if (sha512.size() != kSha512Bytes) return QByteArray();
    // A zero inside the name would blur where the name ends, and a slash would make it a path
    // instead of a file name.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0'))) return QByteArray();
    QByteArray message(kPatchSignatureTag, static_cast<qsizetype>(std::strlen(kPatchSignatureTag)));
    message.append('\0');
    message.append(name.toUtf8());
    message.append('\0');
    message.append(sha512);
    return message;
}

SignatureCheck VerifyArchiveSignature(const QString& archivePath, const QString& archiveName,
                                      const QString& signaturePath, const QString& publicKeyText) {
    const QByteArray key = DecodePublicKey(publicKeyText);
    if (key.isEmpty()) return SignatureCheck::NoKey;
    const QByteArray signature = ReadSignature(signaturePath);
    if (signature.isEmpty()) return SignatureCheck::NoSignature;
    // Reads the whole archive, so it runs after the cheap key and signature checks.
    const QByteArray digest = ArchiveSha512(archivePath);
    if (digest.isEmpty()) return SignatureCheck::NoArchive;
    const QByteArray message = PatchSignedMessage(archiveName, digest);
    if (message.isEmpty()) return SignatureCheck::BadName;

    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), key.size()));
    if (!pkey) return SignatureCheck::NoKey;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named here, and OpenSSL takes the message in
    // one EVP_DigestVerify call instead of in pieces.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return SignatureCheck::BadSignature;
    const int ok = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), signature.size(),
        reinterpret_cast<const unsigned char*>(message.constData()), message.size());
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and can return negative values for
    // errors, so a plain test for non-zero would accept errors.
    return ok == 1 ? SignatureCheck::Valid : SignatureCheck::BadSignature;
}

const char* SignatureCheckText(SignatureCheck check) {
    switch (check) {
    case SignatureCheck::Valid: return "valid";
    case SignatureCheck::NoKey: return "no public key in UPDATEPUBLICKEY";
    case SignatureCheck::NoSignature: return "no signature";
    case SignatureCheck::NoArchive: return "no archive";
    case SignatureCheck::BadName: return "the archive name cannot be signed";
    case SignatureCheck::BadSignature: return "the signature does not match";
    }
    // Reached for a value outside the enumerators above.
    return "unknown";
}

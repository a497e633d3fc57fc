// tavi_signpatch: makes the signing key of patch archives and signs archives
// for the updater Freshet.
//
//   tavi_signpatch keygen KEYFILE
//   tavi_signpatch public KEYFILE
//   tavi_signpatch sign KEYFILE ARCHIVE...
//
// "keygen" writes a new Ed25519 private key (PEM, mode 0600; an existing
// file is never replaced) and prints its public key in base64, the value of
// the configuration's UpdatePublicKey; "public" prints it again. "sign"
// writes "<ARCHIVE>.sig" beside each archive: the signature over the
// archive's file name and SHA-512, so an archive must be published under
// the name it was signed with. A key made by "openssl genpkey -algorithm
// ed25519" serves too. Exit status 0 done, 1 failed, 2 bad arguments.
#include <updater/signature.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

int Usage() {
    std::fprintf(stderr,
                 "usage: tavi_signpatch keygen KEYFILE\n"
                 "       tavi_signpatch public KEYFILE\n"
                 "       tavi_signpatch sign KEYFILE ARCHIVE...\n");
    return 2;
}

int Fail(const char* what, const QString& path) {
    std::fprintf(stderr, "tavi_signpatch: %s: %s\n", what, qPrintable(path));
    return 1;
}

// The Ed25519 private key of a PEM file; empty when it holds no such key.
Pkey ReadKey(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Pkey();
    const QByteArray pem = file.read(64 * 1024);
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) return Pkey();
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return Pkey();
    return key;
}

QByteArray PublicKeyBase64(EVP_PKEY* key) {
    unsigned char raw[kEd25519PublicKeyBytes];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(size)).toBase64();
}

// Writes pem to path as a new file of mode 0600: whole into a temp file
// beside it, then linked into place, which fails rather than replace a key.
bool WriteNewKeyFile(const QString& path, const QByteArray& pem) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < pem.size();) {
        const ssize_t n = ::write(fd, pem.constData() + done, static_cast<size_t>(pem.size() - done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += n;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::link(temp.constData(), target.constData()) == 0;
    ::unlink(temp.constData());
    return ok;
}

int KeyGen(const QString& path) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return Fail("exists, not replaced", path);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
        return Fail("no key made", path);
    const Pkey key(made);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return Fail("no key made", path);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    const QByteArray pem(data, static_cast<qsizetype>(size));
    const QByteArray pub = PublicKeyBase64(key.get());
    if (pub.isEmpty() || !WriteNewKeyFile(path, pem)) return Fail("cannot write", path);
    std::printf("%s\n", pub.constData());
    return 0;
}

int PrintPublic(const QString& path) {
    const Pkey key = ReadKey(path);
    if (!key) return Fail("no Ed25519 private key in", path);
    const QByteArray pub = PublicKeyBase64(key.get());
    if (pub.isEmpty()) return Fail("no public key from", path);
    std::printf("%s\n", pub.constData());
    return 0;
}

int SignArchive(EVP_PKEY* key, const QString& archive) {
    const QByteArray digest = ArchiveSha512(archive);
    if (digest.isEmpty()) return Fail("not a non-empty regular file", archive);
    const QByteArray message = PatchSignedMessage(QFileInfo(archive).fileName(), digest);
    if (message.isEmpty()) return Fail("name cannot be signed", archive);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    QByteArray signature(kEd25519SignatureBytes, Qt::Uninitialized);
    size_t size = static_cast<size_t>(signature.size());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size())) != 1 ||
        size != static_cast<size_t>(kEd25519SignatureBytes))
        return Fail("cannot sign", archive);
    QSaveFile out(archive + QLatin1String(kSignatureSuffix));
    if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() || !out.commit())
        return Fail("cannot write", archive + QLatin1String(kSignatureSuffix));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) return Usage();
    const QString command = args[1];
    if (command == QLatin1String("keygen") && args.size() == 3) return KeyGen(args[2]);
    if (command == QLatin1String("public") && args.size() == 3) return PrintPublic(args[2]);
    if (command != QLatin1String("sign") || args.size() < 4) return Usage();
    const Pkey key = ReadKey(args[2]);
    if (!key) return Fail("no Ed25519 private key in", args[2]);
    int result = 0;
    for (qsizetype i = 3; i < args.size(); ++i)
        if (SignArchive(key.get(), args[i]) != 0) result = 1;
    return result;
}

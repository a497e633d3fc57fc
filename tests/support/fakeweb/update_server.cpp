/*
 * Builds version lists and signed patch archives in a work folder and publishes them on the HTTP
 * server. Content is written to disk first and then entered in a shared path table, from which the
 * routes answer. A patch is signed over the bytes read back from its finished file, so the
 * signature fits what clients download unless the patch asks for a bad one. Faults sit in the same
 * table and change the response when a request arrives.
 */
#include "fakeweb/update_server.h"

#include "fakeweb/served_files.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fakeweb {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The break goes between lines, so "a" and "b" give "a\r\nb" with nothing after the last
        // line.
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// The tree's folders and files, relative names with "/"; files keep their
// permission bits.
bool AddTree(const std::string& tree, std::vector<zipfixture::Entry>& entries) {
    std::error_code ec;
    fs::recursive_directory_iterator it(tree, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        const fs::path rel = fs::relative(it->path(), tree, ec);
        if (ec) return false;
        const std::string name = rel.generic_string();
        struct stat st {};
        // lstat does not follow links, so a symbolic link counts as neither folder nor regular
        // file and is left out.
        if (::lstat(it->path().c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            // A folder with contents gets no item of its own, since the paths of the files below
            // it carry its name. The trailing "/" marks the item as a folder.
            if (fs::is_empty(it->path(), ec)) entries.push_back(zipfixture::Folder(name + "/"));
        } else if (S_ISREG(st.st_mode)) {
            // The mask keeps the nine permission bits and drops the file type, set-id and sticky
            // bits.
            entries.push_back(zipfixture::UnixFile(name, ReadFile(it->path().string()), st.st_mode & 0777));
        }
    }
    return true;
}

// A redirect status comes first, then any other status, then the empty body; with none of them the
// file's own response stays and just its timing and length faults change.
void BendAnswer(httpfixture::Response& r, const UpdateFault& uf) {
    if (uf.status == 301 || uf.status == 302 || uf.status == 303)
        r = httpfixture::Response::Redirect(uf.location, uf.status);
    else if (uf.status != 0)
        r = httpfixture::Response::Text(uf.status, "fault " + std::to_string(uf.status));
    else if (uf.emptyBody)
        r = httpfixture::Response::Text(200, std::string());
    // These are set after the branches above because assigning a new response would overwrite
    // them.
    r.delay = uf.delay;
    r.cutAfter = uf.cutAfter;
    r.stallAfter = uf.stallAfter;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string EncodeText(const std::string& utf8, TextEncoding encoding) {
    // QString holds UTF-16 units, so a character beyond U+FFFF becomes a surrogate pair and the
    // loops below write it as two units.
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string out;
    switch (encoding) {
    case TextEncoding::Utf16Le:
        out = "\xFF\xFE";
        for (const QChar c : text) {
            // Low byte first: U+0416 is written as 16 04, and as 04 16 in the big endian case.
            out += static_cast<char>(c.unicode() & 0xFF);
            out += static_cast<char>(c.unicode() >> 8);
        }
        break;
    case TextEncoding::Utf16Be:
        out = "\xFE\xFF";
        for (const QChar c : text) {
            out += static_cast<char>(c.unicode() >> 8);
            out += static_cast<char>(c.unicode() & 0xFF);
        }
        break;
    case TextEncoding::Utf8Bom: out = "\xEF\xBB\xBF" + utf8; break;
    case TextEncoding::Ansi:
        // The test runs per UTF-16 unit, so a character beyond U+FFFF turns into two question
        // marks.
        for (const QChar c : text) out += c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?';
        break;
    }
    return out;
}

SigningKey::SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    // key_ stays null when any step fails; ok() then reports false and the signing methods return
    // empty strings.
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1) key_ = key;
    EVP_PKEY_CTX_free(ctx);
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::PublicKeyBase64() const {
    if (!key_) return std::string();
    unsigned char raw[32];
    size_t size = sizeof raw;
    // size goes in as the buffer's capacity and comes back as the key's length, which must be
    // exactly 32.
    if (EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &size) != 1 || size != sizeof raw)
        return std::string();
    // 32 bytes become 44 base64 characters, padding included.
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(size))
        .toBase64()
        .toStdString();
}

std::string SigningKey::Sign(const std::string& bytes) const {
    if (!key_) return std::string();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    size_t size = signature.size();
    // Ed25519 takes the whole message in one call and hashes it internally, so no digest is named
    // here. The chain stops at the first failure, a null context included.
    const bool ok = ctx &&
                    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || size != 64) return std::string();
    return signature;
}

std::string SigningKey::SignArchive(const std::string& name, const std::string& archive) const {
    static constexpr char kTag[] = "TAVI patch archive signature 2";
    unsigned char digest[64];
    unsigned int size = 0;
    if (EVP_Digest(archive.data(), archive.size(), digest, &size, EVP_sha512(), nullptr) != 1 ||
        size != sizeof digest)
        return std::string();
    // The NULs keep tag, name and digest apart. For the name "a.zip" the message has 31 + 6 + 64 =
    // 101 bytes. Because the name is part of it, a signature does not carry over to the same
    // archive under another name.
    std::string message(kTag, sizeof kTag);  // the tag with its NUL
    message += name;
    message += '\0';
    message.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return Sign(message);
}

std::string PatchArchiveName(PatchKind kind, const std::string& code, const std::string& version) {
    // Version "1.2" gives "TAVIPatch1.2.zip" for the program, where code is ignored, and
    // "TAVIPatchMod_abc.1.2.zip" for a module with code "abc".
    switch (kind) {
    case PatchKind::Program: return "TAVIPatch" + version + ".zip";
    case PatchKind::Partner: return "TAVIPatchOEM_" + code + "." + version + ".zip";
    case PatchKind::Language: return "TAVIPatchLang_" + code + "." + version + ".zip";
    case PatchKind::Module: return "TAVIPatchMod_" + code + "." + version + ".zip";
    }
    return std::string();
}

// Tries the bind on a socket of its own and closes it again, so the answer holds for the moment of
// the call and reserves nothing.
bool CanBindPort(const std::string& address, uint16_t port, std::string* reason) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (reason) *reason = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool parsed =
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 && (ntohl(a.sin_addr.s_addr) >> 24) == 127;
    int err = 0;
    const bool ok = parsed && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // errno is saved before the close, which could overwrite it.
    if (!ok) err = errno;
    ::close(fd);
    if (!ok && reason) {
        if (!parsed)
            *reason = address + " is not a loopback address";
        else
            *reason = "cannot bind " + address + ":" + std::to_string(port) + " (" + std::strerror(err) +
                      "): a port below 1024 needs root, or a private user and network namespace "
                      "(tests/support/netns_run.sh)";
    }
    return ok;
}

// ---------------------------------------------------------------------------

struct UpdateServer::State : ServedFiles {};

UpdateServer::UpdateServer(httpfixture::HttpServer& server, const std::string& workFolder,
                           const std::string& rootPath)
    : server_(server),
      workFolder_(workFolder),
      rootPath_(rootPath),
      key_(std::make_unique<SigningKey>()),
      state_(std::make_shared<State>()) {
    // The error code form keeps a failure from throwing; a folder that could not be made shows
    // later, when writing a file into it fails.
    std::error_code ec;
    fs::create_directories(workFolder_, ec);
}

UpdateServer::~UpdateServer() = default;

std::string UpdateServer::Serve(const std::string& path, const std::string& localFile) {
    return ServeFile(server_, state_, path, localFile);
}

std::string UpdateServer::WriteWorkFile(const std::string& path, const std::string& bytes) {
    // The whole request path goes into the name, so "/patch/VersionLog.txt" is stored as
    // "_patch_VersionLog.txt". Setting the same path again overwrites that file.
    const std::string file = workFolder_ + "/" + FileNameOf(path);
    if (!WriteFile(file, bytes)) return std::string();
    return Serve(path, file);
}

std::string UpdateServer::SetVersionList(const std::vector<std::string>& lines, TextEncoding encoding) {
    return WriteWorkFile(PathOf(kVersionList), EncodeText(JoinLines(lines), encoding));
}

std::string UpdateServer::SetGameVersionList(const std::vector<std::string>& lines, TextEncoding encoding) {
    return WriteWorkFile(PathOf(kGameVersionList), EncodeText(JoinLines(lines), encoding));
}

std::string UpdateServer::AddFile(const std::string& name, const std::string& bytes) {
    return WriteWorkFile(PathOf(name), bytes);
}

// Writes the archive, reads it back, signs it, and then serves the signature and the archive. The
// name computed first is used for both the route and the signed message, so the two must stay the
// same.
std::string UpdateServer::AddPatch(const Patch& patch) {
    const std::string name = PatchArchiveName(patch.kind, patch.code, patch.version);
    const std::string path = PathOf(name);
    const std::string file = workFolder_ + "/" + FileNameOf(path);
    if (patch.rawArchive.empty()) {
        std::vector<zipfixture::Entry> entries = PackageEntries(patch.files);
        if (!patch.tree.empty() && !AddTree(patch.tree, entries)) return std::string();
        if (!patch.installScript.empty()) {
            // UTF-16 little endian with its mark, as the updater reads it.
            entries.push_back(zipfixture::File(
                "Install.txt", EncodeText(JoinLines(patch.installScript), TextEncoding::Utf16Le)));
        }
        entries.insert(entries.end(), patch.extraEntries.begin(), patch.extraEntries.end());
        if (!zipfixture::WriteZip(file, entries)) return std::string();
    } else if (!WriteFile(file, patch.rawArchive)) {
        return std::string();
    }

    std::string archive = ReadFile(file);
    std::string signature;
    switch (patch.signature) {
    case PatchSignature::Good: signature = key_->SignArchive(name, archive); break;
    case PatchSignature::Missing: break;
    // The temporary key exists for this one signature, so the server's public key cannot verify
    // it.
    case PatchSignature::OtherKey: signature = SigningKey().SignArchive(name, archive); break;
    case PatchSignature::OldForm: signature = key_->Sign(archive); break;
    case PatchSignature::Tampered:
        signature = key_->SignArchive(name, archive);
        if (!archive.empty()) {
            // Flips the lowest bit of the middle byte, byte 5 of a 10-byte archive. The file is
            // rewritten after signing, so the signature still belongs to the unchanged bytes.
            archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x01);
            if (!WriteFile(file, archive)) return std::string();
        }
        break;
    case PatchSignature::Short: signature = key_->SignArchive(name, archive).substr(0, 63); break;
    }
    if (patch.signature != PatchSignature::Missing) {
        if (signature.empty() && patch.signature != PatchSignature::Short) return std::string();
        if (WriteWorkFile(path + ".sig", signature).empty()) return std::string();
    } else {
        // A signature served for an earlier archive of this name goes too.
        state_->RemoveFile(path + ".sig");
    }
    return Serve(path, file);
}

std::string UpdateServer::Alias(const std::string& path, const std::string& alias) {
    // The local file is looked up now, so path must already be served; an unknown path gives an
    // empty result and no route.
    const std::string file = LocalFile(path);
    if (file.empty()) return std::string();
    return Serve(alias, file);
}

void UpdateServer::SetFault(const std::string& path, const UpdateFault& fault, int times) {
    // The lambda holds its own copy of fault, so the caller's object may go before the fault is
    // due.
    state_->SetFault(
        path, [fault](httpfixture::Response& r) { BendAnswer(r, fault); }, times);
}

void UpdateServer::ClearFault(const std::string& path) { state_->ClearFault(path); }

std::vector<httpfixture::Request> UpdateServer::Requests(const std::string& path) const {
    return server_.RequestsFor(path);
}

std::string UpdateServer::LocalFile(const std::string& path) const { return state_->LocalFile(path); }

}  // namespace fakeweb

// A loopback stand-in for the update server that the updater Freshet
// downloads from, and for the "mgb" region's cache server on port 800.
//
// On a httpfixture::HttpServer it serves, under a root path ("/patch/" by
// default):
//   - the two version lists, "VersionLog.txt" (program and packs) and
//     "GameVersionLog.txt" (games), CR LF lines in a chosen encoding: UTF-16
//     little or big endian or UTF-8, each with its byte-order mark, or 8-bit
//     without one;
//   - patch archives of the four kinds, "TAVIPatch<version>.zip",
//     "TAVIPatchOEM_<code>.<version>.zip", "TAVIPatchLang_<code>.<version>.zip"
//     and "TAVIPatchMod_<code>.<version>.zip", built from items, a folder
//     tree and an "Install.txt" (UTF-16 little endian with its mark, CR LF
//     lines), each with a detached Ed25519 signature "<archive>.sig" (the 64
//     signature bytes over the updater's tag, the archive's name and its
//     SHA-512) made with the server's own key, or a missing, foreign,
//     outdated or old-form one;
//   - faults per path: 301, 302 or 303 to a Location (a redirect's target is
//     served with Alias, which may carry a redirect of its own), 401, 404 or
//     any status, an empty 200, a delay, a cut or a stall, for a number of
//     answers or until cleared.
// The key pair is made when the server is (OpenSSL, never stored); the
// public key is handed out in base64, the form of the UPDATEPUBLICKEY
// setting.
//
// Thread-safe; the routes hold the state by shared ownership, so the object
// may go before its server.
#pragma once

#include "fakeweb/download_server.h"
#include "httpserver.h"
#include "zip_writer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakeweb {

enum class TextEncoding { Utf16Le, Utf16Be, Utf8Bom, Ansi };

// utf8 in the encoding, with its byte-order mark (Ansi: Latin-1 bytes, no
// mark; characters beyond Latin-1 become "?").
std::string EncodeText(const std::string& utf8, TextEncoding encoding);

// An Ed25519 key pair made at construction.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    bool ok() const { return key_ != nullptr; }
    // The 32 public key bytes in base64.
    std::string PublicKeyBase64() const;
    // The 64 signature bytes over bytes; empty on failure.
    std::string Sign(const std::string& bytes) const;
    // The 64 signature bytes of an archive published as name: over the tag
    // "TAVI patch archive signature 2", NUL, name, NUL and the SHA-512 of
    // archive, as the updater checks them; empty on failure.
    std::string SignArchive(const std::string& name, const std::string& archive) const;

private:
    void* key_ = nullptr;  // EVP_PKEY
};

enum class PatchKind { Program, Partner, Language, Module };

// The archive name of a patch; code is the partner code, language or module
// (unused for the program).
std::string PatchArchiveName(PatchKind kind, const std::string& code, const std::string& version);

enum class PatchSignature {
    Good,      // made with the server's key over the archive
    Missing,   // no "<archive>.sig" is served
    OtherKey,  // made with a key of its own
    Tampered,  // made before one byte of the served archive was changed
    Short,     // only 63 of the signature bytes
    OldForm,   // made with the server's key over the archive's bytes alone
};

struct Patch {
    PatchKind kind = PatchKind::Program;
    std::string code;
    std::string version;
    std::vector<PackageFile> files;
    // A folder whose files (and empty folders) are added under their names
    // relative to it, "/" between folders.
    std::string tree;
    // Lines of "Install.txt"; none: no script in the archive.
    std::vector<std::string> installScript;
    // Items as given, after the others (names no honest archiver makes).
    std::vector<zipfixture::Entry> extraEntries;
    // When not empty: the archive is these bytes, whatever the above says.
    std::string rawArchive;
    PatchSignature signature = PatchSignature::Good;
};

struct UpdateFault {
    int status = 0;                      // answer this status instead (with location for 301/302/303)
    std::string location;                // Location of a redirect
    bool emptyBody = false;              // 200 with no body
    std::chrono::milliseconds delay{0};  // before the status line
    int64_t cutAfter = -1;               // body bytes before the connection closes (full length announced)
    int64_t stallAfter = -1;             // body bytes before the answer falls silent
};

class UpdateServer {
public:
    static constexpr const char* kVersionList = "VersionLog.txt";
    static constexpr const char* kGameVersionList = "GameVersionLog.txt";

    // Generated files go to workFolder (created when missing). rootPath
    // starts and ends with "/".
    UpdateServer(httpfixture::HttpServer& server, const std::string& workFolder,
                 const std::string& rootPath = "/patch/");
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    const SigningKey& Key() const { return *key_; }
    std::string PublicKey() const { return key_->PublicKeyBase64(); }
    const std::string& RootPath() const { return rootPath_; }
    // rootPath + name.
    std::string PathOf(const std::string& name) const { return rootPath_ + name; }

    // Each returns the request path it serves (empty when the file could not
    // be made). Lines are joined by CR LF.
    std::string SetVersionList(const std::vector<std::string>& lines,
                               TextEncoding encoding = TextEncoding::Utf8Bom);
    std::string SetGameVersionList(const std::vector<std::string>& lines,
                                   TextEncoding encoding = TextEncoding::Utf8Bom);
    // The archive (and, unless Missing, its signature).
    std::string AddPatch(const Patch& patch);
    // Any file under the root.
    std::string AddFile(const std::string& name, const std::string& bytes);
    // Serves what path serves also at alias (any path, e.g. a redirect's
    // target); faults are per path.
    std::string Alias(const std::string& path, const std::string& alias);

    void SetFault(const std::string& path, const UpdateFault& fault, int times = -1);
    void ClearFault(const std::string& path);

    std::vector<httpfixture::Request> Requests(const std::string& path) const;
    std::string LocalFile(const std::string& path) const;

private:
    struct State;
    std::string Serve(const std::string& path, const std::string& localFile);
    std::string WriteWorkFile(const std::string& path, const std::string& bytes);

    httpfixture::HttpServer& server_;
    std::string workFolder_;
    std::string rootPath_;
    std::unique_ptr<SigningKey> key_;
    std::shared_ptr<State> state_;
};

// The cache server of the "mgb" language region listens on this port.
inline constexpr uint16_t kCacheServerPort = 800;

// Whether this process can bind port on the loopback address; when not,
// *reason says why (a port below 1024 needs root, or a private user and
// network namespace: tests/support/netns_run.sh).
bool CanBindPort(const std::string& address, uint16_t port, std::string* reason);

}  // namespace fakeweb

// The check that makes a downloaded patch trustworthy: every patch archive
// comes with a detached Ed25519 signature "<archive>.sig" (the 64 signature
// bytes), checked with the public key of the setting UPDATEPUBLICKEY before
// anything of the archive is unpacked or the main program is ended.
//
// The signature covers the archive's published name as well as its bytes,
// so a validly signed older archive served under a newer version's name is
// refused. The signed message:
//   kPatchSignatureTag, NUL, the archive's file name in UTF-8, NUL,
//   the 64 bytes of the archive's SHA-512.
// A signature over the archive's bytes alone (the earlier form) never
// matches. tools/signpatch signs an archive so.
#pragma once

#include <QByteArray>
#include <QString>

inline constexpr int kEd25519PublicKeyBytes = 32;
inline constexpr int kEd25519SignatureBytes = 64;
inline constexpr int kSha512Bytes = 64;
inline constexpr char kSignatureSuffix[] = ".sig";
inline constexpr char kPatchSignatureTag[] = "TAVI patch archive signature 2";

enum class SignatureCheck {
    Valid,
    NoKey,         // the key setting is missing or not a key
    NoSignature,   // the signature file is missing or not 64 bytes
    NoArchive,     // the archive is missing, empty or not a regular file
    BadName,       // the name is empty, holds a "/" or a NUL
    BadSignature,  // the signature does not match archive, name and key
};

// The 32 key bytes of a base64 text (blanks around it ignored); empty when
// the text is not exactly that.
QByteArray DecodePublicKey(const QString& text);

// The SHA-512 of a non-empty regular file (not a link), read through a
// mapping, never copied whole into memory; empty when there is no such file.
QByteArray ArchiveSha512(const QString& path);

// The message signed for an archive published as name with the SHA-512
// digest sha512; empty when name is empty or holds a "/" or NUL, or the
// digest is not 64 bytes.
QByteArray PatchSignedMessage(const QString& name, const QByteArray& sha512);

// Checks the archive at archivePath, published as archiveName, against the
// signature in signaturePath with the key in publicKeyText (base64).
SignatureCheck VerifyArchiveSignature(const QString& archivePath, const QString& archiveName,
                                      const QString& signaturePath, const QString& publicKeyText);

const char* SignatureCheckText(SignatureCheck check);

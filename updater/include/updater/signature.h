// The check that makes a downloaded patch trustworthy: every patch archive
// comes with a detached Ed25519 signature "<archive>.sig" (the 64 signature
// bytes over the archive's bytes), checked with the public key of the
// setting UPDATEPUBLICKEY before anything of the archive is unpacked or the
// main program is ended.
#pragma once

#include <QByteArray>
#include <QString>

inline constexpr int kEd25519PublicKeyBytes = 32;
inline constexpr int kEd25519SignatureBytes = 64;
inline constexpr char kSignatureSuffix[] = ".sig";

enum class SignatureCheck {
    Valid,
    NoKey,         // the key setting is missing or not a key
    NoSignature,   // the signature file is missing or not 64 bytes
    NoArchive,     // the archive is missing, empty or not a regular file
    BadSignature,  // the signature does not match archive and key
};

// The 32 key bytes of a base64 text (blanks around it ignored); empty when
// the text is not exactly that.
QByteArray DecodePublicKey(const QString& text);

// Checks archivePath against the signature in signaturePath with the key in
// publicKeyText (base64). The archive is mapped, not read into memory.
SignatureCheck VerifyArchiveSignature(const QString& archivePath, const QString& signaturePath,
                                      const QString& publicKeyText);

const char* SignatureCheckText(SignatureCheck check);

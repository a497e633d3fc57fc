// Protection of the stored password and PINs.
//
// A value is sealed with AES-256-GCM under a random per-user key kept in a
// key file of its own (mode 0600, created on first use in the user's data
// folder). The sealed form is plain ASCII ("v1:" + base64 of nonce, cipher
// text and tag), safe to keep in an INI or XML file. A value that was altered
// or sealed under another key is rejected, never returned garbled.
#pragma once

#include <QString>

namespace tavi {

// "TAVI/protect.key" in the user's data folder.
QString DefaultProtectKeyPath();

// The sealed form of plain; empty when no key can be had (the key file
// cannot be read or created). keyFile empty: DefaultProtectKeyPath().
QString ProtectText(const QString& plain, const QString& keyFile = QString());

// Opens a sealed form. False (plain cleared) for malformed, altered or
// foreign input, or when the key file cannot be read; the key file is never
// created here.
bool UnprotectText(const QString& sealed, QString& plain, const QString& keyFile = QString());

}  // namespace tavi

// Application options of AppInfo.
//
// The options live in AppInfo's members and in the options file
// AppInfo::m_SettingsFile ("TAVI/TAVI.dat" in the data folder), an INI file
// in QSettings' format with the keys at the top level. Each call opens the
// file anew, through one reader (OptionsFile); nothing is cached between
// calls. QSettings writes the file
// whole and renames it into place. Before the file is opened it is checked:
// one over 1 MiB is moved aside ("TAVI.dat.too-large-" + time) and the
// defaults are used and written; a pipe or folder in its place is never
// opened (the defaults are used, nothing is written).
//
// These act on an AppInfo given by the caller because AppInfo itself is
// owned by the core services. At start, after AppInfo is built, call
// LoadAppSettings(info) and then LoadMyGame(info, QString()) once (the
// stored automatic-login choice lives in the catalogue's file, so its reader
// is the catalogue's: <tavi/catalogue/cataloguefile.h>). GUI thread only.
#pragma once

#include <QString>
#include <QtGlobal>

class AppInfo;

// Creates the options file when missing, then writes the ten option members.
void SaveAppSettings(AppInfo& info);
// Reads the options into the members; a missing file is written instead
// with the current members (first start).
void LoadAppSettings(AppInfo& info);
// Creates the options file when missing, then stores value under key.
void SetSettingValue(AppInfo& info, const QString& key, const QString& value);
// The stored text, empty when absent or empty. A missing file is first
// written with the current members.
QString GetSettingValue(AppInfo& info, const QString& key);
// GetSettingValue read as a decimal number (the play-time values); 0 when
// empty, no number or out of range.
qint64 GetSettingNumber(AppInfo& info, const QString& key);

// The programs' diagnostic lines at levels. The programs write their lines
// through Qt's debug stream ("Class::Method , message"); those a person
// follows in a session (start and exit, login, phone connections, downloads
// and installs, updates) are named by the program as line beginnings and
// count as info, those that tell of a problem as warnings, every other
// debug line as debug; Qt's info, warning and critical lines keep their own
// level. TAVI_LOG sets the level as for the
// libraries, under the channel name "tavi": at the default, info, the debug
// lines are left out.
#pragma once

#include <platform/log.h>

#include <QStringView>

#include <span>
#include <string_view>

namespace tavi {

// The level a debug-stream line counts at: Info when, after an optional
// "[hh:mm:ss:zzz] " stamp, it begins with one of infoBeginnings; Warn when
// it tells of a problem (it holds "error", "fail", "cannot", "can't",
// "refused", "warning" or "critical", in any case); else Debug.
platform::log::Level DebugLineLevel(QStringView line, std::span<const std::string_view> infoBeginnings);

// The level TAVI_LOG gives the programs' channel "tavi".
platform::log::Level ProgramLogLevel();

// Installs the process's filter before any thread starts: lines below
// level are dropped, the others written as Qt writes them (through the
// handler installed before, if any). infoBeginnings must outlive the
// process's last line: a static table.
void InstallLogLevels(platform::log::Level level, std::span<const std::string_view> infoBeginnings);

}  // namespace tavi

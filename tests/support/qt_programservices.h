// The program's services as a test hands them to the main window: the
// configuration object and shell-open layer the suite keeps for its run,
// and the status report the test owns.
#pragma once

#include <tavi/core/appinfo.h>
#include <tavi/core/programservices.h>
#include <tavi/core/shellopen.h>

namespace qttest {

inline ProgramServices ServicesWith(AccountStatus& status) {
    return {*AppInfo::GetInstance(), *ShellOpen::GetInstance(), status};
}

}  // namespace qttest

// The start-up and end of the main program Tavi, in order: main makes the
// application object and hands it here. Kept apart from main so that tests
// can run the same order in their own process.
#pragma once

#include <QStringList>

class QApplication;

namespace tavi::shell {

// KEY=value arguments after the program name, each trimmed; keys in any
// case, values as they stand. Only AUTOMODE is known: "true" (exactly) sets
// automode, any other value clears it; later arguments win. Arguments
// without "=" or starting with it are ignored.
void ReadCommandLine(const QStringList& arguments, bool& automode);

// Runs the program on app: the configuration, the single-instance check,
// the login, the main window and the event loop. Returns the exit status:
// the event loop's result, 0 when another instance runs (or a signal ended
// the start), -1 after three refused logins.
int RunProgram(QApplication& app);

}  // namespace tavi::shell

// A private home for Qt tests: HOME and every XDG folder point into a temp
// folder, so nothing touches the real user's files.
#pragma once

#include <QString>

namespace testhome {

// Call first in main, before anything reads the XDG paths. False when no
// temp folder could be made.
bool Setup();
QString Home();
QString DataHome();    // $XDG_DATA_HOME
QString ConfigHome();  // $XDG_CONFIG_HOME

}  // namespace testhome

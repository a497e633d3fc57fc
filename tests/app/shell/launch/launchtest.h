// Shared by the game-launch tests: the shell layer's recorder, and the
// waits of the home page tests.
#pragma once

#include <tavi/core/shellopen.h>

RecordingShellBackend& Recorder();

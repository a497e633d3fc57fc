// For the suites whose code opens links and programs: the shell-open layer
// on a recording backend, so nothing opens on the desktop.
#pragma once

#include <tavi/core/shellopen.h>

#include <memory>
#include <utility>

namespace qttest {

// The recorder put behind ShellOpen; it lives until ShellOpen is released.
inline RecordingShellBackend* RecordShellOpen() {
    auto recorder = std::make_unique<RecordingShellBackend>();
    RecordingShellBackend* recording = recorder.get();
    ShellOpen::GetInstance()->SetBackend(std::move(recorder));
    return recording;
}

}  // namespace qttest

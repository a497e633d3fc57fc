// For the suites whose code opens links and programs: the shell-open layer
// on a recording backend, so nothing opens on the desktop.
#pragma once

#include <tavi/core/appoptions.h>
#include <tavi/core/shellopen.h>

#include <memory>
#include <utility>

#include "qt_appsuite.h"

namespace qttest {

// The recorder put behind ShellOpen; it lives until ShellOpen is released.
inline RecordingShellBackend* RecordShellOpen() {
    auto recorder = std::make_unique<RecordingShellBackend>();
    RecordingShellBackend* recording = recorder.get();
    ShellOpen::GetInstance()->SetBackend(std::move(recorder));
    return recording;
}

// The recorder behind ShellOpen; a fresh one when a test has put another
// backend in.
inline RecordingShellBackend& ShellRecorder() {
    auto* recorder = dynamic_cast<RecordingShellBackend*>(ShellOpen::GetInstance()->Backend());
    return recorder ? *recorder : *RecordShellOpen();
}

// For the suites that start the main window or its pages: the configuration
// object with the program's options loaded and the shell-open layer on a
// recording backend (ShellRecorder), before the suite's own set-up; both
// released after its tear-down.
inline testmain::Suite WithProgramSettings(testmain::Suite suite) {
    suite.setUp = [setUp = std::move(suite.setUp)] {
        LoadAppSettings(*AppInfo::GetInstance());
        RecordShellOpen();
        return !setUp || setUp();
    };
    suite.tearDown = [tearDown = std::move(suite.tearDown)] {
        if (tearDown) tearDown();
        ShellOpen::ReleaseInstance();
    };
    return WithAppInfo(std::move(suite));
}

}  // namespace qttest

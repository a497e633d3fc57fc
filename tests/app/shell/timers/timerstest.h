// Shared by the main window timer tests: event-loop waits, the recording
// shell backend the test main installs, and a main window built as main
// builds it, with periods long enough that no timer fires by itself (the
// tests call the slots).
#pragma once

#include "../shelltest.h"
#include "qt_programservices.h"
#include "qt_testhome.h"
#include "qt_testkit.h"

#include <tavi/core/accountstatus.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/shell/ulexgame.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <functional>
#include <string>

namespace timerstest {

inline std::string S(const QString& s) { return s.toStdString(); }

inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, {.eventMs = 20, .napMs = 1});
}
inline void Spin(int ms) { qttest::Spin(ms, {.eventMs = 20, .napMs = 1}); }

// The message box, when one was made.
inline TAVIMsgBox* Box() { return TAVIMsgBox::GetInstance(false); }

// The recording backend the test main put behind ShellOpen::GetInstance().
RecordingShellBackend& Recorder();

using shelltest::QuietTimings;

// No pairing, no device ever connected, not in auto mode, nobody logged in;
// the servers on a loopback port that refuses.
inline void FreshStart() {
    qttest::ResetProgramState();
    AppInfo* info = AppInfo::GetInstance();
    const QString refused = QStringLiteral("127.0.0.1:9");
    info->m_UpdateServer = refused;
    info->m_UpdateCheckServer = refused;
    info->m_ServerHost = refused;
    info->m_InterfaceHost = refused;
    info->m_AutoMode = false;
    info->m_DeviceConnected = false;
    info->m_AutoRun = false;
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
    info->m_CurUserStatus.clear();
    info->m_MonthMember = false;
    info->m_LogoffFlag = false;
    info->m_StatusFailCount = 0;
    info->m_PlayTimeWarnLevel = 0;
    info->m_Age = 0;
    info->m_Language = QStringLiteral("enu");
    QFile::remove(PairbookSetting::DefaultFilePath());
    Recorder().m_Entries.clear();
    Recorder().m_Result = true;
}

// The main window after Init and ShowMe, as main leaves it before the
// services start.
struct Window {
    AccountStatus status{*AppInfo::GetInstance()};
    ulexGame w{qttest::ServicesWith(status), nullptr, QuietTimings()};
    Window() {
        w.Init();
        w.ShowMe();
        Spin(20);
    }
};

}  // namespace timerstest

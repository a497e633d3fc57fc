// The desktop's message box and wizard for the phone proxy tests that
// look at what a person sees, and the wizard found as a person's screen
// holds it: the top-level widget named "WizardDlg".
#pragma once

#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/desktopphoneui.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/ui/tavimsgbox.h>

#include <memory>

#include "qt_findwindow.h"

namespace phonetest {

// The program's message box (made when missing) and the desktop's
// PhoneUi over it, handed to the proxy; the box.
inline TAVIMsgBox* UseDesktopUi(iPhoneProxy* proxy) {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
    proxy->SetUi(std::make_unique<tavi::phone::DesktopPhoneUi>(*AppInfo::GetInstance(),
                                                                *ShellOpen::GetInstance(), *proxy, box));
    return box;
}

// The set-up wizard once it has been made, else null.
inline WizardDlg* FindWizard() { return qttest::FindWindow<WizardDlg>(QStringLiteral("WizardDlg")); }

}  // namespace phonetest

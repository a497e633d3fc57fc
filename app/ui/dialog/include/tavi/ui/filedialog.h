// FileDialog: the system's file dialogs behind one small class, so that a
// step which asks the user for a file can be driven by a test: the real
// dialogs by default, a test's own answers where one is handed in.
#pragma once

#include <QString>

class QWidget;

namespace tavi::ui {

class FileDialog {
public:
    FileDialog() = default;
    virtual ~FileDialog() = default;
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // The file the user chose to open; empty when the dialog was cancelled.
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter);
};

}  // namespace tavi::ui

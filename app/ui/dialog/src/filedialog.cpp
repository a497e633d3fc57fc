/*
 * Hands the request to Qt's static file picker, whose null string on cancel passes through
 * unchanged.
 */
#include <tavi/ui/filedialog.h>

#include <QFileDialog>

namespace tavi::ui {

QString FileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

}  // namespace tavi::ui

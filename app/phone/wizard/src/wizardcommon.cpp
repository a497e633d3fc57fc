/*
 * Builds the pages' labels from one style sheet, so font sizes go through the DPI rule in one
 * place, and passes warnings to the shared message box.
 */
#include "wizardcommon.h"

#include <tavi/core/pathutil.h>
#include <tavi/ui/dpirule.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDir>
#include <QLabel>
#include <QtDebug>

namespace tavi::phone {

QString WizardLabelStyle(int points, const QString& color) {
    return QStringLiteral("QLabel{font: %1pt; font-family: Arial; font-weight: bold; color: %2;}")
        .arg(DpiRulePoints(points))
        .arg(color);
}

QLabel* MakeWizardLabel(QWidget* parent, int x, int y, int w, int h, int points, const QString& color,
                        const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setStyleSheet(WizardLabelStyle(points, color));
    label->setGeometry(x, y, w, h);
    return label;
}

int ShowWizardWarning(const QString& text, int style) {
    // There may be no box; the warning then reaches only the log, so callers must not read
    // MBR_NONE as the user's answer.
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (!box) {
        qWarning("wizard: no message box for a warning");
        return MBR_NONE;
    }
    return box->ShowMsg(tavi::ui::MsgBoxRequest(text, style));
}

QString WizardAppPath() { return QDir::fromNativeSeparators(GetProgramFolder()); }

}  // namespace tavi::phone

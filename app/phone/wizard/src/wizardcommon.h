// What the wizard's pages share: their label styles and the warning box.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tavi::phone {

// The pages' text colours: warnings, titles and links red, the rest grey,
// and a blue for the device-choice page's note. The grey and the blue are
// light ones: the wizard's background is dark, and a dark grey or a plain
// blue on it cannot be read.
inline const QString kRed = QStringLiteral("#ff3366");
inline const QString kGrey = QStringLiteral("#aaaaaa");
inline const QString kBlue = QStringLiteral("#6699ff");

// A text beside a page's picture, which stands at x 250, starts at x 10
// and keeps 10 pixels clear of it, however its lines break.
inline constexpr int kTextBesidePictureWidth = 230;
// A step title fits its 12-point text with the letters' descent.
inline constexpr int kStepTitleHeight = 25;

// "QLabel{font: <points x DPI rule>pt; font-family: Arial; font-weight: bold; color: <color>;}"
QString WizardLabelStyle(int points, const QString& color);
// A word-wrapped label at (x, y), w x h, with that style and text.
QLabel* MakeWizardLabel(QWidget* parent, int x, int y, int w, int h, int points, const QString& color,
                        const QString& text);
// The modal warning box, text left and vertically centred, queued when the
// box is busy; the box's result, MBR_NONE when there is no box.
int ShowWizardWarning(const QString& text, int style);
// The program folder with "/" separators.
QString WizardAppPath();

}  // namespace tavi::phone

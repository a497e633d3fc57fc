// Widget helpers: the common look of the main program's pages, which are
// drawn from picture files with white text on dark backgrounds. GUI thread
// only; every page calls them while it builds its widgets.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;

// The family "Arial", everything else at the application's defaults.
QFont GetDefaultFont();

// The picture at path, from a process-wide cache (path compared exactly,
// never trimmed, cleared when the application object goes). A miss reads the
// file (format from its content and name) and keeps the picture when it is
// at least 2 x 2; a picture that fails to load or is 1 pixel wide or high is
// returned without being kept (possibly null), so a later call reads the
// disk again.
QPixmap LoadCachedPixmap(const QString& path);

// Shows the picture at path in label, gives the label the picture's size
// and moves it to (x, y). A null label, or a picture that cannot be loaded,
// leaves everything as it was.
void SetLabelPixmap(QLabel* label, int x, int y, const QString& path);

// Moves label to (x, y), gives it the default font and white text, sets
// text, and resizes it to width x height when both are above 0.
void SetLabelText(QLabel* label, int x, int y, int width, int height, const QString& text);

// A picture button: its style sheet draws the pictures named normal, hover,
// pressed and (when not empty) disabled from the program's picture folder
// (GetGameImagePath), white bold text; the button gets the default font,
// the size of the normal picture (0 x 0 when it is missing), the position
// (x, y), the pointing-hand cursor and text.
void SetButtonStyle(QPushButton* button, int x, int y, const QString& normal, const QString& hover,
                    const QString& pressed, const QString& disabled, const QString& text);

// The style sheet SetButtonStyle gives, from the four picture paths.
QString ButtonStyleSheet(const QString& normalPath, const QString& hoverPath, const QString& pressedPath,
                         const QString& disabledPath);

// The desktop's logical horizontal DPI (96 when there is no screen).
int GetScreenDpiX();

// 96 / GetScreenDpiX(): pages multiply the point sizes of their style sheets
// by it so that texts keep their pixel size on larger DPI settings.
double GetDpiScale();

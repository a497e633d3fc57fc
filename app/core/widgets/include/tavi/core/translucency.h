// Translucent top-level windows only where something blends them onto the
// screen. Under X11 without a compositing manager an ARGB window is copied
// to the screen as it is, and where two of them overlap (a box over the
// translucent main window) the box's pixels can stay off the screen. GUI
// thread only.
#pragma once

class QColor;
class QWidget;

// Whether translucent windows are blended onto the screen: under X11 when a
// compositing manager owns the "_NET_WM_CM_S<n>" selection of the display's
// default screen (false when the X server cannot be asked); true on every
// other platform, which composites itself or has no screen at all.
bool WindowsComposited();

// Makes window, a top-level widget not yet shown, translucent when
// WindowsComposited(); otherwise opaque, with what its pictures leave
// uncovered (their rounded corners) filled with fill. A null window is
// ignored.
void SetTranslucentWhereComposited(QWidget* window, const QColor& fill);

/*
 * Shrinks fonts for 113 to 120 DPI only: DpiRuleScale(120) gives 96 / 120 = 0.8, while 112 and 144
 * give 1.
 */
#include <tavi/ui/dpirule.h>

#include <tavi/core/widgethelper.h>

double DpiRuleScale(int dpi) { return (dpi > 112 && dpi <= 120) ? 96.0 / dpi : 1.0; }

double DpiRuleScale() {
    const int dpi = GetScreenDpiX();
    return (dpi > 112 && dpi <= 120) ? GetDpiScale() : 1.0;
}

// The cast drops the fraction: 9 points at 0.8 make 7.2 and become 7.
int DpiRulePoints(int points) { return static_cast<int>(points * DpiRuleScale()); }

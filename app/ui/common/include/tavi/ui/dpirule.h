// The DPI rule of page fonts: point sizes are multiplied by 96 / DPI when
// the desktop's logical DPI is above 112 and at most 120 (the one setting
// whose larger fonts overflow the fixed layouts), else by 1.
#pragma once

// The factor for a logical DPI.
double DpiRuleScale(int dpi);
// The factor for the desktop (GetScreenDpiX).
double DpiRuleScale();
// points x DpiRuleScale(), cut to a whole number.
int DpiRulePoints(int points);

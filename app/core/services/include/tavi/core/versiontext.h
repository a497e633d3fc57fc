// The form of a version that a version list may publish, checked by the
// main program's update checks and by the updater alike.
#pragma once

#include <QString>

// Dotted numbers: one or more runs of the digits 0-9 joined by single dots
// ("1.0.0.6092", "7"), optionally after one "V" or "v" (the form of the
// program's own built-in version, "V1.0.0.6091"). Nothing else: no blank,
// sign, letter or path character, no empty part.
bool IsDottedVersion(const QString& version);

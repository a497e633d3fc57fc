// The generated source files that carry the modules' model values.
#pragma once

#include <string>
#include <vector>

#include <swing/trainer.h>

namespace swing {

// command: how to make the file again; notes: further header lines.
std::string TennisModelSource(const Network& standard, const Network& partner, const std::string& command,
                              const std::vector<std::string>& notes);
std::string GolfModelSource(const Network& network, const std::string& command,
                            const std::vector<std::string>& notes);

// Writes the whole text to a temporary file beside path, then renames it
// over path. False with a reason on any failure (path left as it was).
bool WriteWhole(const std::string& path, const std::string& text, std::string& error);

}  // namespace swing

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

// Networks as plain text ("swing tables 1", then per network its layer
// sizes, scaling pairs and values), for tavi_swing_gen --tables.
std::string TablesText(const std::vector<const Network*>& networks);
// Reads what TablesText wrote; false with a reason on anything else
// (networks then empty).
bool LoadTables(const std::string& path, std::vector<Network>& networks, std::string& error);

// Writes the whole text to a temporary file beside path, then renames it
// over path. False with a reason on any failure (path left as it was).
bool WriteWhole(const std::string& path, const std::string& text, std::string& error);

}  // namespace swing

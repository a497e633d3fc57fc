// The CR LF line form of the account service's requests and of the data its
// pages are handed: lines joined by CR LF, none after the last.
#pragma once

#include <string>
#include <vector>

namespace fakeweb {

// The lines of text between CR LF (one empty line for empty text).
std::vector<std::string> SplitCrLf(const std::string& text);

// Adds what breaks the form to errors: the first line break other than CR
// LF, and a CR LF after the last line.
void AddCrLfErrors(const std::string& text, std::vector<std::string>& errors);

}  // namespace fakeweb

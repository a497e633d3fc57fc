// Where the pipe client finds the server program: a name with "/" is a
// path and is taken as it is; a bare name is looked for in a fixed list of
// folders (never PATH, never the working folder), and the first regular,
// executable file of that name wins.
#pragma once

#include <string>
#include <vector>

namespace padway {

// The folders a bare name is looked for in: the calling program's folder,
// the folder of the library holding `anchor` (a function of it), and that
// folder's ../bin (a build or install tree keeps libraries in lib/ and
// programs in bin/). Missing ones are left out.
std::vector<std::string> ServerSearchFolders(const void* anchor);

// The program to start, or false when there is none.
bool ResolveServerProgram(const std::string& name, const std::vector<std::string>& folders,
                          std::string* path);

}  // namespace padway

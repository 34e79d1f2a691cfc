// What embedding will do to what a user sees of a file, said before it is
// done: one line each.
#pragma once

#include <string>
#include <vector>

namespace mp3cover {

// The warnings for embedding a front cover into the MP3 named by `utf8Path`;
// none for a file that cannot be read (its own check says why).
std::vector<std::string> embedWarnings(const std::string& utf8Path);

}  // namespace mp3cover

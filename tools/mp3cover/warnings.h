// What embedding will do to what a user sees of a file, said before it is
// done: one line each.
#pragma once

#include <string>
#include <vector>

#include "tag_file.h"

namespace mp3cover {

// The warnings for embedding a front cover into the MP3 named by `utf8Path`,
// whose tag `file` holds; none for a file that cannot be read (its own check
// says why).
std::vector<std::string> embedWarnings(const std::string& utf8Path, const TagFile& file);

}  // namespace mp3cover

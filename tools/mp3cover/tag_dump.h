// `mp3cover --show`: the tag of each file as the file holds it, and apart
// from it what an embed would write.
#pragma once

#include <string>
#include <vector>

namespace mp3cover {

// Prints each file's tag on standard output and each file that cannot be
// read on standard error. 0 when every file could be read, 1 otherwise.
int showTags(const std::vector<std::string>& files);

}  // namespace mp3cover

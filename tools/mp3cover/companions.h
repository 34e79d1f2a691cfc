// macOS's AppleDouble companions ("._01 Song.mp3"), which it writes beside
// every file it copies to a disk without its own metadata: named like songs,
// they hold no audio, and a tag would only damage them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mp3cover {

// Whether the file name of `path` begins with "._".
bool isAppleDouble(const std::string& path);

// `paths` without the companions, and how many there were in `leftOut`.
std::vector<std::string> withoutCompanions(const std::vector<std::string>& paths, std::size_t& leftOut);

}  // namespace mp3cover

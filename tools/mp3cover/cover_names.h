// Which picture beside the songs of a folder is the folder's cover.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mp3cover {

// The names looked for, in words, for messages and the help text.
inline constexpr const char* kCoverNamesInWords =
    "cover, folder, front, album or albumart*, as .jpg, .jpeg or .png";

// True when `name` (a file name, UTF-8) could be a folder's cover.
bool isCoverName(const std::string& name);

// The cover among the file names of one folder: the first by the order of
// kCoverNamesInWords (.jpg before .jpeg before .png), case ignored; between
// names of equal rank (several albumart*, or Cover.jpg and cover.jpg where
// case matters), the first in alphabetical order with case ignored, then by
// their bytes. None when no name fits.
std::optional<std::string> pickCoverName(const std::vector<std::string>& names);

// True when `name` ends in ".mp3", case ignored: the files --folders takes for songs.
bool isSongName(const std::string& name);

}  // namespace mp3cover

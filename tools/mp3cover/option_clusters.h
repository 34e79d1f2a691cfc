// Short options as they are usually written: several behind one dash
// (`-qf`), a value attached (`-j2`).
#pragma once

#include <string>
#include <vector>

namespace mp3cover {

// `arguments` with every cluster of short options taken apart: "-qfj2"
// becomes "-q", "-f", "-j", "2". Nothing after "--" is touched, nor "-" or
// a long option.
std::vector<std::string> splitShortOptions(const std::vector<std::string>& arguments);

}  // namespace mp3cover

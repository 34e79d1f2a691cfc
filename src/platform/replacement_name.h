// The name of the new file that stands beside an MP3 while it is replaced,
// for both platforms and for the tests that look for it: hidden (a leading
// dot, and the hidden attribute on Windows), and saying what it is.
#pragma once

#include <string>
#include <string_view>

namespace zaver {

inline std::string replacementName(std::string_view fileName) {
    std::string name;
    name.reserve(fileName.size() + 11);
    name += '.';
    name += fileName;
    name += ".zaver-new";
    return name;
}

}  // namespace zaver

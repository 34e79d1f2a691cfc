// One order for names on each platform, wherever the tool lists files:
// on Windows the order Explorer shows (StrCmpLogicalW: case ignored, runs of
// digits by their value, so 2 before 10), elsewhere the bytes of the UTF-8
// names, as `ls` in the C locale lists them.
#pragma once

#include <string>
#include <vector>

namespace mp3cover {

void sortNames(std::vector<std::string>& utf8Names);

// Whether `a` comes before `b` in that order.
bool namesInOrder(const std::string& a, const std::string& b);

}  // namespace mp3cover

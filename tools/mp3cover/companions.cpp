#include "companions.h"

namespace mp3cover {

bool isAppleDouble(const std::string& path) {
    const std::size_t nameStart = path.find_last_of("/\\") + 1;  // 0 when there is no folder
    return path.compare(nameStart, 2, "._") == 0;
}

std::vector<std::string> withoutCompanions(const std::vector<std::string>& paths, std::size_t& leftOut) {
    std::vector<std::string> kept;
    for (const std::string& path : paths) {
        if (isAppleDouble(path)) {
            ++leftOut;
        } else {
            kept.push_back(path);
        }
    }
    return kept;
}

}  // namespace mp3cover

#include "cover_names.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>

namespace mp3cover {
namespace {

// What people and players name the picture beside the songs; albumart* is
// what a media player leaves (AlbumArtSmall.jpg, AlbumArt_{...}_Large.jpg),
// often smaller than the others, so it comes last.
constexpr std::array<std::string_view, 4> kStems = {"cover", "folder", "front", "album"};
constexpr std::string_view kStemPrefix = "albumart";
constexpr std::array<std::string_view, 3> kExtensions = {".jpg", ".jpeg", ".png"};

// Only ASCII letters fold; the names looked for are ASCII.
std::string folded(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Lower is better; none for a name that is no cover's.
std::optional<std::size_t> rank(const std::string& name) {
    const std::string lower = folded(name);
    for (std::size_t e = 0; e < kExtensions.size(); ++e) {
        const std::string_view extension = kExtensions[e];
        if (lower.size() <= extension.size() || !std::string_view(lower).ends_with(extension)) continue;
        const std::string_view stem = std::string_view(lower).substr(0, lower.size() - extension.size());
        for (std::size_t s = 0; s < kStems.size(); ++s) {
            if (stem == kStems[s]) return s * kExtensions.size() + e;
        }
        if (stem.starts_with(kStemPrefix)) return kStems.size() * kExtensions.size() + e;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool isCoverName(const std::string& name) { return rank(name).has_value(); }

std::optional<std::string> pickCoverName(const std::vector<std::string>& names) {
    std::optional<std::tuple<std::size_t, std::string, std::string>> best;
    for (const std::string& name : names) {
        const auto nameRank = rank(name);
        if (!nameRank) continue;
        auto candidate = std::make_tuple(*nameRank, folded(name), name);
        if (!best || candidate < *best) best = std::move(candidate);
    }
    if (!best) return std::nullopt;
    return std::get<2>(*best);
}

bool isSongName(const std::string& name) {
    return name.size() > 4 && folded(std::string_view(name).substr(name.size() - 4)) == ".mp3";
}

}  // namespace mp3cover

#include "name_patterns.h"

namespace mp3cover {
namespace {

#ifdef _WIN32
constexpr bool kIgnoreCase = true;
#else
constexpr bool kIgnoreCase = false;
#endif

char folded(char c, bool ignoreCase) noexcept {
    return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string slashed(std::string_view path) {
    std::string result(path);
#ifdef _WIN32
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
#endif
    return result;
}

}  // namespace

std::optional<std::string> unsupportedPattern(std::string_view pattern) {
    const std::string quoted = "'" + std::string(pattern) + "'";
    if (pattern.find_first_of("[]") != std::string_view::npos) {
        return "--exclude takes * and ? only, not a class in [ ]: " + quoted;
    }
    const char last = pattern.empty() ? '\0' : pattern.back();
    if (last == '/' || last == '\\') {
        return "--exclude matches a folder by its name without a / at the end: " + quoted + " leaves out nothing";
    }
    return std::nullopt;
}

bool matchesPattern(std::string_view pattern, std::string_view text, bool ignoreCase) noexcept {
    // Greedy with one point to return to: the last `*` seen.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || folded(pattern[p], ignoreCase) == folded(text[t], ignoreCase))) {
            // `?` takes one byte; a character outside ASCII is several.
            if (pattern[p] == '?') {
                while (t + 1 < text.size() && (static_cast<unsigned char>(text[t + 1]) & 0xC0) == 0x80) ++t;
            }
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool NamePatterns::excludes(std::string_view path, std::string_view name) const {
    for (const std::string& pattern : patterns_) {
        const std::string wanted = slashed(pattern);
        const bool wholePath = wanted.find('/') != std::string::npos;
        if (matchesPattern(wanted, wholePath ? std::string_view(slashed(path)) : name, kIgnoreCase)) return true;
    }
    return false;
}

bool NamePatterns::excludesPath(std::string_view path) const {
    const std::string forward = slashed(path);
    std::string_view name = forward;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return excludes(path, name);
}

}  // namespace mp3cover

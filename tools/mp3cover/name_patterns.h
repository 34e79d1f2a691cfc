// --exclude: names left out of a run, by shell-like patterns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mp3cover {

// `*` any run of characters, `?` any one, anything else itself; case is
// ignored on Windows, where file names ignore it too. A pattern without a
// slash is matched against a file's or folder's own name, one with a slash
// against the whole path as the tool prints it (with `/` for `\` on Windows).
class NamePatterns {
public:
    explicit NamePatterns(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}

    bool empty() const noexcept { return patterns_.empty(); }
    // True when any pattern matches the entry `name` at `path` (both UTF-8).
    bool excludes(std::string_view path, std::string_view name) const;
    // The same for a path alone, whose name is its last part.
    bool excludesPath(std::string_view path) const;

private:
    std::vector<std::string> patterns_;
};

// What in `pattern` the matcher does not take, in words for the user; none
// when it takes all of it. A class (`[abc]`) and a pattern ending in `/`
// would otherwise match nothing at all, without a word.
std::optional<std::string> unsupportedPattern(std::string_view pattern);

// Whether `text` matches the whole of `pattern`.
bool matchesPattern(std::string_view pattern, std::string_view text, bool ignoreCase) noexcept;

}  // namespace mp3cover

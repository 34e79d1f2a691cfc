/*
 * Names a call's new file beside an MP3 and recognises such names again. A path is split into
 * folder and name, a fresh token goes with the name into replacementName, and the folder is put
 * back in front.
 */
#include "new_file_name_posix.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include <unistd.h>

#include "replacement_name.h"
#include "system_calls_posix.h"

namespace zaver::posix {

bool splitPath(const char* path, PathParts& parts) {
    const std::string whole(path);
    const std::size_t slash = whole.rfind('/');
    if (slash == std::string::npos) {
        parts = {".", whole};
    } else {
        // "/a.mp3" keeps "/" as its folder, not an empty string; "dir/" leaves an empty name,
        // refused below.
        parts = {slash == 0 ? "/" : whole.substr(0, slash), whole.substr(slash + 1)};
    }
    return !parts.name.empty() && parts.name != "." && parts.name != "..";
}

std::string pathIn(const std::string& folder, const std::string& name) {
    // Root adds nothing, giving "/a.mp3" and not "//a.mp3".
    return (folder == "/" ? "" : folder) + "/" + name;
}

std::uint64_t drawToken() noexcept {
    std::uint64_t token = 0;
    // An error or a short count falls through to the clock.
    if (systemCalls.getrandom != nullptr && systemCalls.getrandom(&token, sizeof token, 0x1 /* GRND_NONBLOCK */) ==
                                                static_cast<ssize_t>(sizeof token)) {
        return token;
    }
    // No entropy to be had yet (early boot): a clock, the process and a
    // count still make two calls' names differ.
    static std::atomic<std::uint64_t> count{0};
    std::uint64_t mixed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    mixed ^= static_cast<std::uint64_t>(::getpid()) << 40;
    mixed += ++count * 0x9E3779B97F4A7C15ull;
    // Shift-xor and odd multiplier are both reversible in 64 bits, so different values stay
    // different.
    mixed ^= mixed >> 31;
    return mixed * 0xBF58476D1CE4E5B9ull;
}

std::string newFilePath(const PathParts& parts) { return pathIn(parts.folder, replacementName(parts.name, drawToken())); }

bool isNewFileName(const std::string& name, const char* candidate) {
    return isReplacementName<char>(candidate, name, [](std::string_view a, std::string_view b) { return a == b; });
}

}  // namespace zaver::posix

#include "new_file_name_posix.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include <unistd.h>

#include "system_calls_posix.h"

namespace zaver::posix {

namespace {

constexpr char kMark[] = ".zaver-";
constexpr char kEnd[] = ".new";
constexpr std::size_t kDigits = 16;

}  // namespace

bool splitPath(const char* path, PathParts& parts) {
    const std::string whole(path);
    const std::size_t slash = whole.rfind('/');
    if (slash == std::string::npos) {
        parts = {".", whole};
    } else {
        parts = {slash == 0 ? "/" : whole.substr(0, slash), whole.substr(slash + 1)};
    }
    return !parts.name.empty() && parts.name != "." && parts.name != "..";
}

std::string pathIn(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

std::uint64_t drawToken() noexcept {
    std::uint64_t token = 0;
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
    mixed ^= mixed >> 31;
    return mixed * 0xBF58476D1CE4E5B9ull;
}

std::string newFileName(const std::string& name, std::uint64_t token) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string result;
    result.reserve(1 + name.size() + sizeof kMark + kDigits + sizeof kEnd);
    result += '.';
    result += name;
    result += kMark;
    for (int shift = 60; shift >= 0; shift -= 4) result += kHex[(token >> shift) & 0xF];
    result += kEnd;
    return result;
}

bool isNewFileName(const std::string& name, const char* candidate) noexcept {
    const std::size_t length = std::strlen(candidate);
    const std::size_t markLength = sizeof kMark - 1;
    const std::size_t endLength = sizeof kEnd - 1;
    if (length != 1 + name.size() + markLength + kDigits + endLength) return false;
    if (candidate[0] != '.' || name.compare(0, name.size(), candidate + 1, name.size()) != 0) return false;
    const char* mark = candidate + 1 + name.size();
    if (std::memcmp(mark, kMark, markLength) != 0) return false;
    const char* digits = mark + markLength;
    for (std::size_t i = 0; i < kDigits; ++i) {
        const char c = digits[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return std::memcmp(digits + kDigits, kEnd, endLength) == 0;
}

}  // namespace zaver::posix

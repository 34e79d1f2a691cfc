#include "failure_reason.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "console.h"
#include "files.h"

namespace mp3cover {
namespace {

namespace fs = std::filesystem;

// A new tag holds the picture, some bytes around it and 2048 of padding;
// this much beyond the picture is plenty.
constexpr std::uintmax_t kTagAllowance = 64 * 1024;

bool canCreateFileIn(const fs::path& folder) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path probe = folder / ("mp3cover-probe-" + std::to_string(stamp));
    bool created = false;
    {
        std::ofstream out(probe, std::ios::binary);
        created = static_cast<bool>(out);
    }
    std::error_code ignored;
    if (created) fs::remove(probe, ignored);
    return created;
}

std::string inBytes(std::uintmax_t count) { return std::to_string(count) + " bytes"; }

std::optional<std::string> temporaryFolderProblem(std::uintmax_t needed) {
    const fs::path folder = temporaryFolder();
    const std::string name = utf8FromPath(folder);
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (folder.empty() || status.type() == fs::file_type::not_found) {
        return "the temporary folder " + name + " does not exist";
    }
    if (status.type() != fs::file_type::directory) return "the temporary folder " + name + " is not a folder";
    if (!canCreateFileIn(folder)) return "the temporary folder " + name + " is not writable";
    const fs::space_info space = fs::space(folder, error);
    if (!error && space.available < needed) {
        return "the temporary folder " + name + " is too small (" + inBytes(space.available) + " free, about " +
               inBytes(needed) + " needed)";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> likelyFailureReason(const std::string& mp3, std::uintmax_t coverLength) {
    const fs::path path = pathFromUtf8(mp3);
    std::error_code error;
    const std::uintmax_t mp3Length = fs::file_size(path, error);
    if (error) return std::nullopt;
    // The new file goes through the temporary folder whole.
    if (auto problem = temporaryFolderProblem(mp3Length + coverLength + kTagAllowance)) return problem;

    const fs::space_info space = fs::space(fs::absolute(path, error).parent_path(), error);
    if (!error && space.available < coverLength + kTagAllowance) {
        return "no room on the disk that holds it (" + inBytes(space.available) + " free)";
    }
    const fs::perms perms = fs::status(path, error).permissions();
    if (!error && (perms & fs::perms::owner_write) == fs::perms::none) return "it is read-only";
    std::string problem;
    if (!canOpenForWriting(mp3, problem)) return "another program holds it: it " + problem;
    return std::nullopt;
}

}  // namespace mp3cover

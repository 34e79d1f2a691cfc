#include "folders.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "cover_names.h"
#include "files.h"

namespace mp3cover {
namespace fs = std::filesystem;

namespace {

struct Pending {
    fs::path path;
    std::string coverAbove;
};

struct Listing {
    std::vector<std::string> songs;
    std::vector<std::string> links;
    std::vector<std::string> coverNames;
    std::vector<std::string> subfolders;
};

std::optional<std::string> rootProblem(const fs::path& root) {
    std::error_code error;
    const fs::file_status status = fs::status(root, error);
    if (status.type() == fs::file_type::not_found) return "no such folder";
    if (error) return "cannot be examined (" + error.message() + ")";
    if (status.type() != fs::file_type::directory) return "is not a folder";
    return std::nullopt;
}

// The entries of one folder by kind; their UTF-8 names, sorted.
std::optional<Listing> list(const fs::path& folder, const NamePatterns& excluded, std::string& problem) {
    Listing listing;
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = utf8FromPath(entry->path().filename());
        if (!excluded.empty() && excluded.excludes(utf8FromPath(entry->path()), name)) continue;
        std::error_code typeError;
        const fs::file_type type = entry->symlink_status(typeError).type();
        if (typeError) continue;  // gone since it was listed
        if (type == fs::file_type::directory) {
            listing.subfolders.push_back(name);
        } else if (type == fs::file_type::regular) {
            if (isSongName(name)) listing.songs.push_back(name);
            if (isCoverName(name)) listing.coverNames.push_back(name);
        } else if (type == fs::file_type::symlink) {
            // A song behind a link belongs to another folder and its cover.
            if (isSongName(name)) listing.links.push_back(name);
            if (isCoverName(name) && fs::is_regular_file(entry->status(typeError))) listing.coverNames.push_back(name);
        }
    }
    if (error) {
        problem = "cannot be read (" + error.message() + ")";
        return std::nullopt;
    }
    std::sort(listing.songs.begin(), listing.songs.end());
    std::sort(listing.links.begin(), listing.links.end());
    std::sort(listing.subfolders.begin(), listing.subfolders.end());
    return listing;
}

// One name for a folder however it is reached.
std::string identity(const fs::path& folder) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (error) canonical = fs::absolute(folder, error);
    return utf8FromPath(canonical);
}

// `mp3cover --folders --inherit Album/CD1` walks up to nothing: the cover
// beside CD1 is only named.
std::string coverBeyond(const fs::path& root) {
    std::error_code error;
    const fs::path above = fs::absolute(root, error).lexically_normal().parent_path();
    if (error || above.empty()) return {};
    std::string problem;
    const auto listing = list(above, NamePatterns({}), problem);
    if (!listing) return {};
    const auto cover = pickCoverName(listing->coverNames);
    if (!cover) return {};
    return utf8FromPath((root / "..").lexically_normal() / pathFromUtf8(*cover));
}

}  // namespace

std::vector<AlbumFolder> walkFolders(const std::vector<std::string>& roots, const NamePatterns& excluded) {
    std::vector<AlbumFolder> found;
    std::map<std::string, std::string> walked;  // identity -> the name it was walked under
    for (const std::string& root : roots) {
        const fs::path rootPath = pathFromUtf8(root);
        if (auto problem = rootProblem(rootPath)) {
            found.push_back(AlbumFolder{root, {}, {}, {}, {}, *problem, {}, {}});
            continue;
        }
        // Depth first, by hand: a deep tree cannot exhaust the stack.
        std::vector<Pending> pending{{rootPath, {}}};
        while (!pending.empty()) {
            Pending next = std::move(pending.back());
            pending.pop_back();
            AlbumFolder folder;
            folder.path = next.path == rootPath ? root : utf8FromPath(next.path);
            folder.coverAbove = next.coverAbove;

            const auto [earlier, isNew] = walked.emplace(identity(next.path), folder.path);
            if (!isNew) {
                folder.walkedAs = earlier->second;
                folder.coverAbove.clear();
                found.push_back(std::move(folder));
                continue;
            }
            const auto listing = list(next.path, excluded, folder.problem);
            if (!listing) {
                folder.coverAbove.clear();
                found.push_back(std::move(folder));
                continue;
            }
            if (auto cover = pickCoverName(listing->coverNames)) folder.cover = utf8FromPath(next.path / pathFromUtf8(*cover));
            if (folder.cover.empty() && next.path == rootPath) folder.coverBeyondRoot = coverBeyond(rootPath);
            for (const std::string& song : listing->songs) folder.songs.push_back(utf8FromPath(next.path / pathFromUtf8(song)));
            for (const std::string& link : listing->links) folder.links.push_back(utf8FromPath(next.path / pathFromUtf8(link)));

            const std::string& coverBelow = folder.cover.empty() ? folder.coverAbove : folder.cover;
            for (auto sub = listing->subfolders.rbegin(); sub != listing->subfolders.rend(); ++sub) {
                pending.push_back({next.path / pathFromUtf8(*sub), coverBelow});
            }
            if (!folder.songs.empty() || !folder.links.empty()) found.push_back(std::move(folder));
        }
    }
    return found;
}

}  // namespace mp3cover

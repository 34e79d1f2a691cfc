#include "folders.h"

#include <cerrno>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "cover_names.h"
#include "files.h"
#include "folder_listing.h"
#include "name_order.h"
#include "system_name.h"

namespace mp3cover {
namespace fs = std::filesystem;

namespace {

// A folder still to walk, by its name as the lines print it.
struct Pending {
    std::string path;
    std::string coverAbove;
    bool throughLink = false;  // reached through a symbolic link below the PATH
};

struct Listing {
    std::vector<std::string> songs;
    std::vector<std::string> links;
    std::vector<std::string> coverNames;
    std::vector<std::string> subfolders;
    std::vector<std::string> linkedFolders;  // symbolic links to folders
};

std::string joined(const std::string& folder, const std::string& name) {
    return utf8FromPath(pathFromUtf8(folder) / pathFromUtf8(name));
}

std::optional<std::string> rootProblem(const std::string& root) {
    std::error_code error;
    const fs::file_status status = fs::status(SystemName(root).path(), error);
    if (status.type() == fs::file_type::not_found) return "no such folder";
    if (error) return "cannot be examined (" + error.message() + ")";
    if (status.type() != fs::file_type::directory) return "is not a folder";
    return std::nullopt;
}

// The entries of one folder by kind; their UTF-8 names, sorted. An entry
// whose kind cannot be learned (a folder that may be listed but not
// entered) makes the folder unreadable rather than quietly smaller.
std::optional<Listing> list(const std::string& folder, const NamePatterns& excluded, std::string& problem) {
    Listing listing;
    std::vector<FolderEntry> entries;
    std::error_code error;
    listFolder(folder, entries, error);
    for (const FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        if (!excluded.empty() && excluded.excludes(joined(folder, name), name)) continue;
        switch (entry.kind) {
        case FolderEntry::Kind::folder:
            listing.subfolders.push_back(name);
            break;
        case FolderEntry::Kind::file:
            if (isSongName(name)) listing.songs.push_back(name);
            if (isCoverName(name)) listing.coverNames.push_back(name);
            break;
        case FolderEntry::Kind::linkToFolder:
            listing.linkedFolders.push_back(name);
            break;
        case FolderEntry::Kind::linkToFile:
            // A song behind a link belongs to another folder and its cover;
            // a picture is only read, so a linked one can be a cover.
            if (isSongName(name)) listing.links.push_back(name);
            if (isCoverName(name)) listing.coverNames.push_back(name);
            break;
        case FolderEntry::Kind::brokenLink:
            if (isSongName(name)) listing.links.push_back(name);
            break;
        case FolderEntry::Kind::other:
            break;
        }
    }
    if (error) {
        problem = "cannot be read (" + error.message() + ")";
        return std::nullopt;
    }
    sortNames(listing.songs);
    sortNames(listing.links);
    sortNames(listing.subfolders);
    sortNames(listing.linkedFolders);
    return listing;
}

// `mp3cover --folders --inherit Album/CD1` walks up to nothing: the cover
// beside CD1 is only named.
std::string coverBeyond(const std::string& root) {
    std::error_code error;
    const fs::path above = fs::absolute(pathFromUtf8(root), error).lexically_normal().parent_path();
    if (error || above.empty()) return {};
    std::string problem;
    const auto listing = list(utf8FromPath(above), NamePatterns({}), problem);
    if (!listing) return {};
    const auto cover = pickCoverName(listing->coverNames);
    if (!cover) return {};
    return utf8FromPath((pathFromUtf8(root) / "..").lexically_normal() / pathFromUtf8(*cover));
}

}  // namespace

std::vector<AlbumFolder> walkFolders(const std::vector<std::string>& roots, const NamePatterns& excluded) {
    std::vector<AlbumFolder> found;
    std::map<std::string, std::string> walked;  // identity -> the name it was walked under
    for (const std::string& root : roots) {
        if (auto problem = rootProblem(root)) {
            found.push_back(AlbumFolder{root, {}, {}, {}, {}, *problem, {}, {}});
            continue;
        }
        // Depth first, by hand: a deep tree cannot exhaust the stack. Linked
        // folders wait until the PATH's own folders are walked, so that a
        // link to one of them (or back up) finds it walked under its own name.
        std::vector<Pending> pending{{root, {}, false}};
        std::deque<Pending> linked;
        while (!pending.empty() || !linked.empty()) {
            if (pending.empty()) {
                pending.push_back(std::move(linked.front()));
                linked.pop_front();
            }
            Pending next = std::move(pending.back());
            pending.pop_back();
            AlbumFolder folder;
            folder.path = next.path;
            folder.coverAbove = next.coverAbove;

            const auto [earlier, isNew] = walked.emplace(folderIdentity(next.path), folder.path);
            if (!isNew) {
                // Through a link, a folder walked already has given its songs their lines.
                if (next.throughLink) continue;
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
            if (auto cover = pickCoverName(listing->coverNames)) folder.cover = joined(next.path, *cover);
            if (folder.cover.empty() && next.path == root) folder.coverBeyondRoot = coverBeyond(root);
            for (const std::string& song : listing->songs) folder.songs.push_back(joined(next.path, song));
            for (const std::string& link : listing->links) folder.links.push_back(joined(next.path, link));

            const std::string& coverBelow = folder.cover.empty() ? folder.coverAbove : folder.cover;
            for (auto sub = listing->subfolders.rbegin(); sub != listing->subfolders.rend(); ++sub) {
                pending.push_back({joined(next.path, *sub), coverBelow, next.throughLink});
            }
            for (const std::string& sub : listing->linkedFolders) linked.push_back({joined(next.path, sub), coverBelow, true});
            if (!folder.songs.empty() || !folder.links.empty()) found.push_back(std::move(folder));
        }
    }
    return found;
}

}  // namespace mp3cover

#include "collection.h"

#include <cstdio>
#include <map>
#include <optional>
#include <system_error>

#include "cover_names.h"
#include "dry_run.h"
#include "embed.h"
#include "files.h"
#include "folders.h"
#include "id3/picture.h"
#include "plan.h"

namespace mp3cover {
namespace {

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string fileName(const std::string& path) { return utf8FromPath(pathFromUtf8(path).filename()); }

class PlanBuilder {
public:
    explicit PlanBuilder(const FoldersRequest& request) : request_(request) {}

    void add(const AlbumFolder& folder) {
        if (!folder.problem.empty()) {
            decide(folder.path, Outcome::Kind::failed, folder.problem);
            return;
        }
        if (!folder.walkedAs.empty()) {
            decide(folder.path, Outcome::Kind::skipped, "the same folder as " + folder.walkedAs + ", walked already");
            return;
        }
        const bool inherited = folder.cover.empty() && request_.inherit && !folder.coverAbove.empty();
        const std::string& cover = inherited ? folder.coverAbove : folder.cover;
        if (cover.empty()) {
            if (folder.songs.empty()) return;  // links alone: nothing of its own to skip
            std::string reason = "no cover for its " + count(folder.songs.size(), "MP3 file", "MP3 files") +
                                 " (none of " + kCoverNamesInWords + ")";
            if (!folder.coverAbove.empty()) reason += "; --inherit would use " + folder.coverAbove;
            decide(folder.path, Outcome::Kind::skipped, reason);
            return;
        }
        std::vector<std::string> warnings;
        if (auto problem = checkCover(cover, request_.force, request_.quiet, warnings)) {
            decide(folder.path, Outcome::Kind::failed,
                   "its cover " + cover + " " + problem->message + "; no file in it was changed" +
                       (problem->forceWould.empty() ? ""
                                                   : "; --force would embed it as it is into this folder's MP3 files, "
                                                     "labelled " + std::string(zaver::id3::mimeTypeForPath(cover))));
            return;
        }
        const std::size_t folderItem = plan_.items.size();
        decide(folder.path, Outcome::Kind::folder, inherited ? cover + " (inherited)" : fileName(cover));
        plan_.items.back().warnings = std::move(warnings);
        const std::size_t coverIndex = coverFor(cover);
        for (const std::string& song : folder.songs) plan_.items.push_back(fileItem(song, coverIndex, folderItem));
        for (const std::string& link : folder.links) {
            plan_.items.push_back(
                decidedItem(link, false, Outcome::Kind::skipped, "a symbolic link, which --folders does not follow"));
            plan_.items.back().folder = folderItem;
        }
    }

    Plan& plan() { return plan_; }

private:
    void decide(const std::string& folder, Outcome::Kind kind, std::string reason) {
        plan_.items.push_back(decidedItem(folder, true, kind, std::move(reason)));
    }

    // Folders that inherit one cover share it, so that it is read once.
    std::size_t coverFor(const std::string& cover) {
        const auto [known, isNew] = coverIndex_.emplace(cover, plan_.covers.size());
        if (isNew) {
            std::error_code error;  // checked already; 0 would only weaken the reasons given after a failure
            plan_.covers.push_back({cover, std::filesystem::file_size(pathFromUtf8(cover), error)});
        }
        return known->second;
    }

    const FoldersRequest& request_;
    Plan plan_;
    std::map<std::string, std::size_t> coverIndex_;
};

void printSummary(const Counts& counts, bool dryRun) {
    if (counts.folders == 0) {
        std::printf("folders: none with MP3 files\n");
    } else {
        std::string folders = "folders: " + std::to_string(counts.foldersCovered) + " with a cover";
        if (counts.foldersSkipped != 0) folders += ", " + std::to_string(counts.foldersSkipped) + " skipped";
        if (counts.foldersFailed != 0) {
            folders += ", " + std::to_string(counts.foldersFailed) + (dryRun ? " would fail" : " failed");
        }
        std::printf("%s\nfiles:   %s\n", folders.c_str(), fileSummary(counts, dryRun).c_str());
    }
    if (dryRun) std::printf("dry run: no file was changed\n");
    std::fflush(stdout);
}

}  // namespace

int embedFolders(const FoldersRequest& request) {
    PlanBuilder builder(request);
    for (const AlbumFolder& folder : walkFolders(request.paths)) builder.add(folder);
    Plan& plan = builder.plan();
    markRepeats(plan);
    prepare(plan, request.quiet);
    SetMp3CoverArt setCover = nullptr;
    if (!request.dryRun && (setCover = loadLibrary()) == nullptr) return 1;
    const Counts counts =
        request.dryRun ? reportDryRun(plan, request.force) : runPlan(plan, request.jobs, request.force, setCover);
    printSummary(counts, request.dryRun);
    return counts.failed == 0 && counts.foldersFailed == 0 && counts.notStarted == 0 ? 0 : 1;
}

}  // namespace mp3cover

#include "collection.h"

#include <cstdio>
#include <map>
#include <optional>
#include <system_error>

#include "companions.h"
#include "cover_names.h"
#include "dry_run.h"
#include "embed.h"
#include "files.h"
#include "folders.h"
#include "id3/picture.h"
#include "opening_pass.h"
#include "plan.h"
#include "run_record.h"
#include "signals.h"

namespace mp3cover {
namespace {

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string fileName(const std::string& path) { return utf8FromPath(pathFromUtf8(path).filename()); }

class PlanBuilder {
public:
    explicit PlanBuilder(const FoldersRequest& request) : request_(request) {}

    void add(const AlbumFolder& given) {
        AlbumFolder folder = given;
        folder.songs = withoutCompanions(given.songs, companions_);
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
        if (cover.empty() && !folder.songs.empty() && (request_.batch.maxSize || request_.batch.maxBytes)) {
            addOwnCovers(folder);
            return;
        }
        if (cover.empty()) {
            if (folder.songs.empty()) return;  // links alone: nothing of its own to skip
            std::string reason = "no cover for its " + count(folder.songs.size(), "MP3 file", "MP3 files") +
                                 " (none of " + kCoverNamesInWords + ")";
            if (!folder.coverAbove.empty()) reason += "; --inherit would use " + folder.coverAbove;
            if (!folder.coverBeyondRoot.empty()) {
                reason += "; the folder that holds it has the cover " + folder.coverBeyondRoot +
                          ", which --folders takes only for the folders below the PATH it walks: name that folder";
            }
            decide(folder.path, Outcome::Kind::skipped, reason);
            return;
        }
        const ReadyCover& ready = coverFor(cover);
        if (ready.problem) {
            const CoverProblem& problem = *ready.problem;
            decide(folder.path, Outcome::Kind::failed,
                   "its cover " + cover + " " + problem.message + "; no file in it was changed" +
                       (problem.forceWould.empty() ? ""
                                                   : "; --force would embed it as it is into this folder's MP3 files, "
                                                     "labelled " + std::string(zaver::id3::mimeTypeForPath(cover))));
            return;
        }
        const std::size_t folderItem = plan_.items.size();
        std::string named = inherited ? cover + " (inherited)" : fileName(cover);
        // With a limit the line says what its songs get instead; under
        // --max-bytes alone its pixels may stay as they were.
        if (plan_.covers[ready.index].rewritten) {
            named += ", written as a baseline JPEG of " + inPixels(*plan_.covers[ready.index].pixels);
        }
        decide(folder.path, Outcome::Kind::folder, named);
        plan_.items.back().warnings = ready.warnings;
        const std::size_t coverIndex = ready.index;
        for (const std::string& song : folder.songs) plan_.items.push_back(fileItem(song, coverIndex, folderItem));
        addLinks(folder, folderItem);
    }

    Plan& plan() { return plan_; }
    std::size_t companions() const { return companions_; }

private:
    // No cover to give, but limits to keep: each song's own front cover is
    // scaled down in its place where it is beyond them.
    void addOwnCovers(const AlbumFolder& folder) {
        const std::size_t folderItem = plan_.items.size();
        decide(folder.path, Outcome::Kind::folder,
               "no cover (none of " + std::string(kCoverNamesInWords) + "); each song's front cover beyond " +
                   limitsInWords(request_.batch) + " is written within it");
        plan_.items.back().ownCover = true;
        for (const std::string& song : folder.songs) plan_.items.push_back(ownCoverItem(song, folderItem));
        addLinks(folder, folderItem);
    }

    void addLinks(const AlbumFolder& folder, std::size_t folderItem) {
        for (const std::string& link : folder.links) {
            plan_.items.push_back(
                decidedItem(link, false, Outcome::Kind::skipped, kLinkToAFile));
            plan_.items.back().folder = folderItem;
        }
    }

    void decide(const std::string& folder, Outcome::Kind kind, std::string reason) {
        plan_.items.push_back(decidedItem(folder, true, kind, std::move(reason)));
    }

    // A cover checked and made ready once, however many folders share it.
    struct ReadyCover {
        std::size_t index = 0;  // into the plan's covers
        std::optional<CoverProblem> problem;
        std::vector<std::string> warnings;
    };

    const ReadyCover& coverFor(const std::string& cover) {
        const auto known = ready_.find(cover);
        if (known != ready_.end()) return known->second;
        ReadyCover ready;
        std::vector<std::string> notes;  // the folder line says what scaling made
        // After Ctrl-C no song gets it: not worth the time of scaling it.
        BatchOptions options = request_.batch;
        if (interruptionRequested()) {
            options.maxSize.reset();
            options.maxBytes.reset();
        }
        auto made = coverForBatch(cover, options, ready.warnings, notes, ready.problem);
        if (made) {
            ready.index = plan_.covers.size();
            plan_.covers.push_back(std::move(*made));
        }
        return ready_.emplace(cover, std::move(ready)).first->second;
    }

    const FoldersRequest& request_;
    Plan plan_;
    std::map<std::string, ReadyCover> ready_;
    std::size_t companions_ = 0;
};

void printSummary(const Counts& counts, std::size_t companions, bool dryRun) {
    if (companions != 0 || !counts.leftAloneLines.empty()) printLeftAlone(counts, companions, dryRun);
    if (counts.folders == 0) {
        std::printf("folders: none with MP3 files\n");
    } else {
        std::string folders = "folders: " + std::to_string(counts.foldersCovered) + " with a cover";
        if (counts.foldersOwnCovers != 0) {
            folders += ", " + std::to_string(counts.foldersOwnCovers) + " with their songs' own covers";
        }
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
    const BatchOptions& options = request.batch;
    bool stop = false;
    const auto record = recordFor(options, stop);
    if (stop) return 1;
    // From here on Ctrl-C ends the run with its summary, also in the opening pass.
    deferInterruptions();
    PlanBuilder builder(request);
    for (const AlbumFolder& folder : walkFolders(request.paths, NamePatterns(options.excludes))) builder.add(folder);
    Plan& plan = builder.plan();
    takeTimes(plan, options.keepTimes);
    markRepeats(plan);
    examineAll(plan, options, jobsFor(plan, options.jobs));
    SetMp3CoverArt setCover = nullptr;
    if (!options.dryRun && (setCover = loadLibrary()) == nullptr) return 1;
    const Counts counts = options.dryRun ? reportDryRun(plan, options.force)
                                         : runEmbeds(plan, options, setCover, record.get());
    printSummary(counts, builder.companions(), options.dryRun);
    const bool recordWhole = reportRecord(record.get());
    return counts.failed == 0 && counts.foldersFailed == 0 && counts.notStarted == 0 && !interruptionRequested() &&
                   recordWhole
               ? 0
               : 1;
}

}  // namespace mp3cover

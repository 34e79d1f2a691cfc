#include "remove_cover.h"

#include <cstdio>

#include "dry_run.h"
#include "embed.h"
#include "failure_reason.h"
#include "folders.h"
#include "id3/picture.h"
#include "inspect/file_kind.h"
#include "inspect/picture_frame.h"
#include "plan.h"
#include "signals.h"
#include "interface/frame_removal.h"
#include "tag_file.h"
#include "system_name.h"

namespace mp3cover {
namespace {

// Which files have a front cover to take out, and in words what it is.
void prepareRemoval(Plan& plan) {
    for (PlanItem& item : plan.items) {
        if (!item.toEmbed) continue;
        if (auto refusal = refusalBeforeRewriting(item.name, false)) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::failed, *refusal};
            continue;
        }
        const TagFile file = loadTag(item.name);
        if (file.finding() == TagFile::Finding::unreadable) continue;  // the rewrite will say why
        std::optional<zaver::id3::ContentProblem> skipped;
        const auto cover = file.finding() == TagFile::Finding::tagged
                               ? zaver::inspect::findFrontCover(*file.inspection.tag, skipped)
                               : std::nullopt;
        if (!cover) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::done, "has no front cover"};
            continue;
        }
        const auto pixels = zaver::inspect::pictureSize(cover->bytes(), cover->fields.pictureSize);
        item.holds = "its front cover of " + (pixels ? inPixels(*pixels) : std::to_string(cover->fields.pictureSize) + " bytes");
    }
}

// A front cover: a picture frame of type 3 whose content can be read.
bool isFrontCover(const zaver::id3::Tag& tag, const zaver::id3::Frame& frame) {
    if (!zaver::inspect::isPictureFrame(tag, frame)) return false;
    zaver::id3::ContentProblem problem{};
    const auto content = zaver::id3::frameContent(tag, frame, problem);
    if (!content) return false;  // compressed or encrypted: not known to be one
    zaver::inspect::PictureProblem pictureProblem{};
    const auto fields = zaver::inspect::parsePictureFrame(*content, tag.framesVersion, pictureProblem);
    return fields && fields->pictureType == zaver::id3::kPictureTypeFrontCover;
}

Outcome removeOne(const PlanItem& item, const BatchOptions& options) {
    if (auto refusal = refusalBeforeRewriting(item.name, false)) return {Outcome::Kind::failed, *refusal};
    if (const auto code = writeOpenError(item.name)) {
        return {Outcome::Kind::failed, "the front cover could not be removed: " + openFailureReason(*code, item.name) +
                                           "; the file is unchanged"};
    }
    return keepingTimes(item, options.keepTimes, [&] {
        std::size_t removed = 0;
        const zaver::Status status = zaver::rewriteWithout(SystemName(item.name).utf8(), isFrontCover, removed);
        if (!status) {
            return Outcome{Outcome::Kind::failed, "the front cover could not be removed: " +
                                                      openFailureReason(status.code(), item.name) +
                                                      "; the file is unchanged"};
        }
        if (removed == 0) return Outcome{Outcome::Kind::done, "has no front cover"};
        return Outcome{Outcome::Kind::removed, item.holds};
    });
}

std::string summary(const Counts& counts, bool dryRun) {
    std::string text = std::string(dryRun ? "the front cover would be removed from " : "front cover removed from ") +
                       std::to_string(counts.removed) + " of " + std::to_string(counts.files) +
                       (counts.files == 1 ? " file" : " files");
    if (counts.done != 0) text += ", " + std::to_string(counts.done) + (counts.done == 1 ? " had none" : " had none");
    if (counts.failed != 0) text += ", " + std::to_string(counts.failed) + (dryRun ? " would fail" : " failed");
    if (counts.skipped != 0) text += ", " + std::to_string(counts.skipped) + " skipped";
    text += notDoneSummary(counts);
    if (counts.foldersFailed != 0) {
        text += "; " + std::to_string(counts.foldersFailed) + (counts.foldersFailed == 1 ? " folder" : " folders") +
                (dryRun ? " would fail" : " failed");
    }
    return text;
}

// Every song below the folders, whatever cover stands beside it.
void addFolders(Plan& plan, const std::vector<std::string>& roots, const BatchOptions& options) {
    for (const AlbumFolder& folder : walkFolders(roots, NamePatterns(options.excludes))) {
        if (!folder.problem.empty()) {
            plan.items.push_back(decidedItem(folder.path, true, Outcome::Kind::failed, folder.problem));
            continue;
        }
        if (!folder.walkedAs.empty()) continue;  // its songs are in the plan already
        for (const std::string& song : folder.songs) plan.items.push_back(fileItem(song, 0));
        for (const std::string& link : folder.links) {
            plan.items.push_back(
                decidedItem(link, false, Outcome::Kind::skipped, "a symbolic link, which --folders does not follow"));
        }
    }
}

}  // namespace

int removeCovers(const std::vector<std::string>& given, bool walkFolders, const BatchOptions& options) {
    Plan plan;
    if (walkFolders) {
        addFolders(plan, given, options);
    } else {
        for (const std::string& mp3 : withoutExcluded(given, options.excludes)) plan.items.push_back(fileItem(mp3, 0));
    }
    takeTimes(plan, options.keepTimes);
    markRepeats(plan);
    prepareRemoval(plan);
    Counts counts;
    if (options.dryRun) {
        counts = reportDryRun(plan, false, true);
    } else {
        counts = runPlan(plan, options.jobs, [&](const PlanItem& item) { return removeOne(item, options); });
    }
    std::printf("%s\n", summary(counts, options.dryRun).c_str());
    if (options.dryRun) std::printf("dry run: no file was changed\n");
    std::fflush(stdout);
    return counts.failed == 0 && counts.notStarted == 0 && counts.foldersFailed == 0 && !interruptionRequested() ? 0 : 1;
}

}  // namespace mp3cover

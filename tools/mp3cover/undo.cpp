#include "undo.h"

#include <algorithm>
#include <cstdio>

#include "dry_run.h"
#include "embed.h"
#include "failure_reason.h"
#include "id3/picture.h"
#include "inspect/picture_frame.h"
#include "interface/frame_removal.h"
#include "name_order.h"
#include "plan.h"
#include "run_record.h"
#include "system_name.h"
#include "tag_file.h"

namespace mp3cover {
namespace {

// Whether `frame` is a front cover holding the picture the record names.
bool isRecordedCover(const zaver::id3::Tag& tag, const zaver::id3::Frame& frame, const RecordEntry& entry) {
    if (!zaver::inspect::isPictureFrame(tag, frame)) return false;
    zaver::id3::ContentProblem problem{};
    const auto content = zaver::id3::frameContent(tag, frame, problem);
    if (!content) return false;
    zaver::inspect::PictureProblem pictureProblem{};
    const auto fields = zaver::inspect::parsePictureFrame(*content, tag.framesVersion, pictureProblem);
    return fields && fields->pictureType == zaver::id3::kPictureTypeFrontCover &&
           fields->pictureSize == entry.pictureLength &&
           pictureHash(content->data() + fields->pictureOffset, fields->pictureSize) == entry.pictureHash;
}

std::string whatComesBack(const RecordEntry& entry) {
    if (!entry.replaced) return "the cover the run embedded (it had none before)";
    std::string before = "the picture frame it had before";
    // A frame stored compressed or encrypted comes back as it was, unread.
    const bool plain = entry.replacedFlags[0] == 0 && entry.replacedFlags[1] == 0;
    zaver::inspect::PictureProblem problem{};
    const auto fields = plain ? zaver::inspect::parsePictureFrame(*entry.replaced, 3, problem) : std::nullopt;
    if (fields) {
        const auto pixels = zaver::inspect::pictureSize(entry.replaced->data() + fields->pictureOffset, fields->pictureSize);
        before = "its " + std::string(zaver::inspect::pictureTypeName(fields->pictureType)) + " from before (" +
                 (pixels ? inPixels(*pixels) : std::to_string(fields->pictureSize) + " bytes") + ")";
    }
    return "the cover the run embedded; " + before + " is put back";
}

// Which songs still hold what the run embedded.
void prepareUndo(Plan& plan, const std::vector<RecordEntry>& entries) {
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        PlanItem& item = plan.items[i];
        if (!item.toEmbed) continue;
        if (auto refusal = refusalBeforeRewriting(item.name, false)) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::failed, *refusal};
            continue;
        }
        const TagFile file = loadTag(item.name);
        bool found = false;
        if (file.finding() == TagFile::Finding::tagged) {
            const zaver::id3::Tag& tag = *file.inspection.tag;
            zaver::id3::forEachFrame(tag.frames, [&](const zaver::id3::Frame& frame) {
                found = found || isRecordedCover(tag, frame, entries[i]);
            });
        }
        if (!found && file.finding() != TagFile::Finding::unreadable) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::leftAlone,
                            "its front cover is not the one the run embedded any more, so it is left as it is"};
            continue;
        }
        item.holds = whatComesBack(entries[i]);
    }
}

Outcome undoOne(const PlanItem& item, const RecordEntry& entry, const BatchOptions& options) {
    if (auto refusal = refusalBeforeRewriting(item.name, false)) return {Outcome::Kind::failed, *refusal};
    if (const auto code = writeOpenError(item.name)) {
        return Outcome{Outcome::Kind::failed,
                       "could not be undone: " + openFailureReason(*code, item.name) + "; the file is unchanged"};
    }
    return keepingTimes(item, options.keepTimes, [&] {
        bool taken = false;
        const auto edit = [&](const zaver::id3::Tag& tag, zaver::id3::Frame& frame) {
            if (taken || !isRecordedCover(tag, frame, entry)) return zaver::FrameEdit::keep;
            taken = true;
            if (!entry.replaced) return zaver::FrameEdit::drop;
            if (!frame.setData(*entry.replaced)) return zaver::FrameEdit::keep;  // no memory: the song stays as it is
            frame.flags = entry.replacedFlags;
            return zaver::FrameEdit::changed;
        };
        std::size_t edited = 0;
        const zaver::Status status = zaver::rewriteEdited(SystemName(item.name).utf8(), edit, edited);
        if (!status) {
            return Outcome{Outcome::Kind::failed, "could not be undone: " + openFailureReason(status.code(), item.name) +
                                                      "; the file is unchanged"};
        }
        if (edited == 0) {
            return Outcome{Outcome::Kind::leftAlone,
                           "its front cover is not the one the run embedded any more, so it is left as it is"};
        }
        return Outcome{Outcome::Kind::removed, item.holds};
    });
}

std::string summary(const Counts& counts, bool dryRun) {
    std::string text = std::string(dryRun ? "would be undone in " : "undone in ") + std::to_string(counts.removed) +
                       " of " + std::to_string(counts.files) + (counts.files == 1 ? " file" : " files");
    if (counts.leftAlone != 0) text += ", " + std::to_string(counts.leftAlone) + " changed since and left alone";
    if (counts.failed != 0) text += ", " + std::to_string(counts.failed) + (dryRun ? " would fail" : " failed");
    if (counts.skipped != 0) text += ", " + std::to_string(counts.skipped) + " skipped";
    if (counts.notStarted != 0) text += ", " + std::to_string(counts.notStarted) + " not started";
    return text;
}

}  // namespace

int undoRun(const std::string& record, const BatchOptions& options) {
    std::string problem;
    auto entries = readRecord(record, problem);
    if (!entries) {
        std::fprintf(stderr, "mp3cover: the record %s %s\n", record.c_str(), problem.c_str());
        return 1;
    }
    // In the order the run's lines came, whatever order its jobs ended in.
    std::vector<RecordEntry> ordered = std::move(*entries);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const RecordEntry& a, const RecordEntry& b) { return namesInOrder(a.song, b.song); });
    Plan plan;
    for (const RecordEntry& entry : ordered) plan.items.push_back(fileItem(entry.song, 0));
    takeTimes(plan, options.keepTimes);
    prepareUndo(plan, ordered);
    Counts counts;
    if (options.dryRun) {
        counts = reportDryRun(plan, false, true);
    } else {
        counts = runPlan(plan, options.jobs, [&](const PlanItem& item) {
            return undoOne(item, ordered[static_cast<std::size_t>(&item - plan.items.data())], options);
        });
    }
    std::printf("%s\n", summary(counts, options.dryRun).c_str());
    if (options.dryRun) std::printf("dry run: no file was changed\n");
    std::fflush(stdout);
    return counts.failed == 0 && counts.notStarted == 0 ? 0 : 1;
}

}  // namespace mp3cover

#include "plan.h"

#include <utility>

#include "already_done.h"
#include "id3/picture.h"
#include "inspect/file_kind.h"
#include "tag_file.h"
#include "warnings.h"

namespace mp3cover {

PlanItem fileItem(std::string name, std::size_t cover, std::optional<std::size_t> folder) {
    PlanItem item;
    item.name = std::move(name);
    item.cover = cover;
    item.folder = folder;
    item.toEmbed = true;
    return item;
}

PlanItem ownCoverItem(std::string name, std::optional<std::size_t> folder) {
    PlanItem item = fileItem(std::move(name), 0, folder);
    item.ownCover = true;
    return item;
}

PlanItem decidedItem(std::string name, bool isFolder, Outcome::Kind kind, std::string reason) {
    PlanItem item;
    item.name = std::move(name);
    item.isFolder = isFolder;
    item.outcome = {kind, std::move(reason)};
    return item;
}

void Counts::add(const PlanItem& item, Outcome::Kind kind) {
    using Kind = Outcome::Kind;
    if (item.isFolder) {
        ++folders;
        if (kind == Kind::folder) ++(item.ownCover ? foldersOwnCovers : foldersCovered);
        if (kind == Kind::skipped) ++foldersSkipped;
        if (kind == Kind::failed) ++foldersFailed;
        return;
    }
    ++files;
    switch (kind) {
    case Kind::embedded:
        ++embedded;
        break;
    case Kind::done:
        ++done;
        break;
    case Kind::failed:
        ++failed;
        break;
    case Kind::skipped:
        ++skipped;
        break;
    case Kind::notStarted:
        ++notStarted;
        break;
    case Kind::kept:
        ++kept;
        break;
    case Kind::hasCover:
        ++hasCover;
        break;
    case Kind::removed:
        ++removed;
        break;
    case Kind::leftAlone:
        ++leftAlone;
        leftAloneLines.push_back(item.name + ": " + item.outcome.reason);
        break;
    case Kind::folder:
        break;
    }
}

namespace {

std::uint64_t pixelCount(const zaver::inspect::PixelSize& size) {
    return std::uint64_t{size.width} * std::uint64_t{size.height};
}

// The song's front cover as its header tells it, when it has one.
struct FrontCover {
    bool present = false;
    PictureFacts facts;
};

FrontCover frontCoverOf(const TagFile& file) {
    if (file.finding() != TagFile::Finding::tagged) return {};
    std::optional<zaver::id3::ContentProblem> skipped;
    const auto cover = zaver::inspect::findFrontCover(*file.inspection.tag, skipped);
    if (!cover) return {};
    const std::size_t length = cover->fields.pictureSize;
    return {true,
            {zaver::inspect::pictureSize(cover->bytes(), length), length,
             zaver::inspect::isProgressiveJpeg(cover->bytes(), length)}};
}

std::string inWords(const FrontCover& front) {
    if (!front.present) return "it has no front cover";
    if (!front.facts.pixels) return "it has a front cover of a pixel size its header does not give";
    return "it has a front cover of " + inPixels(*front.facts.pixels);
}

Outcome decided(Outcome::Kind kind, std::string reason) { return {kind, std::move(reason)}; }

}  // namespace

void takeTimes(Plan& plan, bool keepTimes) {
    if (!keepTimes) return;
    for (PlanItem& item : plan.items) {
        if (item.toEmbed) item.times = FileTimes::of(item.name, item.timesProblem);
    }
}

void examine(PlanItem& item, const Plan& plan, const BatchOptions& options,
             const std::function<const Bytes*()>& coverBytes) {
    const TagFile file = loadTag(item.name);
    const auto decide = [&](Outcome::Kind kind, std::string reason) {
        item.toEmbed = false;
        item.outcome = decided(kind, std::move(reason));
    };
    if (!item.ownCover) {
        const Cover& cover = plan.covers[item.cover];
        if (file.finding() == TagFile::Finding::tagged &&
            holdsCover(*file.inspection.tag, zaver::id3::mimeTypeForPath(cover.embedPath), cover.length, coverBytes)) {
            decide(Outcome::Kind::done, "already has this cover");
            return;
        }
    }
    const FrontCover front = frontCoverOf(file);
    item.holds = inWords(front);
    if (!options.force) {
        if (auto behind = tagLeftBehind(item.name, file)) {
            decide(Outcome::Kind::leftAlone, *behind);  // the list above the summary names --force
            return;
        }
    }
    if (front.present && options.ifMissing) {
        decide(Outcome::Kind::hasCover, item.holds + " already; --if-missing embeds only where there is none");
        return;
    }
    // A cover beyond the limits is replaced, whatever its pixels.
    const bool beyond = front.present && beyondLimits(front.facts, options);
    if (item.ownCover) {
        if (!front.present) {
            decide(Outcome::Kind::skipped, "it has no front cover to scale, and no cover was given for it");
            return;
        }
        if (!beyond) {
            // A size its header does not give is not known to be beyond them.
            decide(Outcome::Kind::done, item.holds + (front.facts.pixels ? ", within " + limitsInWords(options)
                                                                          : ", so it is left as it is"));
            return;
        }
    } else {
        const Cover& cover = plan.covers[item.cover];
        const auto& pixels = front.facts.pixels;
        if (!beyond && pixels && cover.pixels && !options.replaceLarger && pixelCount(*pixels) > pixelCount(*cover.pixels)) {
            decide(Outcome::Kind::kept, "its front cover of " + inPixels(*pixels) + " is larger than " + cover.path +
                                            " of " + inPixels(*cover.pixels) + ", so it is kept; --replace-larger replaces it");
            return;
        }
    }
    if (!options.quiet) item.warnings = embedWarnings(item.name, file);
}

}  // namespace mp3cover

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
        if (kind == Kind::folder) ++foldersCovered;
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
    case Kind::folder:
        break;
    }
}

namespace {

std::uint64_t pixelCount(const zaver::inspect::PixelSize& size) {
    return std::uint64_t{size.width} * std::uint64_t{size.height};
}

// The song's front cover and its pixel size, when it has one.
struct FrontCover {
    bool present = false;
    std::optional<zaver::inspect::PixelSize> pixels;
};

FrontCover frontCoverOf(const TagFile& file) {
    if (file.finding() != TagFile::Finding::tagged) return {};
    std::optional<zaver::id3::ContentProblem> skipped;
    const auto cover = zaver::inspect::findFrontCover(*file.inspection.tag, skipped);
    if (!cover) return {};
    return {true, zaver::inspect::pictureSize(cover->bytes(), cover->fields.pictureSize)};
}

std::string inWords(const FrontCover& front) {
    if (!front.present) return "it has no front cover";
    if (!front.pixels) return "it has a front cover of a pixel size its header does not give";
    return "it has a front cover of " + inPixels(*front.pixels);
}

}  // namespace

void takeTimes(Plan& plan, bool keepTimes) {
    if (!keepTimes) return;
    for (PlanItem& item : plan.items) {
        if (item.toEmbed) item.times = FileTimes::of(item.name, item.timesProblem);
    }
}

void prepare(Plan& plan, const BatchOptions& options) {
    // One cover in memory at a time: the files of a folder come together.
    std::optional<std::size_t> loaded;
    std::optional<Bytes> picture;
    for (PlanItem& item : plan.items) {
        if (!item.toEmbed) continue;
        const Cover& cover = plan.covers[item.cover];
        const TagFile file = loadTag(item.name);
        const auto pictureBytes = [&]() -> const Bytes* {
            if (loaded != item.cover) {
                std::string ignored;  // unreadable now: not done, and embedding will say why
                picture = readWhole(cover.embedPath, cover.length, ignored);
                loaded = item.cover;
            }
            return picture ? &*picture : nullptr;
        };
        if (file.finding() == TagFile::Finding::tagged &&
            holdsCover(*file.inspection.tag, zaver::id3::mimeTypeForPath(cover.embedPath), cover.length, pictureBytes)) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::done, "already has this cover"};
            continue;
        }
        const FrontCover front = frontCoverOf(file);
        item.holds = inWords(front);
        if (front.present && options.ifMissing) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::hasCover, item.holds + " already; --if-missing embeds only where there is none"};
            continue;
        }
        if (front.pixels && cover.pixels && !options.replaceLarger && pixelCount(*front.pixels) > pixelCount(*cover.pixels)) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::kept, "its front cover of " + inPixels(*front.pixels) + " is larger than " +
                                                     cover.path + " of " + inPixels(*cover.pixels) +
                                                     ", so it is kept; --replace-larger replaces it"};
            continue;
        }
        if (!options.quiet) item.warnings = embedWarnings(item.name, file);
    }
}

}  // namespace mp3cover

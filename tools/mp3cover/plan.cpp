#include "plan.h"

#include <utility>

#include "already_done.h"
#include "id3/picture.h"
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
    case Kind::folder:
        break;
    }
}

void prepare(Plan& plan, bool quiet) {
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
                picture = readWhole(cover.path, cover.length, ignored);
                loaded = item.cover;
            }
            return picture ? &*picture : nullptr;
        };
        if (file.finding() == TagFile::Finding::tagged &&
            holdsCover(*file.inspection.tag, zaver::id3::mimeTypeForPath(cover.path), cover.length, pictureBytes)) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::done, "already has this cover"};
            continue;
        }
        if (!quiet) item.warnings = embedWarnings(item.name, file);
    }
}

}  // namespace mp3cover

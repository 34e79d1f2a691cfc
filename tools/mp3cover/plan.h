// What a batch is to do, line by line in the order its lines come out: the
// files to embed into, each with its cover, and with --folders a line for
// each folder. Decided before the first file is touched, so that a dry run
// can say it all and a real run warns before it embeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_options.h"
#include "cover_picture.h"
#include "file_times.h"
#include "files.h"

namespace mp3cover {

struct Outcome {
    // `folder`: a folder that gets a cover, named before its files.
    // `notStarted`: a file an interrupted run never came to.
    // `kept`: a file whose front cover has more pixels than the new one.
    // `hasCover`: a file left alone by --if-missing.
    // `removed`: a file whose front cover --remove-cover took out.
    // `leftAlone`: a file whose tag players read would stay behind the new
    // one, so that they would no longer show its titles; --force embeds.
    enum class Kind { embedded, done, failed, skipped, kept, hasCover, removed, folder, notStarted, leftAlone };
    Kind kind = Kind::failed;
    std::string reason;
};

struct PlanItem {
    std::string name;                         // the file or folder its line names
    bool isFolder = false;
    std::size_t cover = 0;                    // into Plan::covers, for a file
    std::optional<std::size_t> folder;        // the item of the folder it belongs to
    bool toEmbed = false;                     // else `outcome` is already decided
    bool ownCover = false;                    // its own front cover, scaled, is its cover (--max-size without
                                              // one); a folder's: its songs' are
    Outcome outcome;
    std::vector<std::string> warnings;        // what embedding will change, said before
    std::string holds;                        // its front cover now, in words, for the dry run
    std::optional<FileTimes> times;           // with --keep-times, as before the tool read it
    std::string timesProblem;                 // why they could not be read
};

struct Plan {
    std::vector<Cover> covers;
    std::vector<PlanItem> items;
};

// A file that is to get `cover`.
PlanItem fileItem(std::string name, std::size_t cover, std::optional<std::size_t> folder = std::nullopt);
// A file whose own front cover is to be scaled down in its place.
PlanItem ownCoverItem(std::string name, std::optional<std::size_t> folder = std::nullopt);
// A line with its outcome decided now.
PlanItem decidedItem(std::string name, bool isFolder, Outcome::Kind kind, std::string reason = {});

struct Counts {
    std::size_t files = 0;  // file lines
    std::size_t embedded = 0, done = 0, failed = 0, skipped = 0, kept = 0, hasCover = 0, removed = 0, notStarted = 0,
                leftAlone = 0;
    std::vector<std::string> leftAloneLines;  // "name: why", for the list under the summary
    std::size_t folders = 0;  // folder lines
    std::size_t foldersCovered = 0, foldersSkipped = 0, foldersFailed = 0;
    std::size_t foldersOwnCovers = 0;  // without a cover, their songs' own scaled in place
    void add(const PlanItem& item, Outcome::Kind kind);
};

// With `keepTimes`, takes each file's times before anything reads it, which
// may move its access time.
void takeTimes(Plan& plan, bool keepTimes);

// Decides, from its tag, what becomes of a file still to embed into: one
// whose front cover already holds exactly its cover is done, as is one
// whose own cover is to be scaled and is within the limits; one whose tag
// would stay behind the new one is left alone (unless `force`), as is one
// whose front cover has more pixels and is within the limits (unless
// `replaceLarger`) and, with `ifMissing`, one that has a front cover at
// all; the others get their warnings, unless `quiet`. `coverBytes` gives
// the picture of the item's cover; it is asked only when the lengths match.
void examine(PlanItem& item, const Plan& plan, const BatchOptions& options,
             const std::function<const Bytes*()>& coverBytes);

}  // namespace mp3cover

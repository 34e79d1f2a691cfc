// A cover as a batch embeds it: the picture named, or, with --max-size, its
// scaled copy; and what devices will make of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch_options.h"
#include "inspect/file_kind.h"

namespace mp3cover {

// A file of the tool's own in the temporary folder, gone with the object.
class ScratchFile {
public:
    // None, with the reason, when it cannot be written.
    static std::unique_ptr<ScratchFile> write(const std::string& extension, const std::uint8_t* bytes, std::size_t count,
                                              std::string& problem);
    // Another name for the file at `target` (a link, else a copy).
    static std::unique_ptr<ScratchFile> link(const std::string& extension, const std::string& target,
                                             std::string& problem);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    explicit ScratchFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

struct Cover {
    std::string path;          // as named, UTF-8, for every message
    std::string embedPath;     // what the library reads: `path`, or its scaled copy or its correctly named link
    std::uintmax_t length = 0;  // of what is embedded
    std::optional<zaver::inspect::PixelSize> pixels;  // of what is embedded, when its header tells
    std::shared_ptr<const ScratchFile> scaledCopy;
};

// The cover at `path` (checked already: a picture that fits a tag) made
// ready for embedding. Without limits it is embedded as it is, and
// `warnings` say when devices may not show it (more than 1000 pixels on a
// side, more than 1 MB, a progressive JPEG), each with the option that
// mends it. A cover beyond --max-size (or a progressive JPEG under it) or
// beyond --max-bytes is written as a baseline JPEG within them first, and
// `notes` say so. A PNG or JPEG whose name would give it the other's label
// goes to the library under a name that gives its own. None, with the
// reason in `problem`, when that cannot be done.
std::optional<Cover> readyCover(const std::string& path, const BatchOptions& options, std::vector<std::string>& warnings,
                                std::vector<std::string>& notes, std::string& problem);

// A song's front cover as the limits judge it.
struct PictureFacts {
    std::optional<zaver::inspect::PixelSize> pixels;
    std::uintmax_t length = 0;
    bool progressive = false;
};

// Whether --max-size or --max-bytes asks that a picture be rewritten: its
// longer side beyond --max-size, or a progressive JPEG under it, or more
// bytes than --max-bytes.
bool beyondLimits(const PictureFacts& picture, const BatchOptions& options);

// "--max-size 1000", "--max-bytes 500000" or both, as given.
std::string limitsInWords(const BatchOptions& options);

// The front cover of the song `mp3` written within the limits, in a file of
// the tool's own; none, with the reason, when it cannot be.
std::unique_ptr<ScratchFile> ownCoverWithinLimits(const std::string& mp3, const BatchOptions& options,
                                                  std::string& problem);

// "600 x 600 pixels".
std::string inPixels(const zaver::inspect::PixelSize& size);

}  // namespace mp3cover

// A cover as a batch embeds it: the picture named, or, with --max-size, its
// scaled copy; and what devices will make of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspect/file_kind.h"

namespace mp3cover {

// A file of the tool's own in the temporary folder, gone with the object.
class ScratchFile {
public:
    // None, with the reason, when it cannot be written.
    static std::unique_ptr<ScratchFile> write(const std::string& extension, const std::uint8_t* bytes, std::size_t count,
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
    std::string embedPath;     // what the library reads: `path`, or its scaled copy
    std::uintmax_t length = 0;  // of what is embedded
    std::optional<zaver::inspect::PixelSize> pixels;  // of what is embedded, when its header tells
    std::shared_ptr<const ScratchFile> scaledCopy;
};

// The cover at `path` (checked already: a picture that fits a tag) made
// ready for embedding. Without `maxSize` it is embedded as it is, and
// `warnings` say when devices may not show it (more than 1000 pixels on a
// side, more than 1 MB, a progressive JPEG). With `maxSize`, one with a longer
// side or a progressive JPEG is written as a baseline JPEG of at most that
// many pixels first, and `notes` say so. None, with the reason in `problem`,
// when that cannot be done.
std::optional<Cover> readyCover(const std::string& path, std::optional<unsigned> maxSize, bool quiet,
                                std::vector<std::string>& warnings, std::vector<std::string>& notes,
                                std::string& problem);

// "600 x 600 pixels".
std::string inPixels(const zaver::inspect::PixelSize& size);

}  // namespace mp3cover

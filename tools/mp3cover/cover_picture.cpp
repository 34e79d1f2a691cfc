#include "cover_picture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "console.h"
#include "files.h"
#include "id3/picture.h"
#include "picture_scaling.h"
#include "system_name.h"

namespace mp3cover {
namespace {

// Beyond these, car stereos and older players commonly show no cover.
constexpr std::uint32_t kDeviceSide = 1000;
constexpr std::uintmax_t kDeviceBytes = 1000 * 1000;

std::string inBytes(std::uintmax_t count) { return std::to_string(count) + " bytes"; }

// The file name of `path`, for the scaled copy's own.
std::string stem(const std::string& path) {
    return utf8FromPath(pathFromUtf8(path).stem());
}

}  // namespace

std::unique_ptr<ScratchFile> ScratchFile::write(const std::string& extension, const std::uint8_t* bytes,
                                                std::size_t count, std::string& problem) {
    static std::atomic<unsigned> made{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path folder = temporaryFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "mp3cover-" + std::to_string(static_cast<unsigned long long>(ticks) % 1000000007ULL) +
                                 "-" + std::to_string(made++) + extension;
        const std::string path = utf8FromPath(folder / pathFromUtf8(name));
        std::error_code error;
        if (std::filesystem::exists(pathFromUtf8(path), error) || error) continue;
        if (!writeWhole(path, bytes, count, problem)) {
            problem = "the temporary folder " + utf8FromPath(folder) + ": " + path + " " + problem;
            return nullptr;
        }
        return std::unique_ptr<ScratchFile>(new ScratchFile(path));
    }
    problem = "the temporary folder " + utf8FromPath(folder) + " has no free name for a scaled cover";
    return nullptr;
}

ScratchFile::~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(pathFromUtf8(path_), ignored);
}

std::string inPixels(const zaver::inspect::PixelSize& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels";
}

std::optional<Cover> readyCover(const std::string& path, std::optional<unsigned> maxSize, bool quiet,
                                std::vector<std::string>& warnings, std::vector<std::string>& notes,
                                std::string& problem) {
    Cover cover;
    cover.path = path;
    cover.embedPath = path;
    std::error_code error;
    cover.length = std::filesystem::file_size(SystemName(path).path(), error);
    if (error) {
        problem = "cannot be examined (" + error.message() + ")";
        return std::nullopt;
    }
    // Every header segment of a JPEG may come before its frame; 64 KiB holds them in practice.
    const auto start = readPrefix(path, 64 * 1024, problem);
    if (!start) return std::nullopt;
    cover.pixels = zaver::inspect::pictureSize(start->data(), start->size());
    const bool progressive = zaver::inspect::isProgressiveJpeg(start->data(), start->size());
    const bool tooLong = cover.pixels && maxSize && std::max(cover.pixels->width, cover.pixels->height) > *maxSize;

    if (maxSize && (tooLong || progressive)) {
        const auto whole = readWhole(path, cover.length, problem);
        if (!whole) return std::nullopt;
        auto scaled = scaleToBaselineJpeg(*whole, *maxSize, problem);
        if (!scaled) return std::nullopt;
        const std::uintmax_t scaledLength = scaled->jpeg.size();
        // Built by appending: GCC 12 at -O3 sees a false overlap in "-" + std::string.
        std::string suffix = "-";
        suffix += stem(path);
        suffix += ".jpg";
        auto copy = ScratchFile::write(suffix, scaled->jpeg.data(), scaled->jpeg.size(), problem);
        if (!copy) return std::nullopt;
        const std::string was = cover.pixels ? inPixels(*cover.pixels) : std::string("its pixel size unknown");
        cover.pixels = zaver::inspect::PixelSize{scaled->width, scaled->height};
        notes.push_back(path + " (" + was + (progressive ? ", a progressive JPEG" : "") + ") is embedded as a baseline JPEG of " +
                        inPixels(*cover.pixels) + " and " + inBytes(scaledLength) + ", labelled image/jpeg");
        cover.embedPath = copy->path();
        cover.length = scaledLength;
        cover.scaledCopy = std::move(copy);
        return cover;
    }
    if (quiet) return cover;
    const bool large = cover.pixels && (cover.pixels->width > kDeviceSide || cover.pixels->height > kDeviceSide);
    if (large || cover.length > kDeviceBytes) {
        std::string figures = cover.pixels ? inPixels(*cover.pixels) + " and " : std::string();
        warnings.push_back(path + " is " + figures + inBytes(cover.length) + "; car stereos and older players often show "
                           "no cover above 1000 x 1000 pixels or 1 MB (--max-size 1000 scales it down)");
    }
    if (progressive) {
        warnings.push_back(path + " is a progressive JPEG, which car stereos and older players often do not show "
                           "(--max-size writes it as a baseline JPEG)");
    }
    return cover;
}

}  // namespace mp3cover

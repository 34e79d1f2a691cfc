#include "cover_picture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "console.h"
#include "files.h"
#include "id3/picture.h"
#include "inspect/picture_frame.h"
#include "picture_scaling.h"
#include "system_name.h"
#include "tag_file.h"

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

std::unique_ptr<ScratchFile> ScratchFile::link(const std::string& extension, const std::string& target,
                                               std::string& problem) {
    static std::atomic<unsigned> made{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path folder = temporaryFolder();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(pathFromUtf8(target), error);
    if (error) {
        problem = "cannot be found (" + error.message() + ")";
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "mp3cover-" + std::to_string(static_cast<unsigned long long>(ticks) % 1000000007ULL) +
                                 "-l" + std::to_string(made++) + extension;
        const std::filesystem::path path = folder / pathFromUtf8(name);
        if (std::filesystem::exists(path, error) || error) continue;
        // A symbolic link costs nothing; Windows grants one only to some, and
        // a hard link only on the cover's own volume.
        std::filesystem::create_symlink(absolute, path, error);
        if (error) std::filesystem::create_hard_link(absolute, path, error);
        if (error) std::filesystem::copy_file(absolute, path, error);
        if (error) {
            problem = "the temporary folder " + utf8FromPath(folder) + ": " + utf8FromPath(path) + " (" +
                      error.message() + ")";
            std::filesystem::remove(path, error);
            return nullptr;
        }
        return std::unique_ptr<ScratchFile>(new ScratchFile(utf8FromPath(path)));
    }
    problem = "the temporary folder " + utf8FromPath(folder) + " has no free name for the cover";
    return nullptr;
}

std::string inPixels(const zaver::inspect::PixelSize& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels";
}

bool beyondLimits(const PictureFacts& picture, const BatchOptions& options) {
    if (options.maxSize) {
        if (picture.progressive) return true;
        if (picture.pixels && std::max(picture.pixels->width, picture.pixels->height) > *options.maxSize) return true;
    }
    return options.maxBytes && picture.length > *options.maxBytes;
}

std::string limitsInWords(const BatchOptions& options) {
    std::string words;
    if (options.maxSize) words = "--max-size " + std::to_string(*options.maxSize);
    if (options.maxBytes) words += (words.empty() ? "" : " ") + std::string("--max-bytes ") + std::to_string(*options.maxBytes);
    return words;
}

namespace {

// What devices may not show, with the option that mends each: said of a
// picture embedded as it is, or of what the limits made of it.
void deviceWarnings(const std::string& what, const PictureFacts& picture, const BatchOptions& options,
                    std::vector<std::string>& warnings) {
    if (options.quiet) return;
    const bool large = !options.maxSize && picture.pixels &&
                       (picture.pixels->width > kDeviceSide || picture.pixels->height > kDeviceSide);
    const bool heavy = !options.maxBytes && picture.length > kDeviceBytes;
    if (large || heavy) {
        const std::string figures = picture.pixels ? inPixels(*picture.pixels) + " and " : std::string();
        // The option that really brings it within what devices show.
        const char* advice = large && heavy ? "--max-size 1000 --max-bytes 1000000 brings it within both"
                             : large        ? "--max-size 1000 scales it down"
                                            : "--max-bytes 1000000 writes it as a smaller JPEG";
        warnings.push_back(what + " is " + figures + inBytes(picture.length) + "; car stereos and older players often "
                           "show no cover above 1000 x 1000 pixels or 1 MB (" + advice + ")");
    }
    if (picture.progressive && !options.maxSize) {
        warnings.push_back(what + " is a progressive JPEG, which car stereos and older players often do not show "
                           "(--max-size 1000 writes it as a baseline JPEG)");
    }
}

// The extension that gives a picture of this content its own label, when
// its name gives it the other one.
std::optional<std::string_view> labelMending(const std::string& path, zaver::inspect::FileKind kind) {
    const bool namedPng = zaver::id3::mimeTypeForPath(path) == "image/png";
    if (kind == zaver::inspect::FileKind::png && !namedPng) return ".png";
    if (kind == zaver::inspect::FileKind::jpeg && namedPng) return ".jpg";
    return std::nullopt;
}

}  // namespace

std::optional<Cover> readyCover(const std::string& path, const BatchOptions& options, std::vector<std::string>& warnings,
                                std::vector<std::string>& notes, std::string& problem) {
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
    PictureFacts facts;
    facts.pixels = cover.pixels = zaver::inspect::pictureSize(start->data(), start->size());
    facts.progressive = zaver::inspect::isProgressiveJpeg(start->data(), start->size());
    facts.length = cover.length;

    if (beyondLimits(facts, options)) {
        const auto whole = readWhole(path, cover.length, problem);
        if (!whole) return std::nullopt;
        auto scaled = scaleToBaselineJpeg(*whole, options.maxSize, options.maxBytes, problem);
        if (!scaled) return std::nullopt;
        const std::uintmax_t scaledLength = scaled->jpeg.size();
        // Built by appending: GCC 12 at -O3 sees a false overlap in "-" + std::string.
        std::string suffix = "-";
        suffix += stem(path);
        suffix += ".jpg";
        auto copy = ScratchFile::write(suffix, scaled->jpeg.data(), scaled->jpeg.size(), problem);
        if (!copy) return std::nullopt;
        const std::string was = (cover.pixels ? inPixels(*cover.pixels) : std::string("its pixel size unknown")) +
                                (facts.progressive ? ", a progressive JPEG" : "") +
                                (options.maxBytes ? ", " + inBytes(cover.length) : std::string());
        cover.pixels = zaver::inspect::PixelSize{scaled->width, scaled->height};
        notes.push_back(path + " (" + was + ") is embedded as a baseline JPEG of " + inPixels(*cover.pixels) + " and " +
                        inBytes(scaledLength) + ", labelled image/jpeg");
        cover.embedPath = copy->path();
        cover.length = scaledLength;
        cover.scaledCopy = std::move(copy);
        deviceWarnings(path + " as scaled", {cover.pixels, scaledLength, false}, options, warnings);
        return cover;
    }
    deviceWarnings(path, facts, options, warnings);
    const zaver::inspect::FileKind kind = zaver::inspect::sniffFileKind(start->data(), start->size());
    if (const auto extension = labelMending(path, kind)) {
        // The library labels a picture by its name alone.
        std::string suffix = "-";
        suffix += stem(path);
        suffix += *extension;
        std::string why;
        if (auto named = ScratchFile::link(suffix, path, why)) {
            cover.embedPath = named->path();
            cover.scaledCopy = std::move(named);
        } else if (!options.quiet) {
            const bool png = kind == zaver::inspect::FileKind::png;
            warnings.push_back(path + " is a " + (png ? "PNG" : "JPEG") + " picture but will be labelled " +
                               (png ? "image/jpeg" : "image/png") + " by its name, since it could not be given a " +
                               std::string(*extension) + " name in " + why);
        }
    }
    return cover;
}

std::unique_ptr<ScratchFile> ownCoverWithinLimits(const std::string& mp3, const BatchOptions& options,
                                                  std::string& problem) {
    const TagFile file = loadTag(mp3);
    if (file.finding() != TagFile::Finding::tagged) {
        problem = file.problem.empty() ? "its tag cannot be read again" : file.problem;
        return nullptr;
    }
    std::optional<zaver::id3::ContentProblem> skipped;
    const auto front = zaver::inspect::findFrontCover(*file.inspection.tag, skipped);
    if (!front) {
        problem = "its front cover is gone";
        return nullptr;
    }
    const Bytes picture(front->bytes(), front->bytes() + front->fields.pictureSize);
    auto scaled = scaleToBaselineJpeg(picture, options.maxSize, options.maxBytes, problem);
    if (!scaled) {
        problem = "its front cover " + problem;
        return nullptr;
    }
    return ScratchFile::write("-own.jpg", scaled->jpeg.data(), scaled->jpeg.size(), problem);
}

}  // namespace mp3cover

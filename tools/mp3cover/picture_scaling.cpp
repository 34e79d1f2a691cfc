#include "picture_scaling.h"

#ifdef MP3COVER_HAS_STB
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "stb_declarations.h"
#endif

namespace mp3cover {

#ifdef MP3COVER_HAS_STB

namespace {

// What a cover may decode to: far beyond any cover, well within a 32-bit
// process.
constexpr std::uint64_t kMaxPixels = std::uint64_t{64} << 20;
// Above 90, stb keeps the colour at full resolution (no 4:2:0 subsampling).
constexpr int kJpegQuality = 92;
// On the stored values, as image editors and players scale by default.
constexpr stbir_filter kFilter = STBIR_FILTER_CATMULLROM;

struct StbFree {
    void operator()(unsigned char* pixels) const noexcept { stbi_image_free(pixels); }
};

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool canScalePictures() noexcept { return true; }

std::optional<ScaledPicture> scaleToBaselineJpeg(const Bytes& picture, unsigned maxSide, std::string& problem) {
    if (picture.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        problem = "is too big to be decoded";
        return std::nullopt;
    }
    const int length = static_cast<int>(picture.size());
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(picture.data(), length, &width, &height, &channels) == 0) {
        problem = std::string("cannot be decoded (") + stbi_failure_reason() + ")";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels) {
        problem = "has too many pixels to be decoded (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return std::nullopt;
    }
    const std::unique_ptr<unsigned char, StbFree> pixels(
        stbi_load_from_memory(picture.data(), length, &width, &height, &channels, 4));
    if (!pixels) {
        problem = std::string("cannot be decoded (") + stbi_failure_reason() + ")";
        return std::nullopt;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    ScaledPicture scaled;
    const int longer = std::max(width, height);
    const double factor = longer > static_cast<int>(maxSide) ? static_cast<double>(maxSide) / longer : 1.0;
    scaled.width = static_cast<std::uint32_t>(std::max(1L, std::lround(width * factor)));
    scaled.height = static_cast<std::uint32_t>(std::max(1L, std::lround(height * factor)));
    if (longer > static_cast<int>(maxSide)) {
        // The longer side exactly `maxSide`, whatever the rounding of the other.
        (width >= height ? scaled.width : scaled.height) = maxSide;
    }
    const std::size_t outCount = std::size_t{scaled.width} * scaled.height;

    Bytes rgba;
    try {
        rgba.resize(outCount * 4);
    } catch (const std::bad_alloc&) {
        problem = "cannot be scaled (out of memory)";
        return std::nullopt;
    }
    if (outCount == count) {
        std::copy(pixels.get(), pixels.get() + count * 4, rgba.begin());
    } else if (stbir_resize_uint8_generic(pixels.get(), width, height, 0, rgba.data(), static_cast<int>(scaled.width),
                                          static_cast<int>(scaled.height), 0, 4, 3, 0, STBIR_EDGE_CLAMP, kFilter,
                                          STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
        problem = "cannot be scaled (out of memory)";
        return std::nullopt;
    }
    // Transparent parts over white, as players show a cover on a light page.
    Bytes rgb(outCount * 3);
    for (std::size_t i = 0; i < outCount; ++i) {
        const unsigned alpha = rgba[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            rgb[i * 3 + c] = static_cast<std::uint8_t>((rgba[i * 4 + c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    if (stbi_write_jpg_to_func(appendBytes, &scaled.jpeg, static_cast<int>(scaled.width),
                               static_cast<int>(scaled.height), 3, rgb.data(), kJpegQuality) == 0) {
        problem = "cannot be written as a JPEG";
        return std::nullopt;
    }
    return scaled;
}

#else

bool canScalePictures() noexcept { return false; }

std::optional<ScaledPicture> scaleToBaselineJpeg(const Bytes&, unsigned, std::string& problem) {
    problem = "cannot be scaled: this mp3cover was built without the image library (libstb-dev)";
    return std::nullopt;
}

#endif

}  // namespace mp3cover

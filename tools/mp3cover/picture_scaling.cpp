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
// Above 90, stb keeps the colour at full resolution (no 4:2:0 subsampling);
// a byte limit steps down from there, then takes a quarter off the sides.
constexpr int kQualities[] = {92, 85, 75, 60};
constexpr unsigned kMinSide = 16;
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

// The decoded picture scaled to `width` x `height`, laid over white, as a
// JPEG of `quality`; none when memory runs out or the encoder fails.
std::optional<Bytes> encodeAt(const unsigned char* pixels, int width, int height, std::uint32_t outWidth,
                              std::uint32_t outHeight, int quality, std::string& problem) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t outCount = std::size_t{outWidth} * outHeight;
    Bytes rgba;
    try {
        rgba.resize(outCount * 4);
    } catch (const std::bad_alloc&) {
        problem = "cannot be scaled (out of memory)";
        return std::nullopt;
    }
    if (outCount == count) {
        std::copy(pixels, pixels + count * 4, rgba.begin());
    } else if (stbir_resize_uint8_generic(pixels, width, height, 0, rgba.data(), static_cast<int>(outWidth),
                                          static_cast<int>(outHeight), 0, 4, 3, 0, STBIR_EDGE_CLAMP, kFilter,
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
    Bytes jpeg;
    if (stbi_write_jpg_to_func(appendBytes, &jpeg, static_cast<int>(outWidth), static_cast<int>(outHeight), 3,
                               rgb.data(), quality) == 0) {
        problem = "cannot be written as a JPEG";
        return std::nullopt;
    }
    return jpeg;
}

}  // namespace

bool canScalePictures() noexcept { return true; }

std::optional<ScaledPicture> scaleToBaselineJpeg(const Bytes& picture, std::optional<unsigned> maxSide,
                                                 std::optional<std::uintmax_t> maxBytes, std::string& problem) {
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
    const int longer = std::max(width, height);
    unsigned side = maxSide && longer > static_cast<int>(*maxSide) ? *maxSide : static_cast<unsigned>(longer);
    for (;;) {
        ScaledPicture scaled;
        const double factor = static_cast<double>(side) / longer;
        scaled.width = static_cast<std::uint32_t>(std::max(1L, std::lround(width * factor)));
        scaled.height = static_cast<std::uint32_t>(std::max(1L, std::lround(height * factor)));
        // The longer side exactly `side`, whatever the rounding of the other.
        (width >= height ? scaled.width : scaled.height) = side;
        for (const int quality : kQualities) {
            auto jpeg = encodeAt(pixels.get(), width, height, scaled.width, scaled.height, quality, problem);
            if (!jpeg) return std::nullopt;
            if (!maxBytes || jpeg->size() <= *maxBytes) {
                scaled.jpeg = std::move(*jpeg);
                return scaled;
            }
        }
        if (side <= kMinSide) break;
        side = std::max(kMinSide, side * 3 / 4);
    }
    problem = "cannot be made a JPEG of at most " + std::to_string(*maxBytes) + " bytes";
    return std::nullopt;
}

#else

bool canScalePictures() noexcept { return false; }

std::optional<ScaledPicture> scaleToBaselineJpeg(const Bytes&, std::optional<unsigned>, std::optional<std::uintmax_t>,
                                                 std::string& problem) {
    problem = "cannot be scaled: this mp3cover was built without the image library (libstb-dev)";
    return std::nullopt;
}

#endif

}  // namespace mp3cover

// A cover made fit for devices: decoded (JPEG or PNG), scaled down with a
// proper filter and written as a baseline JPEG. Done with stb, a
// well-kept image library, which only the tool links; the library itself
// never decodes a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files.h"

namespace mp3cover {

// False when the tool was built without the image library.
bool canScalePictures() noexcept;

struct ScaledPicture {
    Bytes jpeg;  // a baseline JPEG
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// `picture` (a PNG or JPEG file's bytes) with its longer side brought down
// to `maxSide` pixels when it is longer, its aspect kept, as a baseline
// JPEG; transparency is laid over white. With `maxBytes`, the quality and
// then the size step down until the JPEG has at most that many bytes. The
// same picture always gives the same bytes. None, with the reason in
// `problem`, when it cannot be decoded, memory runs out or no JPEG of 16
// pixels fits `maxBytes`.
std::optional<ScaledPicture> scaleToBaselineJpeg(const Bytes& picture, std::optional<unsigned> maxSide,
                                                 std::optional<std::uintmax_t> maxBytes, std::string& problem);

}  // namespace mp3cover

// Whether a file already holds exactly the cover an embed would put in, so
// that running again over the same files rewrites none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "files.h"
#include "id3/tag.h"

namespace mp3cover {

// True when the picture frame the library would replace (its front cover,
// wherever it stands among the pictures; `tag` in its written form) is a
// front cover labelled `mimeType` and its picture is `length` bytes
// equal to those `picture` gives. `picture` is asked only when everything
// else matches; it may give none when the cover cannot be read.
bool holdsCover(const zaver::id3::Tag& tag, std::string_view mimeType, std::uintmax_t length,
                const std::function<const Bytes*()>& picture);

}  // namespace mp3cover

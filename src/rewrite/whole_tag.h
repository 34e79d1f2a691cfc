// The rendered tag written out through the copy buffer: for the in-place
// rewrite and for the new file beside the MP3 alike.
#pragma once

#include "file_copy.h"
#include "id3/render.h"
#include "platform/status.h"

namespace zaver {
class File;
}

namespace zaver::rewrite {

// Header, frames and padding, from the current position of `out`.
Status writeWholeTag(const id3::RenderedTag& tag, File& out, CopyBuffer& buffer, Progress& progress);

}  // namespace zaver::rewrite

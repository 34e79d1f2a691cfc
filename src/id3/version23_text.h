// Text that readers of version 2.3 can read. 2.3 knows two encodings, ISO-8859-1
// (0) and UTF-16 with a byte order mark (1), and one value in a text frame;
// 2.4 adds UTF-16BE (2) and UTF-8 (3), and several values separated by NUL,
// which strict 2.3 readers show garbled, or only the first of.
#pragma once

#include "tag.h"

namespace zaver::id3 {

// Rewrites the text of `frame`, in its 2.3 form, where its layout is known
// (frame_layout.h) and its content can be read: text in encoding 2 or 3 as
// encoding 1; with `severalValues` (a frame of a 2.4 tag), the values of a
// text frame, TXXX's after its description, joined with "/". A frame whose
// layout is not known, or whose text cannot be decoded (UTF-8 that is not
// well formed), or that needs neither stays byte for byte; its flags always
// do. Out of memory when memory runs out.
Status toVersion23Text(Frame& frame, bool severalValues) noexcept;

// The same for every frame of `frames`, in their 2.3 form, of a tag of
// `version` as read: joined values only for 2.4, whose text frames hold several.
Status toVersion23Text(FrameNode& frames, std::uint8_t version) noexcept;

}  // namespace zaver::id3

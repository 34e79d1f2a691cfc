// Frames of a version 2.4 tag in the form version 2.3 gives them, so that the
// 2.3 tag they are written into says of each what is true.
#pragma once

#include "tag.h"

namespace zaver::id3 {

// Rewrites `frame`, as read from a version 2.4 tag, in its version 2.3 form:
// its data resynchronised where it was unsynchronised, the 2.4 data length
// indicator taken off (kept as the decompressed size of a compressed frame),
// its flags and the bytes they announce laid out as version 2.3 lays them
// out. A frame with no flags in a tag that is not unsynchronised stays as it
// is. So, kept in its 2.4 form with `keptAsRead` saying why, does one that
// 2.3 has no form for: compressed without its data length indicator (2.3
// puts the decompressed size in front), or too short for what its flags
// announce. Out of memory, with the frame as it was, when memory for the
// new data runs out.
Status toVersion23Form(Frame& frame, bool tagUnsynchronised) noexcept;

}  // namespace zaver::id3

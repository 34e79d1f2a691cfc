// `mp3cover --extract`: the first front cover, back out of the tag.
#pragma once

#include <string>

namespace mp3cover {

// Writes the picture bytes of the first "APIC" frame with picture type 3 in
// the MP3's tag to `out`, or to standard output when `out` is "-". An `out`
// that exists is kept unless it is empty, holds these bytes already (nothing
// is written then) or `force` is given; a song or other audio is kept even
// then. 0 on success; 1, with a message on standard error, when there is no
// such picture or it cannot be written; 2 when `out` is kept.
int extractCover(const std::string& mp3, const std::string& out, bool force);

}  // namespace mp3cover

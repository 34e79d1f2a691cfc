// `mp3cover --extract`: the first front cover, back out of the tag.
#pragma once

#include <string>

namespace mp3cover {

// Writes the picture bytes of the first "APIC" frame with picture type 3 in
// the MP3's tag to `out`, or to standard output when `out` is "-". 0 on success; 1, with a message on standard error,
// when there is no such picture or it cannot be written.
int extractCover(const std::string& mp3, const std::string& out);

}  // namespace mp3cover

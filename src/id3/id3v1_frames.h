// An ID3v1 tag's fields as version 2.3 frames, for a song whose new tag
// takes over no ID3v2 tag: players that find an ID3v2 tag often look no
// further, and would show no title or artist.
#pragma once

#include "id3v1.h"
#include "tag.h"

namespace zaver::id3 {

// Appends to `frames` TIT2, TPE1, TALB, TYER, COMM, TRCK and TCON from the
// fields of `v1` that are not empty, in ISO-8859-1 as ID3v1 holds them; the
// comment in English with an empty description, the genre by its number as
// 2.3 refers to ID3v1's genres ("(17)"), none for 255. No flags. Out of
// memory when memory runs out.
Status addId3v1Frames(FrameNode& frames, const Id3v1Tag& v1) noexcept;

}  // namespace zaver::id3

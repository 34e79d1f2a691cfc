// Audio that is no MPEG audio, by its content: a FLAC or Ogg file named
// .mp3 must never get a tag in front of its stream, not even with --force.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files.h"

namespace mp3cover {

// "FLAC", "Ogg", "WAV", "RIFF", "MP4/M4A", "AIFF", "AAC (ADTS)", "APE",
// "WavPack", "WMA/ASF", or nothing when the bytes begin no such file.
std::string_view otherAudioKind(const std::uint8_t* bytes, std::size_t count) noexcept;

// The same for the file whose first bytes are `start`, looking behind an
// ID3v2 tag that stands in front of such audio (a FLAC with a tag before
// it). Nothing when the file cannot be read there.
std::string_view otherAudioInFile(const std::string& utf8Path, const Bytes& start);

}  // namespace mp3cover

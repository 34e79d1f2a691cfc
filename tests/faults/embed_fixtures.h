// The MP3 fixtures the fault suites share. They need only the standard
// library and the export, so that the same cases run against the Windows DLL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace zaver::faults {

using test::ByteVector;

// Calls the export and tells its result.
bool embed(const std::string& mp3, const std::string& picture);

// A version 2.3 tag with two text frames and some padding, then `audioBytes`
// of audio-like bytes.
ByteVector taggedMp3(std::size_t audioBytes, std::uint8_t seed = 0);
// The two text frames of taggedMp3.
ByteVector taggedMp3Frames();

// What the export makes with a JPEG cover `picture` of taggedMp3, or of a
// file that it made from one.
ByteVector embeddedMp3(const ByteVector& mp3, const ByteVector& picture);

// The ways the engine can rewrite: the file grows (through the temporary
// file), stays as long (the tag is rewritten in place) or shrinks; and a file
// without a tag, all of which is audio.
enum class Layout { Grows, SameLength, Shrinks, Untagged };
inline constexpr Layout kEveryLayout[] = {Layout::Grows, Layout::SameLength, Layout::Shrinks, Layout::Untagged};
std::string layoutName(Layout layout);
// An MP3 whose rewrite takes the given path, and the picture for it.
std::pair<ByteVector, ByteVector> layoutFixture(Layout layout, std::size_t audioBytes = 700 * 1024,
                                                std::size_t pictureBytes = 40 * 1024);

// The length of the tag at the start of `file` as its header gives it; 0
// for a file without one.
std::uint64_t tagLength(const ByteVector& file);

// Byte ranges of an MP3 into which another program may refuse writes: in the
// tag, at the old and the new tag's end, in the audio, at the end, past the
// old end, everywhere. Only those that the rewrite from `original` to
// `embedded` writes into: a range it never touches cannot stop it.
struct ByteRange {
    const char* name;
    std::uint64_t from;
    std::uint64_t to;
};
std::vector<ByteRange> rangesWrittenBy(const ByteVector& original, const ByteVector& embedded);
// "in the tag: bytes 30 to 40", for a test's trace.
std::string describe(const ByteRange& range);

// The file helpers these suites have always called by these names.
using test::fileLength;
using test::freeBytes;
using test::makeSparseFile;
using test::readAt;

}  // namespace zaver::faults

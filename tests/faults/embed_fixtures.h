// The MP3 fixtures the fault suites share. They need only the standard
// library and the export, so that the same cases run against the Windows DLL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

// The file helpers these suites have always called by these names.
using test::fileLength;
using test::freeBytes;
using test::makeSparseFile;
using test::readAt;

}  // namespace zaver::faults

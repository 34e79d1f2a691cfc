// Sample inputs for trying the library without files of one's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp3cover {

// About a second of silent MPEG-1 Layer III audio (mono, 128 kbit/s, 44.1 kHz), untagged.
std::vector<std::uint8_t> sampleMp3();

// A small RGB PNG: a colour gradient of `side` × `side` pixels.
std::vector<std::uint8_t> samplePng(unsigned side = 64);

// Writes a sample MP3 and picture into ./mp3cover-sample and embeds the
// picture into the MP3, as `mp3cover COVER MP3` would. `command` is how the
// tool was started, for the command it suggests next. The exit status.
int runSampleJob(const std::string& command);

}  // namespace mp3cover

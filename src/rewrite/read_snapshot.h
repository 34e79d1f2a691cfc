// What the reader saw of an MP3, kept for the writer: between reading the
// tag and opening the file for update, another program may rename a new
// version over it, or another of our calls rewrite it. Knows no file format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/status.h"

namespace zaver::rewrite {

// Enough bytes to tell whether a file begins with a tag, and which (a tag
// header's 10), or with a picture (WebP's signature, the longest, 12).
inline constexpr std::size_t kLeadLength = 12;

struct ReadSnapshot {
    FileIdentity identity;  // the file the reader opened
    std::uint64_t length = 0;
    // Its first bytes: what tells the reader whether there is a tag and how
    // long it is, and, for a file without a tag to take over, what said so
    // (with its length).
    std::array<std::uint8_t, kLeadLength> lead{};
    std::size_t leadLength = 0;
};

// Opens the file named by the UTF-8 `path` for reading and notes which file
// it is, its length and its first bytes. Reports "Error opening file" on
// standard error when it cannot be opened.
Status takeSnapshot(const char* path, ReadSnapshot& seen);

}  // namespace zaver::rewrite

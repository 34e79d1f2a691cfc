// Files as the tool touches them itself: UTF-8 paths, checks that explain
// what is wrong with an input, whole-file reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mp3cover {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path& path);

// What inputProblem says of a folder.
inline constexpr std::string_view kIsDirectory = "is a directory, not a file";

// What keeps the file named by `utf8Path` from being read as a regular file
// ("no such file", "is a directory", ...), or nothing when it can be.
std::optional<std::string> inputProblem(const std::string& utf8Path);

// Whether the two names lead to one file; false when either is missing.
bool sameFile(const std::string& a, const std::string& b);

// Up to `count` bytes from the start of the file; none when it cannot be read.
std::optional<Bytes> readPrefix(const std::string& utf8Path, std::size_t count, std::string& problem);

// Up to `count` bytes from `offset` on; none when they cannot be read.
std::optional<Bytes> readAt(const std::string& utf8Path, std::uint64_t offset, std::size_t count, std::string& problem);

// The whole file, refused when it is longer than `limit`.
std::optional<Bytes> readWhole(const std::string& utf8Path, std::uint64_t limit, std::string& problem);


// Writes `bytes` as the whole new content of the file, which is removed
// again when writing fails.
bool writeWhole(const std::string& utf8Path, const std::uint8_t* bytes, std::size_t count, std::string& problem);

}  // namespace mp3cover

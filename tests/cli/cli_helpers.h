// Small pieces the CLI suites share: paths as the tool prints them, and
// pictures whose headers give a pixel size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "tool_runner.h"

namespace zaver::test {

// A test that runs the tool in a folder of its own, with files written
// there by their relative names (folders made as needed).
class ToolFolderTest : public ::testing::Test {
protected:
    ToolRun run(const std::vector<std::string>& arguments) const { return runTool(arguments, dir_.path()); }
    void write(const std::string& name, const ByteVector& content) const {
        std::filesystem::create_directories((dir_.path() / std::filesystem::u8path(name)).parent_path());
        dir_.write(name, content);
    }
    ByteVector read(const std::string& name) const { return readFile(dir_.file(name)); }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// A path as the tool prints it: the names joined with the platform's separator.
inline std::string native(const std::string& slashed) {
    std::string path = slashed;
    if (std::filesystem::path::preferred_separator == '\\') {
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
    }
    return path;
}

// `length` bytes of a JPEG whose start-of-frame gives its pixel size, its
// scan made of `seed`'s pattern; `marker` 0xC2 makes it progressive. Not
// decodable, which only the scaling needs.
inline ByteVector jpegOfSize(std::uint16_t width, std::uint16_t height, std::size_t length, std::uint8_t marker = 0xC0,
                             std::uint8_t seed = 0) {
    const auto high = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    const auto low = [](std::uint16_t v) { return static_cast<std::uint8_t>(v); };
    const ByteVector head = {0xFF, 0xD8, 0xFF, marker, 0x00, 0x0B, 0x08, high(height), low(height), high(width),
                             low(width), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA};
    return concat({head, patternBytes(length - head.size() - 2, seed), {0xFF, 0xD9}});
}

}  // namespace zaver::test

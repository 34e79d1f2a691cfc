// The DLL on an MP3 past 4 GiB, crossing both places where 32-bit lengths
// and offsets of the Windows runtime and API break: 2 GiB and 4 GiB. The file is made sparse by setting its
// end; the copies the DLL makes are real, so it needs disk room.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "ZaVerEr3EzoRavad.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace {

using namespace zaver::test;
namespace fs = std::filesystem;

// A file opened with the Win32 calls, so that 64-bit offsets need no help
// from the C runtime.
class Win32File {
public:
    Win32File(const fs::path& path, DWORD disposition)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~Win32File() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool seek(std::uint64_t offset) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) != 0;
    }
    bool setLength(std::uint64_t length) { return seek(length) && SetEndOfFile(handle_) != 0; }
    bool writeAt(std::uint64_t offset, const ByteVector& bytes) {
        DWORD done = 0;
        return seek(offset) && WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) != 0 &&
               done == bytes.size();
    }
    ByteVector readAt(std::uint64_t offset, std::size_t count) {
        ByteVector bytes(count);
        DWORD done = 0;
        if (!seek(offset) || ReadFile(handle_, bytes.data(), static_cast<DWORD>(count), &done, nullptr) == 0) return {};
        bytes.resize(done);
        return bytes;
    }
    std::uint64_t length() {
        LARGE_INTEGER size{};
        return GetFileSizeEx(handle_, &size) != 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    }

private:
    HANDLE handle_;
};

TEST(LargeFilesOnWindows, Mp3AboveFourGiBKeepsEveryByteInPlace) {
    constexpr std::uint64_t kLength = (std::uint64_t{1} << 32) + 123457;
    TempDir dir;
    const std::uint64_t needed = 2 * kLength + (std::uint64_t{1} << 30);
    if (freeBytes(dir.path()) < needed) GTEST_SKIP() << "needs " << (needed >> 30) << " GiB of free disk";

    const ByteVector oldTag = tag(3, frame23("TIT2", concat({{0x00}, bytes("Long")})), 100);
    const fs::path mp3 = dir.path() / "long.mp3";
    // Across 2 GiB, where a signed 32-bit offset turns negative, across
    // 4 GiB, where an unsigned one wraps, and at the end.
    const std::vector<std::uint64_t> offsets = {oldTag.size(), (std::uint64_t{1} << 31) - 100,
                                                (std::uint64_t{1} << 32) - 100, (std::uint64_t{1} << 32) + 5000,
                                                kLength - 4096};
    {
        Win32File file(mp3, CREATE_NEW);
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(file.setLength(kLength));
        ASSERT_TRUE(file.writeAt(0, oldTag));
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            ASSERT_TRUE(file.writeAt(offsets[i], patternBytes(4096, static_cast<std::uint8_t>(i + 1))));
        }
    }
    const ByteVector cover = patternBytes(30000);
    const std::string picture = dir.write("cover.jpg", cover);
    const ByteVector newTag = writtenTag(concat({frame23("TIT2", concat({{0x00}, bytes("Long")})),
                                                 frame23("APIC", coverPayload("image/jpeg", cover))}));

    ASSERT_TRUE(setMp3CoverArt(dir.file("long.mp3").c_str(), picture.c_str()));
    Win32File file(mp3, OPEN_EXISTING);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.length(), newTag.size() + (kLength - oldTag.size()));
    EXPECT_EQ(file.readAt(0, newTag.size()), newTag);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        SCOPED_TRACE("marker " + std::to_string(i));
        EXPECT_EQ(file.readAt(offsets[i] - oldTag.size() + newTag.size(), 4096),
                  patternBytes(4096, static_cast<std::uint8_t>(i + 1)));
    }
}

}  // namespace

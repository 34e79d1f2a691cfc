// Every file helper of the tests: temporary folders, whole and partial file
// reads and writes, free space, the environment. Only the standard library
// (and, for the temporary folder on Windows, the Win32 environment), so the
// suites that play a host use it as well as the engine's suites.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zaver::test {

using ByteVector = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The UTF-8 path of `name` inside the folder.
    std::string file(const std::string& name) const;
    // Writes `bytes` to `name` inside the folder and gives its UTF-8 path.
    std::string write(const std::string& name, const ByteVector& bytes) const;

private:
    std::filesystem::path path_;
};

// The UTF-8 form of a path, as the library's export takes it.
std::string utf8Path(const std::filesystem::path& path);

ByteVector readFile(const std::string& path);
void writeFile(const std::string& path, const ByteVector& bytes);

// Up to `count` bytes at `offset`, and `bytes` written at `offset` of an
// existing file.
ByteVector readAt(const std::string& path, std::uint64_t offset, std::size_t count);
void writeAt(const std::string& path, std::uint64_t offset, const ByteVector& bytes);
std::uint64_t fileLength(const std::string& path);

// Makes a file of `length` bytes that reads as zeros, sparse where the file
// system allows.
void makeSparseFile(const std::string& path, std::uint64_t length);

// Free bytes on the file system that holds `path`.
std::uint64_t freeBytes(const std::filesystem::path& path);

// Gives the file at `path` a second name beside it (a hard link, `path`
// + ".second") and returns that name. A rewrite of a file with two names
// stays in place: replacing the file at one name would leave the old song
// at the other. For the suites of that in-place path.
std::string secondName(const std::string& path);

// Names in `dir`, so a test can tell that nothing was left behind.
std::vector<std::string> entriesOf(const std::filesystem::path& dir);

// Bytes 0, 1, 2, ... wrapping at 251, so misplaced copies show up.
ByteVector patternBytes(std::size_t count, std::uint8_t seed = 0);

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

#ifndef _WIN32
// Things in a folder that exist but are no regular files: a FIFO, a socket
// (bound once, then left as a name) and a folder, each named like a picture.
struct NonRegularFiles {
    std::string fifo;
    std::string socket;
    std::string folder;
};
NonRegularFiles makeNonRegularFiles(const TempDir& dir);
#endif

#ifdef _WIN32
// Points the process's temporary folder (GetTempPathW reads TMP first, then
// TEMP) at a folder for the lifetime of the object, and puts the old values
// back afterwards.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const std::filesystem::path& folder);
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    struct Saved {
        bool had = false;
        std::wstring value;
    };

private:
    Saved tmp_;
    Saved temp_;
};
#endif

}  // namespace zaver::test

// The names a call gives its new file beside the MP3, and how a leftover
// of one is told from a user's file: `.` + name + `.zaver-` + 16 lower-case
// hex digits drawn for the call + `.new`. The old fixed name
// (`.NAME.zaver-new`) is a user's now: nothing removes it.
#pragma once

#include <cstdint>
#include <string>

namespace zaver::posix {

// The folder and the name of a path, split at its last '/'.
struct PathParts {
    std::string folder;
    std::string name;
};
// False for a path that names no file in a folder ("", "dir/", "..").
bool splitPath(const char* path, PathParts& parts);
// "folder/name" as a path, for the folder splitPath gave.
std::string pathIn(const std::string& folder, const std::string& name);

// A fresh random token, different for every call.
std::uint64_t drawToken() noexcept;
std::string newFileName(const std::string& name, std::uint64_t token);
// Whether `candidate` is a name newFileName gives `name` for some token.
bool isNewFileName(const std::string& name, const char* candidate) noexcept;

}  // namespace zaver::posix

// Where a call's new file goes beside the MP3 (replacement_name.h says
// its name): the folder and the name of the path, and the token drawn for
// the call.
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
// The path of a fresh name of the call's own beside `name` in `folder`.
std::string newFilePath(const PathParts& parts);
// Whether `candidate` is a name of a new file beside `name`, any token.
bool isNewFileName(const std::string& name, const char* candidate);

}  // namespace zaver::posix

// The entries of one folder by kind, however long its path: on Windows
// through FindFirstFileExW on the \\?\ form (the C library's directory
// functions take no such path), elsewhere std::filesystem through the
// folder's SystemName.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace mp3cover {

struct FolderEntry {
    enum class Kind { folder, file, linkToFolder, linkToFile, brokenLink, other };
    std::string name;  // UTF-8, the entry's own name
    Kind kind = Kind::other;
};

// False, with `error` set, when the folder or what an entry is cannot be
// read; an entry gone since it was listed is left out.
bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::error_code& error);

// One name for a folder however it is reached (a link, a second path, a
// long path): its device and file number, so that a link back up is known
// for the folder it leads to. Its full path when the system does not say.
std::string folderIdentity(const std::string& folder);

}  // namespace mp3cover

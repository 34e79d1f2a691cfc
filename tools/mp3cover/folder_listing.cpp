#include "folder_listing.h"

#include <filesystem>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "files.h"
#include "system_name.h"

namespace mp3cover {
namespace fs = std::filesystem;

#ifdef _WIN32

bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::error_code& error) {
    const SystemName name(folder);
    std::wstring pattern = name.path().native();
    // "Music\\" as typed, or a drive's root: one separator before the wildcard.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
        return false;
    }
    do {
        const std::wstring entry = found.cFileName;
        if (entry == L"." || entry == L"..") continue;
        FolderEntry listed{utf8FromPath(fs::path(entry)), FolderEntry::Kind::file};
        const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A symbolic link carries the kind of what it leads to in its own attributes.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && found.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
            listed.kind = directory ? FolderEntry::Kind::linkToFolder : FolderEntry::Kind::linkToFile;
        } else if (directory) {
            listed.kind = FolderEntry::Kind::folder;
        }
        entries.push_back(std::move(listed));
    } while (::FindNextFileW(search, &found));
    const DWORD last = ::GetLastError();
    ::FindClose(search);
    if (last != ERROR_NO_MORE_FILES) {
        error = std::error_code(static_cast<int>(last), std::system_category());
        return false;
    }
    return true;
}

std::string folderIdentity(const std::string& folder) {
    const SystemName name(folder);
    const HANDLE handle = ::CreateFileW(name.path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information{};
        const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
        ::CloseHandle(handle);
        if (known) {
            return std::to_string(information.dwVolumeSerialNumber) + ":" + std::to_string(information.nFileIndexHigh) +
                   ":" + std::to_string(information.nFileIndexLow);
        }
    }
    std::error_code error;
    return utf8FromPath(fs::absolute(name.path(), error));
}

#else

std::string folderIdentity(const std::string& folder) {
    const SystemName name(folder);
    struct stat status {};
    if (::stat(name.utf8(), &status) == 0) return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    std::error_code error;
    return utf8FromPath(fs::absolute(name.path(), error));
}

bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::error_code& error) {
    const SystemName name(folder);
    fs::directory_iterator entry(name.path(), error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code typeError;
        const fs::file_type type = entry->symlink_status(typeError).type();
        if (typeError) {
            if (typeError == std::errc::no_such_file_or_directory) continue;  // gone since it was listed
            error = typeError;
            return false;
        }
        FolderEntry listed{utf8FromPath(entry->path().filename()), FolderEntry::Kind::other};
        if (type == fs::file_type::directory) {
            listed.kind = FolderEntry::Kind::folder;
        } else if (type == fs::file_type::regular) {
            listed.kind = FolderEntry::Kind::file;
        } else if (type == fs::file_type::symlink) {
            const fs::file_type target = entry->status(typeError).type();
            listed.kind = typeError                            ? FolderEntry::Kind::brokenLink
                          : target == fs::file_type::directory ? FolderEntry::Kind::linkToFolder
                          : target == fs::file_type::regular   ? FolderEntry::Kind::linkToFile
                                                               : FolderEntry::Kind::other;
        }
        entries.push_back(std::move(listed));
    }
    return !error;
}

#endif

}  // namespace mp3cover

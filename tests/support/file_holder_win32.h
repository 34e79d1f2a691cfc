// Windows only: another process (file_holder.exe, built beside the tests)
// holding a file with the given access and sharing for the lifetime of the
// object, as a player, an indexer or a sync client does.
#pragma once

#include <filesystem>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zaver::test {

class FileHolder {
public:
    FileHolder(const std::filesystem::path& file, DWORD access, DWORD share);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // True once the other process holds the file.
    bool holding() const noexcept { return holding_; }

private:
    PROCESS_INFORMATION process_{};
    HANDLE input_ = nullptr;  // closing it tells the holder to let go
    bool holding_ = false;
};

}  // namespace zaver::test

// A path as the system can take it, however long. On Linux a path past
// PATH_MAX (4096 bytes) is refused by every call that takes a name, so its
// folder is opened a part at a time and the file named through that open
// folder (/proc/self/fd/N/NAME), which the library and the tool then use
// like any path. On Windows the full path gets the \\?\ form past MAX_PATH
// by the library's own rule (the library applies it to what it opens itself).
#pragma once

#include <filesystem>
#include <string>

namespace mp3cover {

class SystemName {
public:
    explicit SystemName(const std::string& utf8);
    ~SystemName();
    SystemName(const SystemName&) = delete;
    SystemName& operator=(const SystemName&) = delete;

    // For the library and the read-only side, which take UTF-8.
    const char* utf8() const noexcept { return name_.c_str(); }
    const std::string& string() const noexcept { return name_; }
    // For std::filesystem and the system's own calls.
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::string name_;
    std::filesystem::path path_;
    int folder_ = -1;  // the open folder the name goes through, on Linux
};

}  // namespace mp3cover

// --keep-times: a song's modification and access times as they were
// before its rewrite.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace mp3cover {

class FileTimes {
public:
    // The file's times now; none, with the reason, when they cannot be read.
    static std::optional<FileTimes> of(const std::string& utf8Path, std::string& problem);

    // Gives the file these times again; false, with the reason, when the
    // system refuses (a file its user does not own, on POSIX).
    bool restore(const std::string& utf8Path, std::string& problem) const;

    FileTimes(const FileTimes&);
    FileTimes& operator=(const FileTimes&);
    ~FileTimes();

private:
    struct Native;
    explicit FileTimes(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace mp3cover

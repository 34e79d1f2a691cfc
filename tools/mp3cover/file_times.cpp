#include "file_times.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "failure_reason.h"
#include "files.h"
#include "system_name.h"

namespace mp3cover {

#ifdef _WIN32

struct FileTimes::Native {
    FILETIME accessed{};
    FILETIME modified{};
};

namespace {

// Only the attributes: a player that holds the song for reading does not stop this.
HANDLE openForTimes(const std::string& utf8Path, DWORD access) {
    return ::CreateFileW(SystemName(utf8Path).path().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<FileTimes> FileTimes::of(const std::string& utf8Path, std::string& problem) {
    const HANDLE file = openForTimes(utf8Path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        problem = errorText(::GetLastError());
        return std::nullopt;
    }
    auto native = std::make_unique<Native>();
    const BOOL read = ::GetFileTime(file, nullptr, &native->accessed, &native->modified);
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!read) {
        problem = errorText(error);
        return std::nullopt;
    }
    return FileTimes(std::move(native));
}

bool FileTimes::restore(const std::string& utf8Path, std::string& problem) const {
    const HANDLE file = openForTimes(utf8Path, FILE_WRITE_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        problem = errorText(::GetLastError());
        return false;
    }
    const BOOL set = ::SetFileTime(file, nullptr, &native_->accessed, &native_->modified);
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!set) problem = errorText(error);
    return set != 0;
}

#else

struct FileTimes::Native {
    struct timespec times[2]{};  // accessed, modified, as utimensat takes them
};

std::optional<FileTimes> FileTimes::of(const std::string& utf8Path, std::string& problem) {
    struct stat status {};
    if (::stat(SystemName(utf8Path).utf8(), &status) != 0) {
        problem = errorText(static_cast<std::uint32_t>(errno));
        return std::nullopt;
    }
    auto native = std::make_unique<Native>();
    native->times[0] = status.st_atim;
    native->times[1] = status.st_mtim;
    return FileTimes(std::move(native));
}

bool FileTimes::restore(const std::string& utf8Path, std::string& problem) const {
    if (::utimensat(AT_FDCWD, SystemName(utf8Path).utf8(), native_->times, 0) == 0) return true;
    problem = errorText(static_cast<std::uint32_t>(errno));
    return false;
}

#endif

FileTimes::FileTimes(std::unique_ptr<Native> native) : native_(std::move(native)) {}
FileTimes::FileTimes(const FileTimes& other) : native_(std::make_unique<Native>(*other.native_)) {}
FileTimes& FileTimes::operator=(const FileTimes& other) {
    *native_ = *other.native_;
    return *this;
}
FileTimes::~FileTimes() = default;

}  // namespace mp3cover

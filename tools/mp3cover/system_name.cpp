#include "system_name.h"

#include "files.h"

#ifdef _WIN32
#include "platform/path_win32.h"
#else
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mp3cover {

#ifdef _WIN32

SystemName::SystemName(const std::string& utf8) : name_(utf8), path_(pathFromUtf8(utf8)) {
    path_ = std::filesystem::path(zaver::longPathForm(path_.native()));
}

SystemName::~SystemName() = default;

#else

namespace {

// The folder `folder` opened one name at a time, so that no call sees more
// than one part of it; -1 when a part cannot be opened.
int openByParts(const std::string& folder) {
    int at = ::open(folder.empty() || folder[0] != '/' ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    while (at >= 0 && start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    return at;
}

}  // namespace

SystemName::SystemName(const std::string& utf8) : name_(utf8) {
    const std::size_t slash = utf8.find_last_of('/');
    // Near the limit already: a folder's entries, named through it, pass it.
    if (utf8.size() + NAME_MAX + 1 >= PATH_MAX && slash != std::string::npos && slash + 1 < utf8.size()) {
        folder_ = openByParts(utf8.substr(0, slash));
        // A part that cannot be opened leaves the name as it is, for the system to say why.
        if (folder_ >= 0) name_ = "/proc/self/fd/" + std::to_string(folder_) + utf8.substr(slash);
    }
    path_ = pathFromUtf8(name_);
}

SystemName::~SystemName() {
    if (folder_ >= 0) ::close(folder_);
}

#endif

}  // namespace mp3cover

// What the POSIX layer's files share behind platform.h: an open file is its
// descriptor, and a file made to be filled once (the temporary file, a new
// file beside the MP3) says so for File::copyFrom.
#pragma once

#include <memory>

#include "platform.h"

namespace zaver {

struct File::Native {
    int fd;
    bool temporary;
};

namespace posix {

// The descriptor in a File, or closed and none (outOfMemory in `why`).
std::unique_ptr<File> wrap(int fd, Status& why, bool temporary = false) noexcept;

}  // namespace posix
}  // namespace zaver

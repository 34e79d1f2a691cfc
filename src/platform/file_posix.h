// What the POSIX layer's files share behind platform.h: an open file is its
// descriptor, and a file made to be filled once (the temporary file, a new
// file beside the MP3) says so for File::copyFrom.
#pragma once

#include <memory>

#include <sys/types.h>

#include "platform.h"

namespace zaver {

struct File::Native {
    int fd;
    bool temporary;
    // The set-id bits of a file opened for update, which the kernel takes
    // from it when a caller without the privilege writes it: given back
    // when it is closed.
    mode_t setId = 0;
};

namespace posix {

// The descriptor in a File, or closed and none (outOfMemory in `why`).
std::unique_ptr<File> wrap(int fd, Status& why, bool temporary = false, mode_t setId = 0) noexcept;

}  // namespace posix
}  // namespace zaver

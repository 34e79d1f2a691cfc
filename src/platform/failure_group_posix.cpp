#include "failure_group.h"

#include <cerrno>

namespace zaver {

FailureGroup failureGroup(std::uint32_t code) noexcept {
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return FailureGroup::missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return FailureGroup::refused;
    case ENOSPC:
    case EDQUOT:
        return FailureGroup::noRoom;
    case EFBIG:
        return FailureGroup::tooLarge;
    case EAGAIN:
        return FailureGroup::busy;
    default:
        return FailureGroup::other;
    }
}

}  // namespace zaver

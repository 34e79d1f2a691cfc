// The POSIX layer's one table of errno values. The group is what the tool
// tells the user (docs/library.md); a refusal is the system declining a
// step (no permission, no room, not here), which the rewrite may do another
// way; unsupported means the step does not exist here at all.
#include "errors_posix.h"

#include "failure_group.h"
#include "platform.h"

namespace zaver {

namespace {

struct ErrorRow {
    int code;
    FailureGroup group;
    bool refusal;
    bool unsupported;
};

constexpr ErrorRow kErrors[] = {
    {ENOENT, FailureGroup::missing, true, false},
    {ENOTDIR, FailureGroup::missing, true, false},
    {EACCES, FailureGroup::refused, true, false},
    {EPERM, FailureGroup::refused, true, false},
    {EROFS, FailureGroup::refused, true, false},
    {ENOSPC, FailureGroup::noRoom, true, false},
    {EDQUOT, FailureGroup::noRoom, true, false},
    {EFBIG, FailureGroup::tooLarge, false, false},
    {EAGAIN, FailureGroup::busy, false, false},
    {EBUSY, FailureGroup::other, true, false},
    {ETXTBSY, FailureGroup::other, true, false},
    {EEXIST, FailureGroup::other, true, false},
    {EMLINK, FailureGroup::other, true, false},
    {ENAMETOOLONG, FailureGroup::other, true, false},
    {ENOLCK, FailureGroup::other, true, false},      // no locks on this file system
    {EXDEV, FailureGroup::other, true, true},       // a copy or a rename across file systems
    {EOPNOTSUPP, FailureGroup::other, true, true},
#if ENOTSUP != EOPNOTSUPP
    {ENOTSUP, FailureGroup::other, true, true},
#endif
    {ENOSYS, FailureGroup::other, true, true},
    {EINVAL, FailureGroup::other, true, true},      // a flag this kernel or file system does not know
    {ENOTTY, FailureGroup::other, false, true},     // no file flags here
};

const ErrorRow* rowOf(std::uint32_t code) noexcept {
    for (const ErrorRow& row : kErrors) {
        if (static_cast<std::uint32_t>(row.code) == code) return &row;
    }
    return nullptr;
}

}  // namespace

FailureGroup failureGroup(std::uint32_t code) noexcept {
    const ErrorRow* row = rowOf(code);
    return row != nullptr ? row->group : FailureGroup::other;
}

bool isRefusal(Status why) noexcept {
    const ErrorRow* row = rowOf(why.code());
    return row != nullptr && row->refusal;
}

bool posix::unsupported(int error) noexcept {
    const ErrorRow* row = rowOf(static_cast<std::uint32_t>(error));
    return row != nullptr && row->unsupported;
}

}  // namespace zaver

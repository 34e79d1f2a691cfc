// What a caller sees of a file besides its content, carried from the MP3 to
// its new version: owner, group, mode, extended attributes (ACLs, security
// labels, a file capability among them) and, on Linux, the flags chattr
// sets. In two parts, because writing the content takes some of it away
// again: the kernel clears the set-id bits and the capability of a file
// that is written.
#pragma once

#include "status.h"

namespace zaver::posix {

// Everything but the set-id bits, the capability and most flags, on the
// empty new file (some flags, no copy on write, take only while it is empty).
Status carryBeforeContent(int from, int to) noexcept;
// The set-id bits, the capability and the other flags (synchronous writes
// among them), once the content is written; then
// all of it compared: EPERM when the file system took a request and kept
// something else (an ACL that it maps, a mode its mount options fix, a
// set-gid bit for a group the caller is not in, a flag it ignores).
Status carryAfterContent(int from, int to) noexcept;

}  // namespace zaver::posix

// Whether the file opened for update is still the one whose tag was read:
// asked once the lock is held, and again just before a new file takes its
// place.
#pragma once

#include <cstdint>

#include "file_copy.h"
#include "id3/render.h"
#include "platform/status.h"
#include "read_snapshot.h"

namespace zaver {
class File;
}

namespace zaver::rewrite {

// The file opened for update is the one the tag was read from, and its tag
// (`old`, or without one what said there was none) is still what was read: a
// new version renamed over it, or another call's rewrite, would otherwise
// have the old tag's length and frames applied to it. Checked once the lock
// is held, since the call that held it before may just have changed it.
Status sameFileAsRead(File& mp3, const id3::TagAsRead& old, const ReadSnapshot& seen, std::uint64_t length,
                      CopyBuffer& buffer);

}  // namespace zaver::rewrite

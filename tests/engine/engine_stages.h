// The export's first stages, for the suites that call the engine's routines
// directly: what the rewrite is to replace, read and converted as the
// export reads and converts it.
#pragma once

#include <memory>

#include "id3/tag.h"
#include "platform/status.h"
#include "rewrite/read_snapshot.h"

namespace zaver::test {

// The snapshot of `path`, the tag its first bytes announce (none when there
// is none to take over) in its written form.
zaver::Status readForWriting(const char* path, zaver::rewrite::ReadSnapshot& seen,
                             std::unique_ptr<zaver::id3::Tag>& tag);

}  // namespace zaver::test

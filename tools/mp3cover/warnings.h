// What embedding will do to what a user sees of a file, said before it is
// done: one line each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tag_file.h"

namespace mp3cover {

// The warnings for embedding a front cover into the MP3 named by `utf8Path`,
// whose tag `file` holds; none for a file that cannot be read (its own check
// says why).
std::vector<std::string> embedWarnings(const std::string& utf8Path, const TagFile& file);

// What players would lose when the file's tag stays behind the new one (a
// 2.2 tag that version 2.3 cannot hold, another version, a tag that claims
// more than the file holds); none when the tag is taken over or there is none.
std::optional<std::string> tagLeftBehind(const std::string& utf8Path, const TagFile& file);

}  // namespace mp3cover

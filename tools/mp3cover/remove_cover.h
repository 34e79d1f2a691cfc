// `mp3cover --remove-cover MP3...`: the way back from an embed. The front
// cover goes out of each song's tag again through the engine's one other
// entry point, which only the tool links (never the shared library or the
// DLL); everything else in the tag stays.
#pragma once

#include <string>
#include <vector>

#include "batch_options.h"

namespace mp3cover {

// 0 when every file lost its front cover or had none, 1 otherwise. With
// `walkFolders` the operands are folders, and every song in and under them
// is taken; a folder that cannot be read is a failure.
int removeCovers(const std::vector<std::string>& operands, bool walkFolders, const BatchOptions& options);

}  // namespace mp3cover

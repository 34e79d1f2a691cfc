// `mp3cover --folders PATH...`: every album folder of a collection gets its
// own cover, the picture beside its songs.
#pragma once

#include <string>
#include <vector>

#include "batch_options.h"

namespace mp3cover {

struct FoldersRequest {
    std::vector<std::string> paths;
    bool inherit = false;  // a folder without a cover takes the nearest one above it
    BatchOptions batch;    // as for one cover and many MP3s
};

// 0 when every song got its folder's cover (or had it already) and every
// folder could be read and its cover used; 1 otherwise. Folders skipped for
// want of a cover are no failure. In a dry run, 1 when anything would be
// refused before the library is called.
int embedFolders(const FoldersRequest& request);

}  // namespace mp3cover

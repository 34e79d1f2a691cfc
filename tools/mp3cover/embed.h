// `mp3cover COVER MP3...`: one picture into many MP3s through the library's
// one export, one line per file and a summary on standard output.
#pragma once

#include <string>
#include <vector>

namespace mp3cover {

struct EmbedRequest {
    std::string cover;
    std::vector<std::string> mp3s;
    unsigned jobs = 1;   // 0: as many as there are cores, fewer for a big cover
    bool force = false;  // a cover that is no PNG or JPEG, files that do not look like MPEG audio
    bool quiet = false;  // no warnings
};

// 0 when every file got the cover, 1 when any did not.
int embedCover(const EmbedRequest& request);

}  // namespace mp3cover

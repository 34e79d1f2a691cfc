// `mp3cover COVER MP3...`: one picture into many MP3s through the library's
// one export, one line per file and a summary on standard output. Also the
// batch itself, which --folders runs with a cover per folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library.h"
#include "plan.h"

namespace mp3cover {

struct EmbedRequest {
    std::string cover;
    std::vector<std::string> mp3s;
    unsigned jobs = 1;    // 0: as many as there are cores, fewer for a big cover
    bool force = false;   // a cover that is no PNG or JPEG, files that do not look like MPEG audio
    bool quiet = false;   // no warnings
    bool dryRun = false;  // says what would be done and changes nothing
};

// 0 when every file got the cover (or had it already), 1 when any did not.
// In a dry run, 1 when any would be refused before the library is called.
int embedCover(const EmbedRequest& request);

struct CoverProblem {
    std::string message;
    std::string forceWould;  // what --force would do instead, when it would use the cover
    bool aboutCover = true;  // the message follows the cover's name
};

// `mp3cover song.mp3 cover.jpg`: a song where the cover belongs and a
// picture among the MP3s; --force must not make the picture a song.
std::optional<CoverProblem> swappedArguments(const std::string& cover, const std::vector<std::string>& mp3s);

// What is wrong with the cover, if anything; what its label will get wrong
// goes to `warnings`, unless `quiet`.
std::optional<CoverProblem> checkCover(const std::string& cover, bool force, bool quiet,
                                       std::vector<std::string>& warnings);

// Why the tool would not hand `mp3` to the library; none when it would.
std::optional<std::string> refusalBeforeEmbedding(const std::string& mp3, bool force);

// A file named before (under any name) is skipped, its cover itself refused.
void markRepeats(Plan& plan);

// Embeds what the plan holds, `jobs` files at a time (0: the default),
// with a progress line and the lines in plan order; Ctrl-C ends it early.
Counts runPlan(Plan& plan, unsigned jobs, bool force, SetMp3CoverArt setCover);

// The library's export; none, with the reason said, when the tool cannot
// have it (on Windows, a tool copied without its DLL).
SetMp3CoverArt loadLibrary();

// "embedded into 3 of 4 files, 1 failed", as a summary says it.
std::string fileSummary(const Counts& counts, bool dryRun);

}  // namespace mp3cover

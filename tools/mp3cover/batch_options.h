// What the options of a command line ask of a batch, whichever mode runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mp3cover {

struct BatchOptions {
    unsigned jobs = 0;           // 0: as many as there are cores, fewer for a big cover
    bool force = false;          // a cover that is no PNG or JPEG, files that do not look like MPEG audio
    bool quiet = false;          // no warnings
    bool dryRun = false;         // says what would be done and changes nothing
    bool ifMissing = false;      // only songs without a front cover get one
    bool replaceLarger = false;  // a front cover of more pixels may be replaced
    bool keepTimes = false;      // each song's times as before
    std::optional<unsigned> maxSize;    // a cover larger than this is scaled down first
    std::optional<std::uintmax_t> maxBytes;  // a cover heavier than this is written as a smaller JPEG first
    std::vector<std::string> excludes;  // patterns of names left out
    std::string record;                 // --record: where the run writes down what it embedded
};

}  // namespace mp3cover

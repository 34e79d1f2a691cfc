// The command line, parsed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mp3cover {

struct Options {
    // `usage`: nothing at all was given.
    enum class Mode { usage, sample, embed, folders, removeCover, show, extract, help, version };
    Mode mode = Mode::embed;
    std::vector<std::string> operands;  // the arguments that are not options, in order
    std::optional<unsigned> jobs;
    bool force = false;
    bool quiet = false;
    bool dryRun = false;
    bool inherit = false;
    bool ifMissing = false;      // only songs without a front cover get one
    bool replaceLarger = false;  // a front cover of more pixels may be replaced
    bool keepTimes = false;      // each song's modification and access time as before
    std::optional<unsigned> maxSize;     // a larger cover is scaled down to this many pixels
    std::vector<std::string> excludes;   // --exclude patterns
};

struct ParsedOptions {
    std::optional<Options> options;
    std::string error;  // what is wrong when there are no options
};

// `arguments` without the program name. Options may stand anywhere; after
// "--" every argument is an operand.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

}  // namespace mp3cover

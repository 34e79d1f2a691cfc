// The command line, parsed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mp3cover {

struct Options {
    enum class Mode { sample, embed, folders, show, extract, help, version };
    Mode mode = Mode::sample;
    std::vector<std::string> operands;  // the arguments that are not options, in order
    std::optional<unsigned> jobs;
    bool force = false;
    bool quiet = false;
    bool dryRun = false;
    bool inherit = false;
};

struct ParsedOptions {
    std::optional<Options> options;
    std::string error;  // what is wrong when there are no options
};

// `arguments` without the program name. Options may stand anywhere; after
// "--" every argument is an operand.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

}  // namespace mp3cover

// The command line, parsed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch_options.h"

namespace mp3cover {

struct Options {
    // `usage`: nothing at all was given.
    enum class Mode { usage, sample, embed, folders, removeCover, undo, show, extract, help, version };
    Mode mode = Mode::embed;
    bool folders = false;               // --folders: the operands are folders to walk, also with --remove-cover
    std::vector<std::string> operands;  // the arguments that are not options, in order
    bool inherit = false;
    std::string undoRecord;             // --undo: the record of the run to take back
    BatchOptions batch;
};

struct ParsedOptions {
    std::optional<Options> options;
    std::string error;  // what is wrong when there are no options
};

// `arguments` without the program name. Options may stand anywhere; after
// "--" every argument is an operand.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

}  // namespace mp3cover

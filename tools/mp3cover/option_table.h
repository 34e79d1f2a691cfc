// Every option of the command line, once. The parser, `--help`, the usage
// lines and the option lists of docs/mp3cover.md and the man page are all
// made from this table (the docs' copies are checked against it by the CLI
// tests), so a new option is one row here and its consumer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "options.h"

namespace mp3cover {

using Mode = Options::Mode;

// A set of modes, one bit each.
using ModeSet = std::uint32_t;
constexpr ModeSet modeBit(Mode mode) noexcept { return ModeSet{1} << static_cast<unsigned>(mode); }
constexpr ModeSet modeSet(std::initializer_list<Mode> modes) noexcept {
    ModeSet set = 0;
    for (const Mode mode : modes) set |= modeBit(mode);
    return set;
}
inline constexpr ModeSet kAnyMode = 0;

// Stores an option's value (empty for a flag); false, with `error` said,
// when the value is wrong.
using OptionSetter = bool (*)(Options& options, const std::string& value, std::string& error);

struct OptionSpec {
    std::string_view name;              // "--jobs"
    char letter = 0;                    // 'j' for "-j"; 0 when there is no short form
    std::string_view value;             // what follows it ("N"); empty for a flag
    std::optional<Mode> selects;        // the mode it chooses (--show, --folders, ...)
    ModeSet modes = kAnyMode;           // the modes it applies to; kAnyMode: all
    OptionSetter set = nullptr;         // a flag or value that is not a mode
    std::string_view help;              // its line in --help, wrapped there
    std::string_view doc;               // the docs' and man page's text, with `code` in backquotes
};

// The options in the order --help and the docs list them.
const OptionSpec* optionsBegin() noexcept;
const OptionSpec* optionsEnd() noexcept;

// One line of the usage: a mode with its operands and what it does.
struct ModeSpec {
    Mode mode;
    std::string_view options;   // the options that choose it ("--remove-cover --folders"); empty for embedding
    std::string_view operands;  // "COVER MP3..."
    std::string_view help;      // what it does, for --help
};

const ModeSpec* modesBegin() noexcept;
const ModeSpec* modesEnd() noexcept;

// The row `argument` names, by its long name (with "=value" for one that
// takes a value) or its letter; none for an unknown option.
const OptionSpec* findOption(const std::string& argument);

// Whether the argument after `argument` is its value (`--exclude PATTERN`,
// `-j N`), which the shell's wildcards must leave alone.
bool takesNextArgument(const std::string& argument);

// Whether `option` belongs on the usage line of `mode`: it applies there and
// is not one of the options every mode takes.
bool onUsageLine(const OptionSpec& option, Mode mode) noexcept;

// "--jobs N", "-j N, --jobs N", as --help names it.
std::string helpName(const OptionSpec& option);

// Where an option applies, in words: "embedding and --remove-cover".
std::string modesInWords(ModeSet modes, bool forErrors);

}  // namespace mp3cover

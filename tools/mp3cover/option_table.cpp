/*
 * Holds the option rows and the usage rows as constant arrays and answers questions about them. A
 * row carries both its texts and its setter: the parser finds it by `findOption`, chooses a mode
 * from `selects`, and then hands the value to `set`, which checks it and writes it into the
 * options. Whether the option fits the mode is not decided in a setter, since the mode may be
 * named later on the line; the row's mode set is tested once all arguments are read. Other
 * functions here turn rows into the words of help and error messages.
 */
#include "option_table.h"

#include <array>
#include <charconv>
#include <vector>

#include "name_patterns.h"

namespace mp3cover {
namespace {

// Upper end for `--jobs`; the setter's message is built from it, but the row's `doc` text spells
// 1024 out and has to be changed with it.
constexpr unsigned kMaxJobs = 1024;
// Below this a cover is a thumbnail; above it no tag is the place for it.
constexpr unsigned kMinMaxSize = 16;
constexpr unsigned kMaxMaxSize = 65535;
// A small cover of a few hundred pixels takes some 10 kB; a tag holds 256 MB.
constexpr unsigned kMinMaxBytes = 10000;
constexpr unsigned kMaxMaxBytes = 100000000;

constexpr ModeSet kEmbedding = modeSet({Mode::embed, Mode::folders});
constexpr ModeSet kBatch = modeSet({Mode::embed, Mode::folders, Mode::removeCover});
// Undo is added for `--dry-run`, `--keep-times` and `--jobs`; `--exclude` keeps to `kBatch`, so
// `--undo` with it is refused.
constexpr ModeSet kRewriting = kBatch | modeBit(Mode::undo);

// Takes a whole decimal number from `low` to `high`, both included, or gives nothing. `from_chars`
// skips no blanks and takes no sign for an unsigned value, so ` 5`, `+5` and `-5` all fail, as
// does an empty text.
std::optional<unsigned> parseNumber(const std::string& text, unsigned low, unsigned high) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // `at` must have reached the end, or `12px` would pass as 12; a number too large for
    // `unsigned` is caught by `error`, not by the range.
    if (error != std::errc() || at != end || value < low || value > high) return std::nullopt;
    return value;
}

// A setter's return value is its success, so `return o.inherit = true` stores the flag and reports
// no error. The setters capture nothing, which lets them convert to the plain function pointer
// `OptionSetter`. A row that takes a value needs both a non-empty `value` and a setter: the parser
// goes on to the next argument when `set` is null, and the value would then be read as an argument
// of its own.
constexpr std::array kOptions = {
    OptionSpec{"--folders", 0, "", Mode::folders, kAnyMode, nullptr,
               "take the cover of each folder (walked recursively, sorted by name; a linked folder is followed "
               "once); with --remove-cover, take the covers out of every song below each PATH",
               "takes the operands as folders to walk, each folder's songs getting that folder's cover; with "
               "`--remove-cover`, every song in and under them loses its front cover"},
    OptionSpec{"--inherit", 0, "", std::nullopt, modeBit(Mode::folders),
               [](Options& o, const std::string&, std::string&) { return o.inherit = true; },
               "with --folders, a folder without a cover takes the nearest one above it (CD1/ and CD2/ of one album)",
               "a folder without a cover takes the nearest one above it"},
    OptionSpec{"--dry-run", 0, "", std::nullopt, kRewriting,
               [](Options& o, const std::string&, std::string&) { return o.batch.dryRun = true; },
               "say what would be done to each file and what it holds now, and change nothing",
               "says what would be done to each file: which cover it would get, what front cover it holds now "
               "(none, or one of W x H pixels) and the warnings about it, which files are done already or keep a "
               "larger cover, which would be refused and why; it changes nothing, and its exit status is the one "
               "the real run would give for refusals made before embedding"},
    OptionSpec{"--if-missing", 0, "", std::nullopt, kEmbedding,
               [](Options& o, const std::string&, std::string&) { return o.batch.ifMissing = true; },
               "embed only into songs that have no front cover",
               "gives a cover only to songs that have no front cover; the others are skipped"},
    OptionSpec{"--replace-larger", 0, "", std::nullopt, kEmbedding,
               [](Options& o, const std::string&, std::string&) { return o.batch.replaceLarger = true; },
               "replace a front cover of more pixels than COVER too (without it such a song keeps its cover: "
               "\"kept\")",
               "replaces a front cover of more pixels than the new one too (without it such a song is `kept`)"},
    OptionSpec{"--max-size", 0, "N", std::nullopt, kEmbedding,
               [](Options& o, const std::string& value, std::string& error) {
                   // The result is stored before it is checked, which leaves `maxSize` empty on a
                   // bad number; 16 and 65535 pass, 15 and 65536 do not.
                   o.batch.maxSize = parseNumber(value, kMinMaxSize, kMaxMaxSize);
                   if (!o.batch.maxSize) {
                       error = "--max-size wants the pixels of the longer side, a whole number from " +
                               std::to_string(kMinMaxSize) + " to " + std::to_string(kMaxMaxSize) + ", not '" + value +
                               "'";
                   }
                   return o.batch.maxSize.has_value();
               },
               "scale a cover longer than N pixels down to N on its longer side, as a baseline JPEG (also a "
               "progressive JPEG); a song's front cover beyond it is replaced whatever its pixels, and without "
               "COVER (songs named, or a folder without one) scaled down in its place",
               "scales a cover longer than N pixels (16 to 65535) down to N on its longer side, keeping its aspect, "
               "and writes it (and any progressive JPEG) as a baseline JPEG, labelled image/jpeg, before embedding; "
               "a song whose front cover is beyond N gets the new cover whatever its pixels, and where no cover is "
               "given (`mp3cover --max-size N MP3...`, or a folder without one under `--folders`) the song's own "
               "front cover is scaled down in its place"},
    OptionSpec{"--max-bytes", 0, "N", std::nullopt, kEmbedding,
               [](Options& o, const std::string& value, std::string& error) {
                   const auto bytes = parseNumber(value, kMinMaxBytes, kMaxMaxBytes);
                   if (!bytes) {
                       error = "--max-bytes wants the bytes a cover may have, a whole number from " +
                               std::to_string(kMinMaxBytes) + " to " + std::to_string(kMaxMaxBytes) + ", not '" +
                               value + "'";
                   }
                   // Assigned even when empty, so a bad value also clears what an earlier
                   // `--max-bytes` had set; the false result is what makes the parser keep the
                   // error.
                   o.batch.maxBytes = bytes;
                   return bytes.has_value();
               },
               "write a cover of more than N bytes as a baseline JPEG of at most N bytes (lower quality first, "
               "then fewer pixels); a song's front cover beyond it counts as --max-size's does",
               "writes a cover of more than N bytes (10000 to 100000000) as a baseline JPEG of at most N bytes, "
               "stepping the quality down (92, 85, 75, 60) and then the size by a quarter until it fits; a song's "
               "front cover of more bytes is treated as one beyond `--max-size`"},
    OptionSpec{"--keep-times", 0, "", std::nullopt, kRewriting,
               [](Options& o, const std::string&, std::string&) { return o.batch.keepTimes = true; },
               "each song keeps its modification and access time",
               "each song keeps its modification and access time; off by default, so that backups and sync tools "
               "that go by the time see the changed songs"},
    OptionSpec{"--exclude", 0, "PATTERN", std::nullopt, kBatch,
               [](Options& o, const std::string& value, std::string& error) {
                   // `unsupportedPattern` has no objection to an empty pattern, so `--exclude=`
                   // must be caught first.
                   if (value.empty()) {
                       error = "--exclude needs a pattern, such as '*.flac.mp3' or 'Demos'";
                       return false;
                   }
                   if (auto unsupported = unsupportedPattern(value)) {
                       error = *unsupported;
                       return false;
                   }
                   // Appended, not assigned: a repeated `--exclude` adds a pattern, while a
                   // repeated `--max-size`, `--jobs` or `--record` overwrites the earlier value.
                   o.batch.excludes.push_back(value);
                   return true;
               },
               "leave out files and folders whose name matches (* and ?; with a / the whole path); may be repeated",
               "leaves out files (and with `--folders` folders, with all below them) whose name matches "
               "`PATTERN` (`*` and `?`; a pattern with a `/` is matched against the whole path; a class in `[ ]` or a "
               "`/` at the end is refused, since it would match nothing); repeatable"},
    OptionSpec{"--record", 0, "FILE", std::nullopt, kEmbedding,
               [](Options& o, const std::string& value, std::string& error) {
                   // `checkOperands` reads an empty `record` as none asked for, so an empty name
                   // has to fail here rather than pass as no record.
                   if (value.empty()) error = "--record needs the name of a new file";
                   o.batch.record = value;
                   return !value.empty();
               },
               "write down in the new file FILE what the run embedded, so that --undo FILE can take it back",
               "writes down in the new file FILE each song the run embedded into, with the picture it embedded and "
               "the picture frame it replaced, whole; `--undo FILE` takes the run back. An existing FILE is never "
               "written over"},
    OptionSpec{"--undo", 0, "FILE", Mode::undo, kAnyMode,
               [](Options& o, const std::string& value, std::string& error) {
                   if (value.empty()) error = "--undo needs the record a run wrote with --record";
                   o.undoRecord = value;
                   return !value.empty();
               },
               "take back the run recorded in FILE: each song that still holds the cover it embedded loses it "
               "again or gets back the picture it replaced",
               "takes back the run that `--record FILE` recorded: each song whose front cover is still the picture "
               "that run embedded loses it again, or gets back, whole, the picture frame it replaced; a song whose "
               "cover has changed since is left as it is"},
    OptionSpec{"--remove-cover", 0, "", Mode::removeCover, kAnyMode, nullptr,
               "take the front cover out of each MP3 again",
               "takes every front cover out of each MP3 again; the rest of its tag stays, and the song is "
               "rewritten with the same care as an embed (no DLL needed on Windows)"},
    OptionSpec{"--jobs", 'j', "N", std::nullopt, kRewriting,
               [](Options& o, const std::string& value, std::string& error) {
                   const auto jobs = parseNumber(value, 1, kMaxJobs);
                   if (!jobs) {
                       error = "--jobs wants a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" + value +
                               "'";
                   }
                   // A bad number stores 0, which no accepted value can be; the line is refused
                   // through the false result, not through this value.
                   o.batch.jobs = jobs.value_or(0);
                   return jobs.has_value();
               },
               "work on N files at a time (default: the number of cores, at most 4, fewer for a cover of many "
               "megabytes); also -jN",
               "works on N files at a time (1 to 1024); the default is the number of cores, at most 4, fewer for a "
               "cover so big that the copies in memory would pass 512 MiB; the output is the same whatever the "
               "number"},
    OptionSpec{"--force", 'f', "", std::nullopt, modeSet({Mode::embed, Mode::folders, Mode::extract}),
               [](Options& o, const std::string&, std::string&) { return o.batch.force = true; },
               "use a cover that is no PNG or JPEG by its content (never a song or other audio), tag files that do "
               "not begin like MPEG audio (never a picture, other audio, an empty file or a ._ companion) and songs "
               "whose tag would stay behind the new one; with --extract, replace an existing OUT (never a song)",
               "uses a cover that is no PNG or JPEG by its content (never a song or other audio), tags files that "
               "do not begin like MPEG audio (never a picture, other audio, an empty file or a `._` companion) and "
               "songs whose tag would stay behind the new one, which are left alone without it; with `--extract`, "
               "replaces an existing OUT (never a song)"},
    OptionSpec{"--quiet", 'q', "", std::nullopt, kAnyMode,
               [](Options& o, const std::string&, std::string&) { return o.batch.quiet = true; },
               "no warnings about what embedding changes",
               "no warnings (what embedding changes, what devices may not show, a forced cover); failures are "
               "still reported"},
    OptionSpec{"--show", 0, "", Mode::show, kAnyMode, nullptr,
               "print each file's tag as it is, and apart what an embed would change",
               "prints each file's tag as the file holds it, then apart what an embed would do to it"},
    OptionSpec{"--extract", 0, "", Mode::extract, kAnyMode, nullptr,
               "write the picture of the MP3's first front cover to the file OUT (to standard output when OUT "
               "is -)",
               "writes the picture of the first front cover to the file OUT, or to standard output for `-`"},
    OptionSpec{"--sample", 0, "", Mode::sample, kAnyMode, nullptr,
               "make sample files in ./mp3cover-sample and embed the picture into the MP3",
               "writes `mp3cover-sample/sample.mp3` and `mp3cover-sample/cover.png` into the current folder and "
               "embeds the picture into the MP3"},
    OptionSpec{"--help", 'h', "", Mode::help, kAnyMode, nullptr, "this text",
               "prints the usage text, whatever else stands on the line"},
    OptionSpec{"--version", 0, "", Mode::version, kAnyMode, nullptr, "the tool's version",
               "prints the tool's version (`mp3cover 1.0.0`)"},
};

// Rows are usage lines, not modes: `Mode::removeCover` stands twice, for files and for folders, so
// a search by mode may find more than one row. Help, version and the bare usage have none.
constexpr std::array kModes = {
    ModeSpec{Mode::folders, "--folders", "PATH...",
             "every folder in and under each PATH embeds its own cover into its MP3s: the first of cover, folder, "
             "front, album, albumart*, as .jpg, .jpeg or .png (case ignored); a folder without one is skipped"},
    ModeSpec{Mode::embed, "", "COVER MP3...",
             "embed COVER (PNG or JPEG) into each MP3; one line per file, then a summary"},
    ModeSpec{Mode::removeCover, "--remove-cover", "MP3...",
             "take the front cover out of each MP3 again; the rest of its tag stays"},
    ModeSpec{Mode::removeCover, "--remove-cover --folders", "PATH...",
             "the same for every MP3 in and under each PATH"},
    ModeSpec{Mode::undo, "--undo FILE", "",
             "take back what the run that wrote the record FILE (--record FILE) embedded"},
    ModeSpec{Mode::show, "--show", "MP3...", "print each file's tag as it is, and apart what an embed would do"},
    ModeSpec{Mode::extract, "--extract", "MP3 OUT",
             "write the picture of the MP3's first front cover to the file OUT (to standard output when OUT is -); "
             "an existing OUT only with --force"},
    ModeSpec{Mode::sample, "--sample", "",
             "make sample files in ./mp3cover-sample and embed the picture into the MP3"},
};

}  // namespace

// Begin and end pointers let other code walk the table without knowing its size. They point into
// static storage, so a row's address may be kept, as the parser does in its list of options seen.
const OptionSpec* optionsBegin() noexcept { return kOptions.data(); }
const OptionSpec* optionsEnd() noexcept { return kOptions.data() + kOptions.size(); }
const ModeSpec* modesBegin() noexcept { return kModes.data(); }
const ModeSpec* modesEnd() noexcept { return kModes.data() + kModes.size(); }

// Tries each row with three spellings, the full name, the letter and the name with an attached
// value, and returns the first row that fits, so names and letters must be unique in the table. A
// long option must be written out: an abbreviation such as `--dry` finds nothing.
const OptionSpec* findOption(const std::string& argument) {
    for (const OptionSpec* option = optionsBegin(); option != optionsEnd(); ++option) {
        if (argument == option->name) return option;
        // The letter is looked for only in a two-character argument, since the parser has clusters
        // such as `-qf` taken apart beforehand. The first character is not compared here;
        // `parseOptions` asks only about arguments that begin with a dash.
        if (option->letter != 0 && argument.size() == 2 && argument[1] == option->letter) return option;
        // For `--jobs=4` the name is 6 long and position 6 holds the `=`; the length test comes
        // first so that this position exists. A flag has no `value` and fails, which makes
        // `--quiet=1` an unknown option.
        if (!option->value.empty() && argument.size() > option->name.size() && argument[option->name.size()] == '=' &&
            argument.rfind(option->name, 0) == 0) {
            return option;
        }
    }
    return nullptr;
}

bool takesNextArgument(const std::string& argument) {
    const OptionSpec* option = findOption(argument);
    // An attached value leaves the next argument alone: `--jobs` gives true, `--jobs=4` false, and
    // `-j2` is not found at all and so gives false too.
    return option != nullptr && !option->value.empty() && argument.find('=') == std::string::npos;
}

bool onUsageLine(const OptionSpec& option, Mode mode) noexcept {
    // A mode's own option is left out because it names the line. `--force` shows under embedding,
    // folders and extract, `--quiet` under none, since its set is `kAnyMode`.
    return !option.selects && option.modes != kAnyMode && (option.modes & modeBit(mode)) != 0;
}

std::string helpName(const OptionSpec& option) {
    // Four blanks are as wide as `-j, `, so that long names line up whether or not a letter
    // precedes them.
    std::string name = option.letter != 0 ? std::string{'-', option.letter} + ", " : "    ";
    name += option.name;
    if (!option.value.empty()) name += " " + std::string(option.value);
    return name;
}

// Collects the parts in a fixed order and then joins them. For an error `kRewriting` becomes
// `embedding, --remove-cover and --undo`; otherwise the options are backquoted and only commas
// stand between. Modes such as show or sample have no words here, so a row limited to one of them
// would need a new branch.
std::string modesInWords(ModeSet modes, bool forErrors) {
    if (modes == kAnyMode) return "any";
    std::vector<std::string> parts;
    const auto add = [&](const std::string& part) { parts.push_back(part); };
    // Both bits have to be set. `--inherit` has only the folders bit and is described by
    // `--folders`; a set with embed but not folders would leave embedding unnamed, and no row has
    // one.
    const bool embedding = (modes & kEmbedding) == kEmbedding;
    if (embedding) {
        // The longer wording is used only when nothing follows it: an error about `--max-size`
        // gets it, one about `--exclude` says just `embedding`.
        const bool alone = modes == kEmbedding && forErrors;
        add(alone ? "embedding (a cover and MP3 files, or --folders)" : "embedding");
    } else if ((modes & modeBit(Mode::folders)) != 0) {
        add(forErrors ? "--folders" : "`--folders`");
    }
    if ((modes & modeBit(Mode::removeCover)) != 0) add(forErrors ? "--remove-cover" : "`--remove-cover`");
    if ((modes & modeBit(Mode::undo)) != 0) add(forErrors ? "--undo" : "`--undo`");
    if ((modes & modeBit(Mode::extract)) != 0) add(forErrors ? "--extract" : "`--extract`");
    std::string words;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // The `and` stands before the last part in errors only; with one part, `i == 0` is tested
        // first and no separator is added.
        words += (i == 0 ? "" : last && forErrors ? " and " : ", ") + parts[i];
    }
    return words;
}

}  // namespace mp3cover

#include "options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "option_clusters.h"

namespace mp3cover {
namespace {

constexpr unsigned kMaxJobs = 1024;
// Below this a cover is a thumbnail; above it no tag is the place for it.
constexpr unsigned kMinMaxSize = 16;
constexpr unsigned kMaxMaxSize = 65535;

using Mode = Options::Mode;

ParsedOptions usageError(std::string message) { return {std::nullopt, std::move(message)}; }

std::optional<unsigned> parseNumber(const std::string& text, unsigned low, unsigned high) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || value < low || value > high) return std::nullopt;
    return value;
}

// Every long option, for "did you mean".
constexpr std::array<std::string_view, 20> kLongOptions = {
    "--folders", "--inherit",   "--dry-run",  "--if-missing", "--replace-larger", "--remove-cover", "--keep-times",
    "--exclude", "--max-size",  "--jobs",     "--force",      "--quiet",          "--show",         "--extract",
    "--sample",  "--help",      "--version",  "--jobs=",      "--exclude=",       "--max-size=",
};

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The long option a mistyped one most likely meant: `--folder`, `--dryrun`,
// `--remove`. Nothing when none is near.
std::string suggestion(const std::string& unknown) {
    if (unknown.rfind("--", 0) != 0) return {};
    const std::string_view name = std::string_view(unknown).substr(0, unknown.find('='));
    std::string_view best;
    std::size_t bestDistance = 3;  // more than two edits away is no typo
    for (const std::string_view option : kLongOptions) {
        if (option.back() == '=') continue;
        const bool abbreviated = name.size() >= 5 && option.rfind(name, 0) == 0;
        const std::size_t distance = abbreviated ? 1 : editDistance(name, option);
        if (distance < bestDistance) {
            best = option;
            bestDistance = distance;
        }
    }
    return best.empty() ? std::string() : "; did you mean " + std::string(best) + "?";
}

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::folders:
        return "--folders";
    case Mode::removeCover:
        return "--remove-cover";
    case Mode::show:
        return "--show";
    case Mode::extract:
        return "--extract";
    case Mode::sample:
        return "--sample";
    default:
        return "a cover and MP3 files";
    }
}

// Options that only some modes take, with those modes in words.
struct Restriction {
    const char* option;
    bool given;
    bool allowed;
    const char* where;
};

ParsedOptions checkOperands(Options options) {
    const std::size_t count = options.operands.size();
    const Mode mode = options.mode;
    const bool embedding = mode == Mode::embed || mode == Mode::folders;
    const bool batch = embedding || mode == Mode::removeCover;
    const Restriction restrictions[] = {
        {"--inherit", options.inherit, mode == Mode::folders, "--folders"},
        {"--if-missing", options.ifMissing, embedding, "embedding (a cover and MP3 files, or --folders)"},
        {"--replace-larger", options.replaceLarger, embedding, "embedding (a cover and MP3 files, or --folders)"},
        {"--max-size", options.maxSize.has_value(), embedding, "embedding (a cover and MP3 files, or --folders)"},
        {"--jobs", options.jobs.has_value(), batch, "embedding and --remove-cover"},
        {"--dry-run", options.dryRun, batch, "embedding and --remove-cover"},
        {"--keep-times", options.keepTimes, batch, "embedding and --remove-cover"},
        {"--exclude", !options.excludes.empty(), batch, "embedding and --remove-cover"},
        {"--force", options.force, embedding || mode == Mode::extract, "embedding and --extract"},
    };
    for (const Restriction& restriction : restrictions) {
        if (restriction.given && !restriction.allowed) {
            return usageError(std::string(restriction.option) + " applies only to " + restriction.where + ", not to " +
                              modeName(mode));
        }
    }
    if (options.ifMissing && options.replaceLarger) {
        return usageError("--if-missing and --replace-larger cannot be combined: --if-missing replaces no cover");
    }
    switch (mode) {
    case Mode::embed:
        if (count == 0) return usageError("name a cover and the MP3 files to embed it into");
        if (count == 1) {
            return usageError("name the MP3 files after the cover (or give --folders to walk " + options.operands[0] +
                              " as a folder)");
        }
        break;
    case Mode::folders:
        if (count == 0) return usageError("--folders needs at least one folder");
        break;
    case Mode::removeCover:
        if (count == 0) return usageError("--remove-cover needs at least one MP3 file");
        break;
    case Mode::show:
        if (count == 0) return usageError("--show needs at least one MP3 file");
        break;
    case Mode::extract:
        if (count != 2) return usageError("--extract needs an MP3 file and the name of the picture file to write");
        break;
    case Mode::sample:
        if (count != 0) return usageError("--sample makes its own files and takes no file names");
        break;
    case Mode::usage:
    case Mode::help:
    case Mode::version:
        break;
    }
    return {std::move(options), {}};
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& given) {
    const std::vector<std::string> arguments = splitShortOptions(given);
    Options options;
    if (arguments.empty()) {
        options.mode = Mode::usage;
        return {std::move(options), {}};
    }
    bool modeGiven = false;
    bool helpWanted = false;
    bool versionWanted = false;
    bool operandsOnly = false;
    std::string firstError;  // kept until the end, since --help answers anyway
    auto complain = [&](std::string message) {
        if (firstError.empty()) firstError = std::move(message);
    };
    auto setMode = [&](Mode mode) -> bool {
        if (modeGiven && options.mode != mode) return false;
        options.mode = mode;
        modeGiven = true;
        return true;
    };
    // The value of an option that takes one: attached after "=", or the next argument.
    auto valueOf = [&](const std::string& argument, std::string_view longName, std::size_t& i) -> std::optional<std::string> {
        const std::string attached = std::string(longName) + "=";
        if (argument.rfind(attached, 0) == 0) return argument.substr(attached.size());
        if (i + 1 < arguments.size()) return arguments[++i];
        complain(argument + " needs a value");
        return std::nullopt;
    };
    auto is = [](const std::string& argument, std::string_view longName) {
        return argument == longName || argument.rfind(std::string(longName) + "=", 0) == 0;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (operandsOnly || argument.size() < 2 || argument[0] != '-') {
            options.operands.push_back(argument);
        } else if (argument == "--") {
            operandsOnly = true;
        } else if (argument == "--help" || argument == "-h") {
            helpWanted = true;
        } else if (argument == "--version") {
            versionWanted = true;
        } else if (argument == "--show" || argument == "--extract" || argument == "--folders" ||
                   argument == "--remove-cover" || argument == "--sample") {
            const Mode mode = argument == "--show"           ? Mode::show
                              : argument == "--extract"      ? Mode::extract
                              : argument == "--folders"      ? Mode::folders
                              : argument == "--remove-cover" ? Mode::removeCover
                                                             : Mode::sample;
            if (!setMode(mode)) complain("--show, --extract, --folders, --remove-cover and --sample cannot be combined");
        } else if (argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "--inherit") {
            options.inherit = true;
        } else if (argument == "--if-missing") {
            options.ifMissing = true;
        } else if (argument == "--replace-larger") {
            options.replaceLarger = true;
        } else if (argument == "--keep-times") {
            options.keepTimes = true;
        } else if (argument == "--force" || argument == "-f") {
            options.force = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "-j" || is(argument, "--jobs")) {
            const auto value = valueOf(argument, "--jobs", i);
            if (!value) continue;
            options.jobs = parseNumber(*value, 1, kMaxJobs);
            if (!options.jobs) {
                complain("--jobs wants a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" + *value + "'");
            }
        } else if (is(argument, "--max-size")) {
            const auto value = valueOf(argument, "--max-size", i);
            if (!value) continue;
            options.maxSize = parseNumber(*value, kMinMaxSize, kMaxMaxSize);
            if (!options.maxSize) {
                complain("--max-size wants the pixels of the longer side, a whole number from " +
                         std::to_string(kMinMaxSize) + " to " + std::to_string(kMaxMaxSize) + ", not '" + *value + "'");
            }
        } else if (is(argument, "--exclude")) {
            const auto value = valueOf(argument, "--exclude", i);
            if (!value) continue;
            if (value->empty()) {
                complain("--exclude needs a pattern, such as '*.flac.mp3' or 'Demos'");
            } else {
                options.excludes.push_back(*value);
            }
        } else {
            complain("unknown option '" + argument + "'" + suggestion(argument));
        }
    }
    // Help answers whatever else stands on the line.
    if (helpWanted || (versionWanted && firstError.empty())) {
        options.mode = helpWanted ? Mode::help : Mode::version;
        return {std::move(options), {}};
    }
    if (!firstError.empty()) return usageError(std::move(firstError));
    return checkOperands(std::move(options));
}

}  // namespace mp3cover

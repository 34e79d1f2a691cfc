#include "options.h"

#include <charconv>

#include "option_clusters.h"

namespace mp3cover {
namespace {

constexpr unsigned kMaxJobs = 1024;

ParsedOptions usageError(std::string message) { return {std::nullopt, std::move(message)}; }

std::optional<unsigned> parseJobs(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || value == 0 || value > kMaxJobs) return std::nullopt;
    return value;
}

ParsedOptions checkOperands(Options options) {
    const std::size_t count = options.operands.size();
    switch (options.mode) {
    case Options::Mode::embed:
        if (count == 0) options.mode = Options::Mode::sample;
        if (count == 1) return usageError("name the MP3 files after the cover");
        break;
    case Options::Mode::folders:
        if (count == 0) return usageError("--folders needs at least one folder");
        break;
    case Options::Mode::show:
        if (count == 0) return usageError("--show needs at least one MP3 file");
        break;
    case Options::Mode::extract:
        if (count != 2) return usageError("--extract needs an MP3 file and the name of the picture file to write");
        break;
    case Options::Mode::sample:
    case Options::Mode::help:
    case Options::Mode::version:
        break;
    }
    const bool embedding = options.mode == Options::Mode::embed || options.mode == Options::Mode::folders;
    if (!embedding && (options.jobs || options.force)) {
        if (options.mode == Options::Mode::sample) return usageError("--jobs and --force need a cover and MP3 files");
        return usageError("--jobs and --force apply only to embedding");
    }
    if (!embedding && options.dryRun) return usageError("--dry-run needs a cover and MP3 files, or --folders");
    if (options.inherit && options.mode != Options::Mode::folders) return usageError("--inherit applies only to --folders");
    return {std::move(options), {}};
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& given) {
    const std::vector<std::string> arguments = splitShortOptions(given);
    Options options;
    options.mode = Options::Mode::embed;
    bool modeGiven = false;
    bool helpWanted = false;
    bool versionWanted = false;
    bool operandsOnly = false;
    std::string firstError;  // kept until the end, since --help answers anyway
    auto complain = [&](std::string message) {
        if (firstError.empty()) firstError = std::move(message);
    };
    auto setMode = [&](Options::Mode mode) -> bool {
        if (modeGiven && options.mode != mode) return false;
        options.mode = mode;
        modeGiven = true;
        return true;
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
        } else if (argument == "--show" || argument == "--extract" || argument == "--folders") {
            const Options::Mode mode = argument == "--show"      ? Options::Mode::show
                                       : argument == "--extract" ? Options::Mode::extract
                                                                 : Options::Mode::folders;
            if (!setMode(mode)) complain("--show, --extract and --folders cannot be combined");
        } else if (argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "--inherit") {
            options.inherit = true;
        } else if (argument == "--force" || argument == "-f") {
            options.force = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "--jobs" || argument == "-j" || argument.rfind("--jobs=", 0) == 0) {
            std::string value;
            if (argument.rfind("--jobs=", 0) == 0) {
                value = argument.substr(7);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                complain(argument + " needs a number");
                continue;
            }
            options.jobs = parseJobs(value);
            if (!options.jobs) {
                complain("--jobs wants a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" + value + "'");
            }
        } else {
            complain("unknown option '" + argument + "'");
        }
    }
    // Help answers whatever else stands on the line.
    if (helpWanted || (versionWanted && firstError.empty())) {
        options.mode = helpWanted ? Options::Mode::help : Options::Mode::version;
        return {std::move(options), {}};
    }
    if (!firstError.empty()) return usageError(std::move(firstError));
    return checkOperands(std::move(options));
}

}  // namespace mp3cover

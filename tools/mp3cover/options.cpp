#include "options.h"

#include <algorithm>
#include <string_view>

#include "option_clusters.h"
#include "option_table.h"

namespace mp3cover {
namespace {

ParsedOptions usageError(std::string message) { return {std::nullopt, std::move(message)}; }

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
    for (const OptionSpec* option = optionsBegin(); option != optionsEnd(); ++option) {
        const bool abbreviated = name.size() >= 5 && option->name.rfind(name, 0) == 0;
        const std::size_t distance = abbreviated ? 1 : editDistance(name, option->name);
        if (distance < bestDistance) {
            best = option->name;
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
    case Mode::undo:
        return "--undo";
    default:
        return "a cover and MP3 files";
    }
}

ParsedOptions checkOperands(Options options, const std::vector<const OptionSpec*>& given) {
    const std::size_t count = options.operands.size();
    const Mode mode = options.mode;
    for (const OptionSpec* option : given) {
        if (option->modes != kAnyMode && (option->modes & modeBit(mode)) == 0) {
            return usageError(std::string(option->name) + " applies only to " + modesInWords(option->modes, true) +
                              ", not to " + modeName(mode));
        }
    }
    if (!options.batch.record.empty() && options.batch.dryRun) {
        return usageError("--record and --dry-run cannot be combined: a dry run embeds nothing to record");
    }
    if (options.batch.ifMissing && options.batch.replaceLarger) {
        return usageError("--if-missing and --replace-larger cannot be combined: --if-missing replaces no cover");
    }
    switch (mode) {
    case Mode::embed:
        if (count == 0) return usageError("name a cover and the MP3 files to embed it into");
        // `mp3cover --max-size 1000 song.mp3`: the songs' own covers, scaled.
        if (count == 1 && !options.batch.maxSize && !options.batch.maxBytes) {
            return usageError("name the MP3 files after the cover (or give --folders to walk " + options.operands[0] +
                              " as a folder)");
        }
        break;
    case Mode::folders:
        if (count == 0) return usageError("--folders needs at least one folder");
        break;
    case Mode::removeCover:
        if (count == 0) {
            return usageError(options.folders ? "--remove-cover --folders needs at least one folder"
                                              : "--remove-cover needs at least one MP3 file");
        }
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
    case Mode::undo:
        if (count != 0) return usageError("--undo takes no file names: the record names the songs");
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
    std::optional<Mode> mode;
    bool helpWanted = false;
    bool versionWanted = false;
    bool operandsOnly = false;
    std::vector<const OptionSpec*> seen;
    std::string firstError;  // kept until the end, since --help answers anyway
    auto complain = [&](std::string message) {
        if (firstError.empty()) firstError = std::move(message);
    };
    // --folders walks for --remove-cover as it does for embedding.
    auto chooseMode = [&](Mode chosen) {
        if (chosen == Mode::folders) options.folders = true;
        if (!mode || *mode == chosen || (chosen == Mode::folders && *mode == Mode::removeCover)) {
            if (!mode) mode = chosen;
            return;
        }
        if (*mode == Mode::folders && chosen == Mode::removeCover) {
            mode = chosen;
            return;
        }
        complain("--show, --extract, --folders, --remove-cover, --undo and --sample cannot be combined "
                 "(but --remove-cover --folders can)");
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (operandsOnly || argument.size() < 2 || argument[0] != '-') {
            options.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            operandsOnly = true;
            continue;
        }
        const OptionSpec* option = findOption(argument);
        if (option == nullptr) {
            complain("unknown option '" + argument + "'" + suggestion(argument));
            continue;
        }
        seen.push_back(option);
        if (option->selects == Mode::help) {
            helpWanted = true;
        } else if (option->selects == Mode::version) {
            versionWanted = true;
        } else if (option->selects) {
            chooseMode(*option->selects);
        }
        if (option->set == nullptr) continue;
        std::string value;
        if (!option->value.empty()) {
            const std::size_t equals = argument.find('=');
            if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                complain(argument + " needs a value");
                continue;
            }
        }
        std::string error;
        if (!option->set(options, value, error)) complain(error);
    }
    // Help answers whatever else stands on the line.
    if (helpWanted || (versionWanted && firstError.empty())) {
        options.mode = helpWanted ? Mode::help : Mode::version;
        return {std::move(options), {}};
    }
    if (!firstError.empty()) return usageError(std::move(firstError));
    options.mode = mode.value_or(Mode::embed);
    return checkOperands(std::move(options), seen);
}

}  // namespace mp3cover

#include "option_clusters.h"

#include "option_table.h"

namespace mp3cover {
namespace {

// The short options that take a value; the rest of a cluster is that value.
bool takesValue(char letter) {
    for (const OptionSpec* option = optionsBegin(); option != optionsEnd(); ++option) {
        if (option->letter == letter) return !option->value.empty();
    }
    return false;
}

}  // namespace

std::vector<std::string> splitShortOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> split;
    split.reserve(arguments.size());
    bool operandsOnly = false;
    for (const std::string& argument : arguments) {
        const bool cluster = !operandsOnly && argument.size() > 2 && argument[0] == '-' && argument[1] != '-';
        if (argument == "--") operandsOnly = true;
        if (!cluster) {
            split.push_back(argument);
            continue;
        }
        for (std::size_t i = 1; i < argument.size(); ++i) {
            split.push_back(std::string{'-', argument[i]});
            if (takesValue(argument[i])) {
                if (i + 1 < argument.size()) split.push_back(argument.substr(i + 1));
                break;
            }
        }
    }
    return split;
}

}  // namespace mp3cover

// `*` and `?` in file names, expanded by the tool itself where the shell
// leaves that to programs (cmd and PowerShell on Windows).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mp3cover {

struct ExpansionProblem {
    std::string message;  // for "mp3cover: MESSAGE"
    int status;           // the exit status it calls for
};

// Replaces each argument that is no option and holds `*` or `?` in its file
// name by the files it matches (folders and hidden files left out), in the
// order Explorer lists them: case-insensitive, numbers by their value
// ("2.mp3" before "10.mp3"). The folder part stays as it was typed.
// Nothing changes when a pattern matches nothing or has a wildcard in a
// folder's name.
std::optional<ExpansionProblem> expandWildcards(std::vector<std::string>& arguments);

}  // namespace mp3cover

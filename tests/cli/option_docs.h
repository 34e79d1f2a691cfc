// The option lists of docs/mp3cover.md and docs/mp3cover.1 as the tool's
// option table makes them, for the test that holds the docs to it.
#pragma once

#include <string>

namespace zaver::test {

// The Markdown table of options.
std::string markdownOptions();

// The man page's SYNOPSIS lines and its OPTIONS entries, in roff.
std::string manSynopsis();
std::string manOptions();

// `document` with the lines between the line that holds `begin` and the one
// that holds `end` replaced by `section`; empty when either is missing.
std::string withSection(const std::string& document, const std::string& begin, const std::string& end,
                        const std::string& section);

}  // namespace zaver::test

// The text of `mp3cover --help` and the usage lines, made from the option table.
#pragma once

#include <cstdio>
#include <string>

namespace mp3cover {

void printHelp(std::FILE* stream);

// The short hint that follows a usage error.
void printUsageHint(std::FILE* stream);

// The usage lines, one a mode, each "mp3cover" with its options and operands,
// broken to fit 79 columns.
std::string usageLines(const char* firstPrefix, const char* prefix);

}  // namespace mp3cover

// Where the temporary file of a rewrite goes, for a caller that must name
// that folder or check the room in it (the tool): the rule that
// openTemporaryFile follows, written once. The rest of the platform layer
// stays behind platform.h.
#pragma once

#include <string>

namespace zaver {

#ifndef _WIN32
// TMPDIR, or /tmp when TMPDIR is unset or empty. (On Windows the folder is
// what GetTempPathW says; platform_win32.cpp asks it where it needs it.)
std::string temporaryDirectory();
#endif

}  // namespace zaver

// The library's one export, as the tool calls it for every embed.
#pragma once

#include <string>

#include "ZaVerEr3EzoRavad.h"

namespace mp3cover {

using SetMp3CoverArt = bool(ZAVER_CALL*)(const char* mp3Path, const char* picturePath);

// The export; none when it cannot be had, and then `problem` says why. On
// Windows the DLL is loaded from the tool's own folder when first asked
// for, so that a tool copied without it says so instead of failing to start.
SetMp3CoverArt libraryExport(std::string& problem);

}  // namespace mp3cover

// A second way into the engine, for mp3cover alone: the front cover taken
// out again. Not exported: hosts have the one export, and neither the shared
// library nor the DLL contains this; the tool links it from the engine's
// static libraries on every platform.
#pragma once

#include <cstddef>

#include "platform/status.h"

namespace zaver::rewrite {

// Takes every front cover (an "APIC" frame of picture type 3 whose content
// can be read) out of the tag of the MP3 named by the UTF-8 `mp3Path`, and
// rewrites the file as an embed does: a version 2.3 tag with the other
// frames in their order, the padding, the audio unchanged. `removed` says
// how many frames went; with none the file is not written at all. After a
// failure the file is as it was.
Status removeFrontCovers(const char* mp3Path, std::size_t& removed);

}  // namespace zaver::rewrite

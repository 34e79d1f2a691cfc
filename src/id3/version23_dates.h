// The date of a 2.4 tag where readers of version 2.3 look for it: 2.3 has
// no TDRC or TDOR, and keeps the year, the day and the time of the
// recording in TYER, TDAT and TIME, the original year in TORY.
#pragma once

#include "tag.h"

namespace zaver::id3 {

// Behind the first TDRC frame of `frames`, when the list holds no TYER:
// TYER with its year, TDAT (DDMM) with its day and TIME (HHMM) with its time
// where it gives them, each only when the list holds none of that id yet.
// Behind the first TDOR, when there is no TORY: TORY with its year. A text
// that is not a timestamp gets none. The new frames are ISO-8859-1, which
// holds every digit, whatever encoding their source frame has; they carry
// no flags. Out of memory when memory runs out.
Status addVersion23Dates(FrameNode& frames) noexcept;

}  // namespace zaver::id3

// `mp3cover --undo FILE`: the way back from a run made with --record FILE.
// Each song whose front cover is still the picture that run embedded loses
// it again, or gets back the picture frame it replaced, whole; a song whose
// cover has changed since is left alone, with a line that says so.
#pragma once

#include <string>

#include "batch_options.h"

namespace mp3cover {

// 0 when every song of the record was undone or had nothing left to undo,
// 1 when any failed, was left alone or the record cannot be read.
int undoRun(const std::string& record, const BatchOptions& options);

}  // namespace mp3cover

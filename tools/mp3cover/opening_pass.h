// The pass that reads every song's tag before the first rewrite, so that a
// dry run can say it all and a real run warns before it embeds.
#pragma once

#include "batch_options.h"
#include "plan.h"

namespace mp3cover {

// Examines each file still to embed into (plan.h), `jobs` at a time, with a
// progress line on a terminal. A cover's picture is read once, and only
// when a song's front cover has its length. Once an interruption is asked
// for, the files not yet examined are not started.
void examineAll(Plan& plan, const BatchOptions& options, unsigned jobs);

}  // namespace mp3cover

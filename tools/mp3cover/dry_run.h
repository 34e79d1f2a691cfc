// --dry-run: what a batch would do to each file, said and not done.
#pragma once

#include "plan.h"

namespace mp3cover {

// One line per item on standard output, in plan order, each file's warnings
// below it; makes every check the tool makes before it calls the library,
// changes nothing, and counts what the real run would report.
Counts reportDryRun(const Plan& plan, bool force, bool removing = false);

}  // namespace mp3cover

// The one place that decides how a whole-file rewrite puts the new song at
// the MP3's path, from what the platform reports (ReplacementFacts).
#pragma once

#include "platform/platform.h"

namespace zaver::rewrite {

enum class Way {
    inPlace,          // the MP3 overwritten, the new content whole in a temporary file first
    besideRenamed,    // a new file beside it, renamed over it in one step
    besideExchanged,  // a new file beside it, the two names swapped, the old one checked
};

// Asked once the facts before the new file are known, again once it has
// taken the attributes, and again whenever a step tells something new.
Way chooseWay(const ReplacementFacts& facts) noexcept;

}  // namespace zaver::rewrite

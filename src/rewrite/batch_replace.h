// The replacement's durable steps for many songs at once, so that a batch
// waits for the disk once a group of songs and once a folder instead of
// three times a song: the new files synced together, each put in place,
// each folder synced once. The same steps as one call's replacement
// (Replacement::replace), taken for a group; POSIX only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/status.h"
#include "staged_replacement.h"

namespace zaver::rewrite {

struct StagedResult {
    // `done`: the new song is at its path and on the disk. `failed`: the
    // song is as it was, except with `inPlace`: the new song stands at the
    // path but its folder could not be synced. `declined`: the system
    // refused the replacement, nothing changed, and the song is to be
    // rewritten another way (a call of its own).
    enum class Kind { done, failed, declined };
    Kind kind = Kind::failed;
    Status status;
    bool inPlace = false;
};

// Takes every staged song in turn to the end: their new files synced at
// once, then each, still the file that was read, put in its place, then
// each folder among them synced once. `results[i]` is songs[i]'s; every
// staged song is let go (its files closed) by the time this returns.
std::vector<StagedResult> finishTogether(std::vector<std::unique_ptr<StagedReplacement>>& songs);

}  // namespace zaver::rewrite

// Independent tasks on several threads, with their ends reported in task
// order on the calling thread, so that output does not depend on timing.
#pragma once

#include <cstddef>
#include <functional>

namespace mp3cover {

struct BatchCallbacks {
    // Runs task `index` on some thread; must not throw.
    std::function<void(std::size_t index)> work;
    // On the calling thread, once for each task, in index order, after its work.
    std::function<void(std::size_t index)> finished;
    // On the calling thread whenever more tasks have ended after their work,
    // in any order; tasks finished without their work are not counted.
    std::function<void(std::size_t doneCount)> progressed;
    // Asked before each task starts; once it answers true, the tasks not yet
    // started are finished without their work.
    std::function<bool()> stopRequested;
    // `finished` may wait for the work of later tasks (a batch that finishes
    // songs in groups): the work then runs on threads of its own even for
    // one job, so that it goes on meanwhile.
    bool finishedWaits = false;
};

// Returns when every task has finished. With `jobs` below 2, or when no
// thread can be started, the tasks run one after another on the calling thread.
void runBatch(std::size_t count, unsigned jobs, const BatchCallbacks& callbacks);

}  // namespace mp3cover

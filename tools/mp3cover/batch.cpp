#include "batch.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mp3cover {
namespace {

bool stopping(const BatchCallbacks& callbacks) { return callbacks.stopRequested && callbacks.stopRequested(); }

void runSerially(std::size_t count, const BatchCallbacks& callbacks) {
    std::size_t worked = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!stopping(callbacks)) {
            callbacks.work(i);
            if (callbacks.progressed) callbacks.progressed(++worked);
        }
        if (callbacks.finished) callbacks.finished(i);
    }
}

class ParallelBatch {
public:
    ParallelBatch(std::size_t count, const BatchCallbacks& callbacks)
        : count_(count), callbacks_(callbacks), done_(count, false) {}

    void run(unsigned jobs) {
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < jobs; ++i) {
            try {
                workers.emplace_back([this] { workLoop(); });
            } catch (const std::system_error&) {
                break;  // fewer threads than asked for; the ones there take all tasks
            }
        }
        if (workers.empty()) {
            runSerially(count_, callbacks_);
            return;
        }
        reportLoop();
        for (std::thread& worker : workers) worker.join();
    }

private:
    void workLoop() {
        for (std::size_t i = next_++; i < count_; i = next_++) {
            const bool working = !stopping(callbacks_);
            if (working) callbacks_.work(i);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                done_[i] = true;
                if (working) ++doneCount_;
            }
            changed_.notify_one();
        }
    }

    void reportLoop() {
        std::size_t reported = 0;
        std::size_t progressShown = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (reported < count_) {
            changed_.wait(lock, [&] { return doneCount_ != progressShown || done_[reported]; });
            const std::size_t doneCount = doneCount_;
            std::size_t ready = reported;
            while (ready < count_ && done_[ready]) ++ready;
            lock.unlock();
            if (doneCount != progressShown && callbacks_.progressed) callbacks_.progressed(doneCount);
            progressShown = doneCount;
            for (; reported < ready; ++reported) {
                if (callbacks_.finished) callbacks_.finished(reported);
            }
            lock.lock();
        }
    }

    const std::size_t count_;
    const BatchCallbacks& callbacks_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> done_;
    std::size_t doneCount_ = 0;
};

}  // namespace

void runBatch(std::size_t count, unsigned jobs, const BatchCallbacks& callbacks) {
    if (count == 0) return;
    if (jobs > count) jobs = static_cast<unsigned>(count);
    if (jobs < 2 && !callbacks.finishedWaits) {
        runSerially(count, callbacks);
        return;
    }
    ParallelBatch(count, callbacks).run(jobs);
}

}  // namespace mp3cover

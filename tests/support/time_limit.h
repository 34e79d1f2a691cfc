// Calls that might block forever (a device read, a held file), run so that a
// hang fails the test instead of stopping the suite.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace zaver::test {

// Runs `call` on a thread of its own and waits at most `limit` for its
// result; none when it did not finish. A call that blocks is left behind,
// and the process ends it when it exits.
template <typename Call>
std::optional<std::invoke_result_t<Call>> finishedWithin(std::chrono::seconds limit, Call call) {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Call>()>>(std::move(call));
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// Ends the process, with `what` on standard error, if it is still alive
// `limit` after it was made: for calls that might block forever but must
// run on the test's own thread, where nothing is left running behind them
// when the test goes on (unloads the library they run in, exits). Gone
// in time, it stops its thread and leaves nothing behind.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, const char* what) : thread_([this, limit, what] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::fprintf(stderr, "still running after %lld s: %s\n", static_cast<long long>(limit.count()), what);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace zaver::test

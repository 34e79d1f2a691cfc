// Calls that might block forever (a device read, a held file), run so that a
// hang fails the test instead of stopping the suite.
#pragma once

#include <chrono>
#include <future>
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

}  // namespace zaver::test

// A thread of a test. What its body throws (a fixture that cannot be made,
// say) fails the test that joins it, with the exception's message, instead
// of ending the whole process with std::terminate.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace zaver::test {

class TestThread {
public:
    template <typename Body>
    explicit TestThread(Body body)
        : thread_([this, body = std::move(body)]() mutable {
              try {
                  body();
              } catch (const std::exception& error) {
                  failure_ = error.what();
              } catch (...) {
                  failure_ = "an exception of unknown type";
              }
          }) {}
    ~TestThread() { join(); }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    // Waits for the body; a throw in it is a failure of the calling test.
    void join() {
        if (!thread_.joinable()) return;
        thread_.join();
        if (!failure_.empty()) ADD_FAILURE() << "a thread of this test threw: " << failure_;
    }

private:
    std::string failure_;  // written by the thread, read after the join
    std::thread thread_;
};

}  // namespace zaver::test

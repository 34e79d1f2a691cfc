// The suites' own helpers, where a slip would hide the cause of a failure.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "support/files.h"
#include "support/test_thread.h"

using namespace zaver::test;

namespace {

// Checks two test helpers: writeFile must throw a std::system_error that carries the system's
// error code and names the path, and TestThread must turn an exception from its body into an
// ordinary test failure.
TEST(TestSupport, AFixtureThatCannotBeMadeSaysTheSystemsReason) {
    TempDir dir;
    const std::string path = dir.file("no such folder/song.mp3");
    try {
        writeFile(path, {1, 2, 3});
        FAIL() << "wrote into a folder that does not exist";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find("cannot write " + path), std::string::npos) << error.what();
    }
}

// The macro sees only failures recorded on the current thread while its statement runs, so join
// stands inside the statement.
TEST(TestSupport, AThrowInATestsThreadFailsThatTestAlone) {
    EXPECT_NONFATAL_FAILURE(
        {
            TestThread thread([] { throw std::runtime_error("cannot write song-9.mp3: No space left on device"); });
            thread.join();
        },
        "cannot write song-9.mp3: No space left on device");
}

}  // namespace

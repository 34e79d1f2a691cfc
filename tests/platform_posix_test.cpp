// The POSIX platform layer opens only regular files: a FIFO, a socket, a
// folder or a device is refused by the open itself, with an errno that says
// why, and without waiting for a FIFO's other end.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>


#include "platform/platform.h"
#include "support/files.h"

namespace zaver {
namespace {

namespace fs = std::filesystem;

TEST(PlatformPosix, OpensOnlyRegularFiles) {
    test::TempDir work;
    const test::NonRegularFiles made = test::makeNonRegularFiles(work);

    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {made.fifo, ESPIPE},   {made.socket, ESPIPE}, {made.folder, EISDIR},
        {"/dev/null", ENODEV}, {"/dev/zero", ENODEV}, {"/dev/tty", ENODEV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (!fs::exists(c.path)) continue;
        for (const char* mode : {"rb", "r+b"}) {
            errno = 0;
            EXPECT_EQ(openUtf8(c.path.c_str(), mode), nullptr) << mode;
            EXPECT_EQ(errno, c.error) << mode;
        }
    }
}

}  // namespace
}  // namespace zaver

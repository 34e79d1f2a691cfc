// The POSIX platform layer opens only regular files: a FIFO, a socket, a
// folder or a device is refused by the open itself, with an errno that says
// why, and without waiting for a FIFO's other end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/files.h"

namespace zaver {
namespace {

namespace fs = std::filesystem;

TEST(PlatformPosix, OpensOnlyRegularFiles) {
    test::TempDir work;
    const std::string fifo = work.file("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = work.file("socket.jpg");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string folder = work.file("folder.jpg");
    fs::create_directory(folder);

    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {fifo, ESPIPE},        {socketPath, ESPIPE},  {folder, EISDIR},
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
    ::close(listener);
}

}  // namespace
}  // namespace zaver

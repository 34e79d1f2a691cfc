// The POSIX platform layer opens only regular files: a FIFO, a socket, a
// folder or a device is refused by the open itself, with an errno value that
// says why, and without waiting for a FIFO's other end. It copies inside the
// kernel, except into its own temporary file.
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
            Status why;
            EXPECT_EQ(openUtf8(c.path.c_str(), mode, why), nullptr) << mode;
            EXPECT_EQ(why.code(), static_cast<std::uint32_t>(c.error)) << mode;
        }
    }
}

// Into a file that is already there the kernel copies; into the layer's own
// fresh temporary file the caller's buffered copy is the faster way, so the
// answer there is Unsupported, with nothing copied and no position moved.
TEST(PlatformPosix, CopiesInTheKernelExceptIntoItsOwnTemporaryFile) {
    test::TempDir work;
    const test::ByteVector content = test::patternBytes(100000, 3);
    auto source = openUtf8(work.write("source.bin", content).c_str(), "rb");
    const std::string targetPath = work.write("target.bin", {});
    auto target = openUtf8(targetPath.c_str(), "r+b");
    auto temporary = openTemporaryFile();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(temporary, nullptr);

    constexpr std::uint64_t kFrom = 10;
    ASSERT_TRUE(source->seek(kFrom));
    std::uint64_t copied = 1;
    Status why;
    EXPECT_EQ(temporary->copyFrom(*source, 1000, copied, why), File::KernelCopy::unsupported);
    EXPECT_EQ(copied, 0u);
    std::uint64_t length = 1;
    ASSERT_TRUE(temporary->size(length));
    EXPECT_EQ(length, 0u);

    const std::uint64_t count = content.size() - kFrom;
    ASSERT_EQ(target->copyFrom(*source, count, copied, why), File::KernelCopy::done);
    EXPECT_EQ(copied, count);
    ASSERT_TRUE(target->close());
    EXPECT_EQ(test::readFile(targetPath), test::ByteVector(content.begin() + kFrom, content.end()));
}

}  // namespace
}  // namespace zaver

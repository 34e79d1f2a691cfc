// Nothing throws once the MP3 has changed. Inside the library only memory
// running out throws, and from its first change to the MP3 on a call
// allocates nothing: the export's catch, which answers false without a
// restore, can only ever see a throw from before that change.
#include <gtest/gtest.h>

#include <functional>

#include "allocation_probe.h"
#include "embed_fixtures.h"
#include "fault_shim.h"
#include "support/files.h"

namespace zaver::faults {
namespace {

using namespace test;

void runAction(void* context) { (*static_cast<std::function<void()>*>(context))(); }

// Every allocation fails from the moment the MP3 is first about to change:
// each way of rewriting still ends as it does when nothing fails.
TEST(AfterTheFirstChange, NoAllocationIsMadeSoNothingCanThrow) {
    for (const Layout layout : kEveryLayout) {
        SCOPED_TRACE(layoutName(layout));
        TempDir dir;
        const auto [original, cover] = layoutFixture(layout, 64 * 1024, 4 * 1024);
        const std::string mp3 = dir.write("song.mp3", original);
        const std::string picture = dir.write("cover.jpg", cover);
        ASSERT_TRUE(embed(mp3, picture));
        const ByteVector expected = readFile(mp3);
        writeFile(mp3, original);

        bool changing = false;
        std::function<void()> starve = [&] {
            changing = true;
            failAllocationsFrom(1);
        };
        zaverFaultBeforeChange(mp3.c_str(), runAction, &starve);
        const bool result = embed(mp3, picture);
        failAllocationsFrom(0);
        zaverFaultReset();
        ASSERT_TRUE(changing);
        EXPECT_TRUE(result);
        EXPECT_EQ(readFile(mp3), expected);
    }
}

}  // namespace
}  // namespace zaver::faults

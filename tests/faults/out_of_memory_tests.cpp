// Memory that runs out during a call: whichever allocation fails, the call
// ends in false with the MP3 as it was, never in a tag that lost frames.
#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "embed_fixtures.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver::faults {
namespace {

using namespace test;

// Tags whose reading allocates in every way it can: frames shared with the
// tag's buffer, frames with data of their own, a resynchronised copy, frames
// added.
std::vector<std::pair<const char*, ByteVector>> outOfMemoryCases() {
    const ByteVector audio = fakeAudio(5000);
    const ByteVector text = bytes("\x00" "a\xFF\x00" "b");
    const ByteVector v24 = tag(4, concat({frame24("TIT2", bytes("\x00Song")),
                                          frame24("TPE1", concat({synchsafe32(5), text}), 0x0001),
                                          frame24("TALB", unsynchronise(text), 0x4002),
                                          frame24("APIC", concat({{0x07}, ByteVector(300, 0xAA)}), 0x0040)}),
                               64);
    const ByteVector v23 = unsynchronise(concat({frame23("TIT2", text), frame23("TPE1", bytes("\x00Band"))}));
    // A 2.2 tag: frames shared, a picture rebuilt, a resynchronised copy.
    const ByteVector v22 = unsynchronise(concat({frame22("TT2", text), frame22("PIC", concat({bytes("\x00PNG\x03"),
                                                 {0x00}, ByteVector(300, 0xAA)})),
                                                 frame22("PIC", bytes("\x00JPG\x04\x00jpeg")), ByteVector(16, 0)}));
    const ByteVector dated = tag(4, concat({frame24("TDRC", bytes("\x00" "2021-07-14T09:05")),
                                            frame24("TDOR", bytes("\x00" "1990"))}));
    return {
        {"2.3 tag", taggedMp3(5000)},
        {"2.4 tag with frame flags", concat({v24, audio})},
        {"unsynchronised 2.3 tag",
         concat({tagHeader(3, 0x80, static_cast<std::uint32_t>(v23.size())), v23, audio})},
        {"unsynchronised 2.2 tag with pictures",
         concat({tagHeader(2, 0x80, static_cast<std::uint32_t>(v22.size())), v22, audio})},
        {"2.4 tag with dates", concat({dated, audio})},
    };
}

TEST(OutOfMemory, EveryFailedAllocationEndsInFalseWithTheMp3AsItWas) {
    TempDir dir;
    const std::string picture = dir.write("cover.jpg", patternBytes(2000));
    for (const auto& [name, original] : outOfMemoryCases()) {
        SCOPED_TRACE(name);
        const std::string mp3 = dir.write("song.mp3", original);
        failNthAllocation(0);
        ASSERT_TRUE(embed(mp3, picture));
        const std::size_t allocations = allocationsSinceArmed();
        ASSERT_GT(allocations, 0u) << "the allocation probe saw nothing";

        for (std::size_t nth = 1; nth <= allocations; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(allocations));
            writeFile(mp3, original);
            ::testing::internal::CaptureStderr();
            failNthAllocation(nth);
            const bool result = embed(mp3, picture);
            failNthAllocation(0);
            ::testing::internal::GetCapturedStderr();
            EXPECT_FALSE(result);
            EXPECT_EQ(readFile(mp3), original);
            if (HasFailure()) return;
        }
    }
}

// The one failure with a message: no room for the tag itself.
TEST(OutOfMemory, NoRoomForTheTagIsReportedAndLeavesTheMp3Alone) {
    TempDir dir;
    const ByteVector original = concat({tag(3, frame23("TIT2", bytes("\x00Song")), 100 * 1024), fakeAudio(3000)});
    const std::string mp3 = dir.write("song.mp3", original);
    const std::string picture = dir.write("cover.jpg", patternBytes(2000));

    ::testing::internal::CaptureStderr();
    failAllocationsFrom(100 * 1024);
    const bool result = embed(mp3, picture);
    failAllocationsFrom(0);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    EXPECT_EQ(messages.rfind("Could not allocate buffer: ", 0), 0u) << messages;
    EXPECT_EQ(readFile(mp3), original);
}

}  // namespace
}  // namespace zaver::faults

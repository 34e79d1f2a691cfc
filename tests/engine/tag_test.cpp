#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "id3/tag.h"

using namespace zaver::id3;

namespace {

std::unique_ptr<Frame> frameWithId(const char* id) {
    auto frame = newFrame();
    std::memcpy(frame->id.data(), id, 4);
    return frame;
}

std::string idsInOrder(const FrameNode& list) {
    std::string ids;
    forEachFrame(list, [&](const Frame& f) { ids.append(reinterpret_cast<const char*>(f.id.data()), 4) += ' '; });
    return ids;
}

TEST(FrameList, StartsEmptyAndKeepsAppendOrder) {
    auto tag = newTag();
    ASSERT_TRUE(tag);
    EXPECT_FALSE(tag->body.has_value());
    EXPECT_EQ(tag->header.major, 0);
    EXPECT_EQ(idsInOrder(tag->frames), "");
    EXPECT_EQ(findFrame(tag->frames, "APIC"), nullptr);

    for (const char* id : {"TIT2", "APIC", "TPE1", "APIC"}) ASSERT_TRUE(appendFrame(tag->frames, frameWithId(id)));
    EXPECT_EQ(idsInOrder(tag->frames), "TIT2 APIC TPE1 APIC ");
    EXPECT_EQ(tag->frames.head, &tag->frames);
    EXPECT_EQ(std::memcmp(tag->frames.tail->item->id.data(), "APIC", 4), 0);
}

TEST(FrameList, FindsTheFirstMatchingFrame) {
    FrameNode list;
    appendFrame(list, frameWithId("TIT2"));
    appendFrame(list, frameWithId("APIC"));
    appendFrame(list, frameWithId("APIC"));
    Frame* first = findFrame(list, "APIC");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, list.next->item.get());
    EXPECT_EQ(findFrame(list, "TPE1"), nullptr);
}

TEST(FrameList, ReleasesMillionsOfNodesWithoutDeepRecursion) {
    auto list = std::make_unique<FrameNode>();
    for (int i = 0; i < 1'000'000; ++i) ASSERT_TRUE(appendFrame(*list, frameWithId("TXXX")));
    list.reset();  // a recursive release would overflow the stack here
}

TEST(Frame, SetDataReplacesDataAndSize) {
    auto frame = newFrame();
    ASSERT_TRUE(frame->setData(Bytes{1, 2, 3}));
    EXPECT_EQ(frame->size, 3);
    EXPECT_EQ(frame->data()[2], 3);
    ASSERT_TRUE(frame->setData(Bytes{}));
    EXPECT_EQ(frame->size, 0);
}

TEST(VersionTakenOver, OnlyVersions22To24) {
    const std::pair<std::uint8_t, bool> cases[] = {{2, true}, {3, true}, {4, true}, {5, false}, {0, false},
                                                   {1, false}, {255, false}};
    for (const auto& [major, expected] : cases) {
        TagHeader header;
        header.major = major;
        EXPECT_EQ(isVersionTakenOver(header), expected) << int(major);
    }
}

}  // namespace

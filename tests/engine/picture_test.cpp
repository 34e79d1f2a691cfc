#include <gtest/gtest.h>

#include <string>

#include "id3/picture.h"
#include "id3/reader.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::id3;
using namespace zaver::test;

namespace {

TEST(MimeTypeForPath, OnlyAnExactPngExtensionIsPng) {
    const std::pair<const char*, const char*> cases[] = {
        {"cover.png", "image/png"},         {"/music/a.b/cover.png", "image/png"}, {".png", "image/png"},
        {"cover.PNG", "image/jpeg"},        {"cover.png.jpg", "image/jpeg"},       {"cover.pngx", "image/jpeg"},
        {"folder.png\\cover", "image/jpeg"}, {"folder.png/cover", "image/jpeg"},   {"cover", "image/jpeg"},
        {"cover.jpg", "image/jpeg"},        {"", "image/jpeg"},                    {"cover.", "image/jpeg"},
    };
    for (const auto& [path, mime] : cases) EXPECT_EQ(mimeTypeForPath(path), mime) << path;
}

ByteVector frameData(const Frame& frame) {
    return ByteVector(frame.data(), frame.data() + frame.size);
}

TEST(FillPictureFrame, LaysOutTheFrontCoverPayload) {
    const ByteVector picture = patternBytes(37);
    for (const char* mime : {"image/png", "image/jpeg"}) {
        Frame frame;
        frame.flags = {0xAB, 0xCD};
        ASSERT_TRUE(fillPictureFrame(picture.data(), mime, picture.size(), frame));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.id.data()), 4), "APIC");
        EXPECT_EQ(frameData(frame), coverPayload(mime, picture));
        EXPECT_EQ(frame.size, static_cast<std::int32_t>(picture.size() + std::string(mime).size() + 4));
        EXPECT_EQ(frame.flags[0], 0xAB);  // flags are the frame's own
    }
    Frame empty;
    ASSERT_TRUE(fillPictureFrame(nullptr, "image/png", 0, empty));
    EXPECT_EQ(empty.size, 13);
}

class SetCoverPicture : public ::testing::Test {
protected:
    std::unique_ptr<Tag> parse(const ByteVector& bytes) { return parseTag(bytes.data(), bytes.size()); }
    TempDir dir;
    const ByteVector picture = patternBytes(300);
};

TEST_F(SetCoverPicture, ReplacesOnlyTheFirstApicInPlace) {
    const ByteVector backCover = concat({{0x01}, bytes("image/png"), {0x00, 0x04}, {0xFF, 0xFE, 'b', 0, 0, 0}, {9, 9}});
    auto parsed = parse(tag(3, concat({frame23("TIT2", bytes("\x00T")), frame23("APIC", backCover, 0x6040),
                                    frame23("APIC", bytes("second")), frame23("TPE1", bytes("\x00P"))})));
    ASSERT_TRUE(setCoverPicture(dir.write("c.jpg", picture).c_str(), *parsed));

    std::vector<ByteVector> datas;
    std::string ids;
    forEachFrame(parsed->frames, [&](const Frame& f) {
        ids.append(reinterpret_cast<const char*>(f.id.data()), 4);
        datas.push_back(frameData(f));
    });
    EXPECT_EQ(ids, "TIT2APICAPICTPE1");
    EXPECT_EQ(datas[1], coverPayload("image/jpeg", picture));
    EXPECT_EQ(datas[2], bytes("second"));
    const Frame* first = findFrame(parsed->frames, "APIC");
    EXPECT_EQ(first->flags[0], 0x60);  // kept
    EXPECT_EQ(first->flags[1], 0x00);  // the new picture is not encrypted
}

TEST_F(SetCoverPicture, AppendsANewFrameBehindTheOthers) {
    auto parsed = parse(tag(4, frame24("TIT2", bytes("\x00T"))));
    ASSERT_TRUE(setCoverPicture(dir.write("c.png", {}).c_str(), *parsed));
    const Frame* last = parsed->frames.tail->item.get();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last->id.data()), 4), "APIC");
    EXPECT_EQ(frameData(*last), coverPayload("image/png", {}));
    EXPECT_EQ(last->flags[0] | last->flags[1], 0);

    auto fresh = newTag();
    ASSERT_TRUE(setCoverPicture(dir.write("c.jpg", picture).c_str(), *fresh));
    EXPECT_EQ(frameData(*findFrame(fresh->frames, "APIC")), coverPayload("image/jpeg", picture));
}

TEST_F(SetCoverPicture, LeavesTheTagAloneWhenThePictureCannotBeRead) {
    auto parsed = parse(tag(3, frame23("APIC", bytes("old"))));
    for (const std::string& path : {dir.file("missing.png"), dir.path().string()}) {
        EXPECT_FALSE(setCoverPicture(path.c_str(), *parsed)) << path;
        EXPECT_EQ(frameData(*findFrame(parsed->frames, "APIC")), bytes("old"));
    }
    EXPECT_FALSE(setCoverPicture(nullptr, *parsed));
}

}  // namespace

/*
 * Follows a cover on its way into a tag: the path's ending gives the MIME type, the picture's
 * bytes are laid out as an APIC payload, and the frame then replaces an old picture or joins the
 * tag's list of frames. Tags are built from bytes and parsed, changed in memory and checked by
 * walking that list, so no audio file is involved. Pictures do go through files in a temporary
 * folder, because `setCoverPicture` takes a path and has to cope with one it cannot read.
 */
#include <gtest/gtest.h>

#include <string>

#include "id3/picture.h"
#include "id3/reader.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::id3;
using namespace zaver::test;

namespace {

// Only the ending counts, case included: PNG in capitals and endings such as .pngx fall back to
// JPEG, as do an empty path and a dot inside a folder's name.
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
        // The four bytes are the encoding, the MIME type's terminator, the picture type and the
        // terminator of the empty description: 37 + 9 + 4 = 50 for PNG and 51 for JPEG. Without a
        // picture 9 + 4 = 13 remain, and a null pointer is accepted with a length of 0.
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

// A picture of `type` whose description names it, with a few picture bytes.
ByteVector pictureOfType(std::uint8_t type, char name) {
    // The letter stands five bytes from the end, before its terminator and the three 9s; the order
    // check below relies on that.
    return concat({{0x00}, bytes("image/png"), {0x00, type}, {static_cast<std::uint8_t>(name), 0x00}, {9, 9, 9}});
}

// Each row: the frames of the old tag, their names (the picture's
// description, "T" for the title), and the names in the order they come out;
// "new" is the cover just put in. Only a front cover or, without one, an
// "other" is ever overwritten; the new cover stands first among the pictures.
TEST_F(SetCoverPicture, ReplacesTheFrontCoverOrTheFirstOtherAndPutsItFirstAmongThePictures) {
    const ByteVector title = frame23("TIT2", bytes("\x00T"));
    const ByteVector front = frame23("APIC", pictureOfType(3, 'f'));
    const ByteVector front2 = frame23("APIC", pictureOfType(3, 'g'));
    const ByteVector back = frame23("APIC", pictureOfType(4, 'b'));
    const ByteVector other = frame23("APIC", pictureOfType(0, 'o'));
    const ByteVector artist = frame23("APIC", pictureOfType(8, 'a'));
    // The flag marks the content as encrypted, so the 3 inside must not be taken for a front
    // cover; 0x81 is the method byte in front.
    const ByteVector encrypted = frame23("APIC", concat({{0x81}, pictureOfType(3, 'e')}), 0x0040);
    const ByteVector unreadable = frame23("APIC", bytes("junk"));
    struct Case {
        const char* name;
        ByteVector frames;
        const char* order;
    };
    const Case cases[] = {
        {"front first: replaced in place", concat({title, front, back}), "T new b"},
        {"other first: replaced in place", concat({title, other, back}), "T new b"},
        {"back first, front later: the front moves first", concat({title, back, artist, front}), "T new b a"},
        {"other first, front later: the front, not the other", concat({other, front}), "new o"},
        {"back first, other later: the other", concat({back, title, other}), "new b T"},
        {"two fronts: the first only", concat({front, front2}), "new g"},
        {"only a back cover: a new one in front of it", concat({title, back}), "T new b"},
        {"an artist and a back cover: a new one in front", concat({artist, title, back}), "new a T b"},
        {"an encrypted picture's type is unknown: kept", concat({encrypted, front}), "new e"},
        {"a picture that cannot be read is kept", concat({title, unreadable}), "T new junk"},
        {"no picture: a new one last", title, "T new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse(tag(3, c.frames));
        ASSERT_TRUE(setCoverPicture(dir.write("c.jpg", picture).c_str(), *parsed));
        std::string order;
        forEachFrame(parsed->frames, [&](const Frame& f) {
            if (!order.empty()) order += ' ';
            const ByteVector data = frameData(f);
            // The order of these branches matters: the title has two bytes and "junk" four, so
            // either would make size - 5 wrap around in the last one. The new cover is told from
            // the old pictures by its whole payload.
            if (!isPictureFrame(*parsed, f)) {
                order += "T";
            } else if (data == coverPayload("image/jpeg", picture)) {
                order += "new";
            } else if (data == bytes("junk")) {
                order += "junk";
            } else {
                order += static_cast<char>(data[data.size() - 5]);  // the description's letter
            }
        });
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(SetCoverPicture, AReplacedFrameKeepsItsStatusByteAndLosesItsFormatFlags) {
    // Grouped: the group id in front of the content, which the new picture does not have.
    auto parsed = parse(tag(3, frame23("APIC", concat({{0x07}, pictureOfType(3, 'f')}), 0x6020)));
    ASSERT_TRUE(setCoverPicture(dir.write("c.jpg", picture).c_str(), *parsed));
    const Frame* cover = findFrame(parsed->frames, "APIC");
    EXPECT_EQ(frameData(*cover), coverPayload("image/jpeg", picture));
    EXPECT_EQ(cover->flags[0], 0x60);  // kept
    // 0x20 announced the group byte. Left set, it would make a reader take the new payload's
    // encoding byte for a group id and start the content one byte late.
    EXPECT_EQ(cover->flags[1], 0x00);
}

TEST_F(SetCoverPicture, AppendsANewFrameBehindTheOthers) {
    auto parsed = parse(tag(4, frame24("TIT2", bytes("\x00T"))));
    // An empty picture file is accepted and gives a payload that ends behind the description.
    ASSERT_TRUE(setCoverPicture(dir.write("c.png", {}).c_str(), *parsed));
    const Frame* last = parsed->frames.tail->item.get();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last->id.data()), 4), "APIC");
    EXPECT_EQ(frameData(*last), coverPayload("image/png", {}));
    EXPECT_EQ(last->flags[0] | last->flags[1], 0);

    auto fresh = newTag();
    ASSERT_TRUE(setCoverPicture(dir.write("c.jpg", picture).c_str(), *fresh));
    EXPECT_EQ(frameData(*findFrame(fresh->frames, "APIC")), coverPayload("image/jpeg", picture));
}

// The old frame must come through byte for byte when the picture is a missing file or a folder; a
// null path has to be answered with a failure as well.
TEST_F(SetCoverPicture, LeavesTheTagAloneWhenThePictureCannotBeRead) {
    auto parsed = parse(tag(3, frame23("APIC", bytes("old"))));
    for (const std::string& path : {dir.file("missing.png"), dir.path().string()}) {
        EXPECT_FALSE(setCoverPicture(path.c_str(), *parsed)) << path;
        EXPECT_EQ(frameData(*findFrame(parsed->frames, "APIC")), bytes("old"));
    }
    EXPECT_FALSE(setCoverPicture(nullptr, *parsed));
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "id3/convert.h"
#include "id3/picture.h"
#include "id3/reader.h"
#include "id3/render.h"
#include "rewrite/writer.h"
#include "engine_stages.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::id3;
using zaver::rewrite::ReadSnapshot;
using zaver::rewrite::writeTag;
using namespace zaver::test;

namespace {

class WriteTag : public ::testing::Test {
protected:
    // The engine's three stages, as the export runs them.
    bool embed(const std::string& mp3, const std::string& picture) {
        ::testing::internal::CaptureStderr();
        ReadSnapshot seen;
        std::unique_ptr<Tag> tag;
        readForWriting(mp3.c_str(), seen, tag);
        ::testing::internal::GetCapturedStderr();
        if (!tag) tag = newTag();
        return setCoverPicture(picture.c_str(), *tag) && writeTag(mp3.c_str(), RenderedTag(*tag), seen);
    }

    ByteVector embedInto(const ByteVector& mp3, const std::string& pictureName = "cover.jpg") {
        const std::string mp3Path = dir.write("song.mp3", mp3);
        EXPECT_TRUE(embed(mp3Path, dir.write(pictureName, picture)));
        return readFile(mp3Path);
    }

    TempDir dir;
    const ByteVector picture = patternBytes(1000, 3);
    const ByteVector audio = fakeAudio(20000);
    const ByteVector jpegFrame = frame23("APIC", coverPayload("image/jpeg", picture));
};

TEST_F(WriteTag, PutsANewTagInFrontOfAnUntaggedFile) {
    const ByteVector written = embedInto(audio);
    const ByteVector expected = concat({
        bytes("ID3"), {0x03, 0x00, 0x00},                  // version 2.3.0, no flags
        synchsafe32(1000 + 2072),                          // n + 14 + 10 for the frame, 2048 padding
        bytes("APIC"), bigEndian32(1014), {0x00, 0x00},    // plain size, flags 00 00
        coverPayload("image/jpeg", picture),
        ByteVector(2048, 0x00),                            // padding
        audio,                                             // the whole old content
    });
    EXPECT_EQ(written, expected);
}

// The tag's bytes come without a file: what the rewrite puts in front of
// the audio is exactly what rendering gives.
TEST_F(WriteTag, RenderingInMemoryGivesTheBytesTheFileGets) {
    const ByteVector old = tag(4, frame24("TIT2", bytes("\x03Title")), 100);
    auto parsed = parseTag(old.data(), old.size());
    ASSERT_NE(parsed, nullptr);
    ASSERT_TRUE(convertForWriting(parsed));
    const std::string picturePath = dir.write("cover.png", picture);
    ASSERT_TRUE(setCoverPicture(picturePath.c_str(), *parsed));
    const Bytes rendered = renderTag(*parsed);

    const ByteVector written = embedInto(concat({old, audio}), "cover.png");
    ASSERT_GT(written.size(), rendered.size());
    EXPECT_EQ(ByteVector(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(rendered.size())), rendered);
    EXPECT_EQ(ByteVector(written.begin() + static_cast<std::ptrdiff_t>(rendered.size()), written.end()), audio);
}

// All the rewrite knows of a tag: the rendering's length and bytes, handed
// on without a copy of the frames, and the old tag as the file held it.
TEST_F(WriteTag, TheRenderedTagIsTheRenderingAndTheTagAsRead) {
    const ByteVector v23 = tag(3, frame23("TIT2", bytes("\x00Title")), 40);
    const ByteVector v24 = concat({bytes("ID3"), {0x04, 0x00, 0x10}, {0x00, 0x00, 0x00, 0x0F},
                                   frame24("TIT2", bytes("\x00Song"))});
    const ByteVector footer = concat({bytes("3DI"), {0x04, 0x00, 0x10}, {0x00, 0x00, 0x00, 0x0F}});
    struct Case {
        const char* name;
        ByteVector input;
        ByteVector asRead;  // the old tag, as the rewrite must find it and put it back
    };
    const Case cases[] = {
        {"no tag", audio, {}},
        {"a 2.3 tag", concat({v23, audio}), v23},
        {"a 2.4 tag and its footer", concat({v24, footer, audio}), concat({v24, footer})},
    };
    class Recorder final : public TagSink {
    public:
        zaver::Status put(const std::uint8_t* data, std::size_t count) override {
            handed.push_back(data);
            bytes.insert(bytes.end(), data, data + count);
            return {};
        }
        zaver::Status putZeros(std::size_t count) override {
            bytes.insert(bytes.end(), count, 0);
            return {};
        }
        std::vector<const std::uint8_t*> handed;
        Bytes bytes;
    };
    const std::string picturePath = dir.write("cover.jpg", picture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3Path = dir.write("song.mp3", c.input);
        ReadSnapshot seen;
        std::unique_ptr<Tag> tag;
        ::testing::internal::CaptureStderr();
        readForWriting(mp3Path.c_str(), seen, tag);
        ::testing::internal::GetCapturedStderr();
        if (!tag) tag = newTag();
        ASSERT_TRUE(setCoverPicture(picturePath.c_str(), *tag));
        const RenderedTag rendered(*tag);
        Recorder sink;
        ASSERT_TRUE(rendered.render(sink));
        EXPECT_TRUE(rendered.fits());
        EXPECT_EQ(sink.bytes, renderTag(*tag));
        EXPECT_EQ(rendered.length(), sink.bytes.size());
        const Frame* cover = findFrame(tag->frames, "APIC");
        ASSERT_NE(cover, nullptr);
        EXPECT_NE(std::find(sink.handed.begin(), sink.handed.end(), cover->data()), sink.handed.end());
        EXPECT_EQ(rendered.old().takenOverLength, c.asRead.size());
        if (c.asRead.empty()) {
            EXPECT_EQ(rendered.old().bytes, nullptr);
        } else {
            ASSERT_NE(rendered.old().bytes, nullptr);
            EXPECT_EQ(*rendered.old().bytes, c.asRead);
        }
    }
}

TEST_F(WriteTag, PngCoverGetsItsMimeType) {
    const ByteVector written = embedInto(audio, "cover.png");
    EXPECT_EQ(written, concat({writtenTag(frame23("APIC", coverPayload("image/png", picture))), audio}));
}

TEST_F(WriteTag, ReplacesTheApicAmongOtherFramesKeepingTheirOrder) {
    const ByteVector tit2 = frame23("TIT2", bytes("\x00Title"));
    const ByteVector comm = frame23("COMM", bytes("\x00" "eng\x00note"), 0x0020);
    const ByteVector old = tag(3, concat({tit2, frame23("APIC", coverPayload("image/png", ByteVector(5000, 0xAA))), comm}), 300);
    EXPECT_EQ(embedInto(concat({old, audio})), concat({writtenTag(concat({tit2, jpegFrame, comm})), audio}));
}

TEST_F(WriteTag, AppendsTheCoverBehindTheOtherFrames) {
    const ByteVector tit2 = frame23("TIT2", bytes("\x00Title"));
    EXPECT_EQ(embedInto(concat({tag(3, tit2, 10), audio})), concat({writtenTag(concat({tit2, jpegFrame})), audio}));
}

TEST_F(WriteTag, RewritesAVersion24TagAsVersion23) {
    // A 200-byte frame stored as 00 00 01 48 is written as 00 00 00 C8.
    const ByteVector text(200, 'z');
    const ByteVector old = concat({bytes("ID3"), {0x04, 0x00, 0x30},  // experimental + footer flags
                                   synchsafe32(210 + 50), bytes("TXXX"), {0x00, 0x00, 0x01, 0x48}, {0x00, 0x00},
                                   text, ByteVector(50, 0)});
    const ByteVector written = embedInto(concat({old, audio}));
    EXPECT_EQ(written, concat({writtenTag(concat({bytes("TXXX"), {0x00, 0x00, 0x00, 0xC8}, {0x00, 0x00}, text,
                                                  jpegFrame})),
                               audio}));
}

TEST_F(WriteTag, ShrinksTheFileWhenTheOldTagWasLarger) {
    const ByteVector old = tag(3, frame23("APIC", coverPayload("image/png", ByteVector(100000, 0x55))), 50000);
    const ByteVector written = embedInto(concat({old, audio}));
    EXPECT_EQ(written, concat({writtenTag(jpegFrame), audio}));
    EXPECT_LT(written.size(), old.size() + audio.size());
}

TEST_F(WriteTag, CarriesWhateverFollowsTheTagAsAudio) {
    const ByteVector id3v1 = concat({bytes("TAG"), ByteVector(125, 'v')});
    const ByteVector v22 = tag(2, bytes("CRM\x00\x00\x03\x00hi"));
    const ByteVector second = tag(3, frame23("TIT2", bytes("\x00second")));
    const ByteVector empty = tag(3, {}, 20);
    struct Case {
        const char* name;
        ByteVector input;
        ByteVector kept;  // what must follow the new tag
    };
    const Case cases[] = {
        {"an ID3v1 tag at the end", concat({empty, audio, id3v1}), concat({audio, id3v1})},
        {"a version 2.2 tag that 2.3 cannot hold is kept whole", concat({v22, audio}), concat({v22, audio})},
        {"a second tag behind the first", concat({empty, second, audio}), concat({second, audio})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(embedInto(c.input), concat({writtenTag(jpegFrame), c.kept}));
    }
}

TEST_F(WriteTag, TakesA24TagsFooterAwayWithIt) {
    const ByteVector tit2 = frame23("TIT2", bytes("\x00Song"));
    const ByteVector footedTag = concat({bytes("ID3"), {0x04, 0x00, 0x10}, {0x00, 0x00, 0x00, 0x0F},
                                        frame24("TIT2", bytes("\x00Song"))});
    const ByteVector footer = concat({bytes("3DI"), {0x04, 0x00, 0x10}, {0x00, 0x00, 0x00, 0x0F}});
    const ByteVector written = writtenTag(concat({tit2, jpegFrame}));
    // As long as the tag that replaces it, footer included: rewritten in place.
    const std::size_t sameLengthSize = written.size() - 20;
    const ByteVector sameLength = concat({bytes("ID3"), {0x04, 0x00, 0x10}, synchsafe32(static_cast<std::uint32_t>(sameLengthSize)),
                                         frame24("TIT2", bytes("\x00Song")), ByteVector(sameLengthSize - 15, 0)});
    const ByteVector sameLengthFooter = concat({bytes("3DI"), {0x04, 0x00, 0x10},
                                               synchsafe32(static_cast<std::uint32_t>(sameLengthSize))});
    const ByteVector notAFooter = concat({bytes("3DI"), {0x04, 0x00, 0x10}, {0x00, 0x00, 0x00, 0x10}});
    struct Case {
        const char* name;
        ByteVector input;
        ByteVector kept;  // what must follow the new tag
    };
    const Case cases[] = {
        {"a footer goes", concat({footedTag, footer, audio}), audio},
        {"a footer goes, the tag rewritten in place", concat({sameLength, sameLengthFooter, audio}), audio},
        {"the flag without a footer takes nothing more", concat({footedTag, audio}), audio},
        {"a lookalike of another size is kept", concat({footedTag, notAFooter, audio}), concat({notAFooter, audio})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(embedInto(c.input), concat({written, c.kept}));
    }
}

TEST_F(WriteTag, EmbeddingTwiceGivesWhatEmbeddingOnceGives) {
    const ByteVector once = embedInto(audio);
    const std::string mp3Path = dir.write("again.mp3", once);
    ASSERT_TRUE(embed(mp3Path, dir.file("cover.jpg")));
    EXPECT_EQ(readFile(mp3Path), once);
}

TEST_F(WriteTag, RefusesATagTooLargeForItsSizeField) {
    const std::string mp3Path = dir.write("song.mp3", audio);
    auto tag = newTag();
    auto frame = newFrame();
    frame->size = (1 << 28) - 2048 - 10;  // S reaches 2^28 exactly; never written, so no data needed
    ASSERT_TRUE(appendFrame(tag->frames, std::move(frame)));
    EXPECT_FALSE(writeTag(mp3Path.c_str(), RenderedTag(*tag), ReadSnapshot{}));
    EXPECT_EQ(readFile(mp3Path), audio);
}

TEST_F(WriteTag, FailsWithoutAFileToRewrite) {
    auto tag = newTag();
    EXPECT_FALSE(writeTag(dir.file("missing.mp3").c_str(), RenderedTag(*tag), ReadSnapshot{}));
    EXPECT_FALSE(writeTag(dir.path().string().c_str(), RenderedTag(*tag), ReadSnapshot{}));
}

}  // namespace

// The engine's read-only side: what mp3cover shows and extracts rests on it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "inspect/file_kind.h"
#include "id3/frame_content.h"
#include "inspect/inspect.h"
#include "inspect/picture_frame.h"
#include "id3/text.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::id3;
using namespace zaver::inspect;
using namespace zaver::test;

namespace {

using Finding = TagInspection::Finding;

const ByteVector kTitle = frame23("TIT2", bytes("\x00Song"));

struct InspectCase {
    const char* name;
    ByteVector start;         // the bytes at hand
    std::uint64_t fileLength;  // 0: as many as there are bytes
    Finding finding;
    std::size_t frames;
};

TEST(InspectTag, SaysWhyThereIsNoTagTheLibraryTakesOver) {
    const ByteVector whole = tag(3, kTitle, 20);
    const ByteVector cut(whole.begin(), whole.begin() + 20);
    const InspectCase cases[] = {
        {"nothing", {}, 0, Finding::untagged, 0},
        {"nine bytes of a header", ByteVector(whole.begin(), whole.begin() + 9), 0, Finding::untagged, 0},
        {"audio", fakeAudio(100), 0, Finding::untagged, 0},
        {"version 2.2 with a frame 2.3 has no form for", tag(2, bytes("CRM\x00\x00\x01x"), 10), 0,
         Finding::otherVersion, 0},
        {"version 2.5", tag(5, {}, 10), 0, Finding::otherVersion, 0},
        // The tag claims more bytes than the file has: never taken over.
        {"longer than its file", concat({tagHeader(3, 0, 1000), ByteVector(20, 0)}), 0, Finding::truncated, 0},
        {"only its start at hand", cut, whole.size(), Finding::truncated, 0},
        {"version 2.3", whole, 0, Finding::tagged, 1},
        {"version 2.2", tag(2, bytes("TT2\x00\x00\x02\x00a"), 10), 0, Finding::tagged, 1},
        {"version 2.4", tag(4, concat({frame24("TIT2", bytes("\x00Song")), frame24("TPE1", bytes("\x00X"))})), 0,
         Finding::tagged, 2},
    };
    for (const InspectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TagInspection result =
            inspectTag(c.start.data(), c.start.size(), c.fileLength != 0 ? c.fileLength : c.start.size());
        EXPECT_EQ(result.finding, c.finding);
        EXPECT_EQ(result.tag != nullptr, c.finding == Finding::tagged);
        if (result.tag) EXPECT_EQ(describeTag(*result.tag).frameCount, c.frames);
    }
}

TEST(InspectTag, ReadsAFileAsTheBytesAndNamesWhatKeepsItFromBeingRead) {
    TempDir dir;
    const ByteVector content = concat({tag(3, kTitle, 20), fakeAudio(300)});
    const TagInspection file = inspectTagFile(dir.write("song.mp3", content).c_str());
    ASSERT_EQ(file.finding, Finding::tagged);
    EXPECT_EQ(file.fileLength, content.size());
    EXPECT_EQ(file.header.major, 3);
    EXPECT_EQ(describeTag(*file.tag).frameCount, 1u);

    const TagInspection missing = inspectTagFile(dir.file("missing.mp3").c_str());
    EXPECT_EQ(missing.finding, Finding::unreadable);
    // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
    EXPECT_EQ(missing.why.code(), 2u);
}

TEST(DescribeTag, TellsPaddingFromBytesThatAreNoFrame) {
    const ByteVector padded = tag(3, kTitle, 30);
    const ByteVector junk = tag(3, concat({kTitle, bytes("JUNK"), bigEndian32(999), {0, 0, 0xAA}}));
    const TagInspection a = inspectTag(padded.data(), padded.size(), padded.size());
    const TagInspection b = inspectTag(junk.data(), junk.size(), junk.size());
    ASSERT_TRUE(a.tag && b.tag);
    const TagLayout pad = describeTag(*a.tag);
    EXPECT_EQ(pad.frameBytes, kTitle.size());
    EXPECT_EQ(pad.restBytes, 30u);
    EXPECT_TRUE(pad.restIsPadding);
    const TagLayout rest = describeTag(*b.tag);
    EXPECT_EQ(rest.restBytes, 11u);
    EXPECT_FALSE(rest.restIsPadding);
}

struct ContentCase {
    const char* name;
    std::uint8_t major;
    std::uint8_t tagFlags;
    std::uint16_t frameFlags;
    ByteVector data;
    std::optional<ByteVector> content;  // none: refused with `problem`
    ContentProblem problem;
};

TEST(FrameContent, HonoursTheFormatFlagsOfBothVersions) {
    const ContentCase cases[] = {
        {"2.3 plain", 3, 0x00, 0x0000, {1, 2, 3}, ByteVector{1, 2, 3}, {}},
        {"2.3 group byte", 3, 0x00, 0x0020, {9, 1, 2}, ByteVector{1, 2}, {}},
        // The reader resynchronises the tag; the content is what was unsynchronised.
        {"2.3 unsynchronised tag", 3, 0x80, 0x0000, {0xFF, 0xE0, 0xFF}, ByteVector{0xFF, 0xE0, 0xFF}, {}},
        {"2.3 compressed", 3, 0x00, 0x0080, {0, 0, 0, 9, 1}, std::nullopt, ContentProblem::compressed},
        {"2.3 encrypted", 3, 0x00, 0x0040, {7, 1}, std::nullopt, ContentProblem::encrypted},
        // Data-length indicator (0x01) and unsynchronisation (0x02) of the frame.
        {"2.4 length and unsynchronised", 4, 0x00, 0x0003, {0, 0, 0, 2, 0xFF, 0x00, 0xF0}, ByteVector{0xFF, 0xF0}, {}},
        {"2.4 group byte", 4, 0x00, 0x0040, {5, 'a'}, ByteVector{'a'}, {}},
        {"2.4 compressed", 4, 0x00, 0x0009, {0, 0, 0, 1, 1}, std::nullopt, ContentProblem::compressed},
        {"2.4 encrypted", 4, 0x00, 0x0004, {3, 1}, std::nullopt, ContentProblem::encrypted},
        // Kept in its 2.4 form, which 2.3 has none for: read by 2.4's flags in
        // the written tag too, where they mean other things.
        {"2.4 length cut short", 4, 0x00, 0x0001, {0, 0}, std::nullopt, ContentProblem::shorterThanFlags},
        {"2.4 compressed without its length", 4, 0x00, 0x0008, {3, 'a'}, std::nullopt, ContentProblem::compressed},
        {"2.4 compressed, encrypted, no length", 4, 0x00, 0x000C, {3, 'a'}, std::nullopt, ContentProblem::compressed},
        {"2.4 compressed, undefined bit", 4, 0x00, 0x0028, {9, 3, 'a'}, std::nullopt, ContentProblem::compressed},
        {"2.3 group byte missing", 3, 0x00, 0x0020, {}, std::nullopt, ContentProblem::shorterThanFlags},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector frames = c.major == 4 ? frame24("TXXX", c.data, c.frameFlags) : frame23("TXXX", c.data, c.frameFlags);
        const bool unsynchronised = (c.tagFlags & 0x80) != 0;
        const ByteVector bytes = tag(c.major, unsynchronised ? unsynchronise(frames) : frames, 0, c.tagFlags);
        const TagInspection inspected = inspectTag(bytes.data(), bytes.size(), bytes.size());
        ASSERT_TRUE(inspected.tag);
        ASSERT_TRUE(inspected.held);
        // The same content in the tag as the file holds it and as it is written.
        for (const Tag* read : {inspected.held.get(), inspected.tag.get()}) {
            const Frame* frame = findFrame(read->frames, "TXXX");
            ASSERT_NE(frame, nullptr);
            ContentProblem problem{};
            const auto content = frameContent(*read, *frame, problem);
            ASSERT_EQ(content.has_value(), c.content.has_value());
            if (content) {
                EXPECT_EQ(*content, *c.content);
            } else {
                EXPECT_EQ(problem, c.problem);
            }
        }
    }
}

TEST(PictureFrames, TheFrontCoverIsTheFirstReadablePictureOfTypeThree) {
    auto picture = [](std::uint8_t type, const ByteVector& bytesOfPicture, std::uint16_t flags = 0) {
        return frame23("APIC", concat({{0x00}, bytes("image/png"), {0x00, type, 0x00}, bytesOfPicture}), flags);
    };
    const ByteVector both = tag(3, concat({picture(4, {1}), picture(3, {2, 2}, 0x0080), picture(3, {3, 3, 3})}));
    const TagInspection inspected = inspectTag(both.data(), both.size(), both.size());
    ASSERT_TRUE(inspected.tag);
    const auto first = firstPicture(*inspected.tag);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fields.pictureType, 4);
    std::optional<ContentProblem> skipped;
    const auto cover = findFrontCover(*inspected.tag, skipped);
    ASSERT_TRUE(cover);
    EXPECT_EQ(ByteVector(cover->bytes(), cover->bytes() + cover->fields.pictureSize), (ByteVector{3, 3, 3}));

    const ByteVector packed = tag(3, concat({picture(4, {1}), picture(3, {2}, 0x0080)}));
    const TagInspection onlyPacked = inspectTag(packed.data(), packed.size(), packed.size());
    ASSERT_TRUE(onlyPacked.tag);
    skipped.reset();
    EXPECT_FALSE(findFrontCover(*onlyPacked.tag, skipped));
    EXPECT_EQ(skipped, ContentProblem::compressed);
}

TEST(PictureFrames, ParsingStopsWhereThePayloadEndsTooEarly) {
    const std::pair<ByteVector, PictureProblem> cases[] = {
        {{}, PictureProblem::empty},
        {concat({{0x00}, bytes("image/png")}), PictureProblem::mimeTypeUnterminated},
        {concat({{0x00}, bytes("image/png"), {0x00}}), PictureProblem::endsBeforePictureType},
        {concat({{0x01}, bytes("image/png"), {0x00, 0x03, 'x', 0x00}}), PictureProblem::descriptionUnterminated},
    };
    for (const auto& [payload, expected] : cases) {
        PictureProblem problem{};
        EXPECT_FALSE(parsePictureFrame(payload, 3, problem));
        EXPECT_EQ(problem, expected);
    }
}

// A 2.2 picture as the file holds it: three characters of image format
// where 2.3 has a MIME type.
TEST(PictureFrames, AVersion22PictureHasAnImageFormat) {
    const ByteVector payload = concat({{0x00}, bytes("PNG"), {0x03}, bytes("cd"), {0x00}, {1, 2, 3}});
    PictureProblem problem{};
    const auto picture = parsePictureFrame(payload, 2, problem);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->mimeType, "PNG");
    EXPECT_EQ(picture->pictureType, 3);
    EXPECT_EQ(picture->description, "cd");
    EXPECT_EQ(picture->pictureOffset, 8u);
    EXPECT_EQ(picture->pictureSize, 3u);
    EXPECT_FALSE(parsePictureFrame(concat({{0x00}, bytes("PNG")}), 2, problem));
    EXPECT_EQ(problem, PictureProblem::endsBeforePictureType);
}

TEST(TextValues, SplitsAtTerminatorsInEachEncoding) {
    EXPECT_EQ(textValues(bytes("\x00One\x00Two")), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(textValues(bytes("\x00One\x00")), (std::vector<std::string>{"One"}));
    EXPECT_EQ(textValues(bytes("\x01\xFF\xFEO\x00K\x00\x00\x00\xFF\xFE!\x00")), (std::vector<std::string>{"OK", "!"}));
    EXPECT_EQ(textValues(bytes("\x00")), std::vector<std::string>{});
}

struct KindCase {
    const char* name;
    ByteVector start;
    FileKind kind;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // width, height
};

TEST(FileKind, TellsPicturesFromAudioAndTextAndReadsPixelSizes) {
    const ByteVector png = concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, bigEndian32(13), bytes("IHDR"),
                                   bigEndian32(32), bigEndian32(16)});
    const ByteVector jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0x00, 0x00,                    // APP1, 4 bytes
                             0xFF, 0xFF,                                                        // a fill byte
                             0xFF, 0xC1, 0x00, 0x0B, 0x08, 0x00, 0x64, 0x00, 0xC8, 0x01, 0x01};  // SOF1: 200 x 100
    const KindCase cases[] = {
        {"PNG", png, FileKind::png, std::pair<std::uint32_t, std::uint32_t>{32, 16}},
        {"PNG without IHDR", ByteVector(png.begin(), png.begin() + 12), FileKind::png, std::nullopt},
        {"JPEG", jpeg, FileKind::jpeg, std::pair<std::uint32_t, std::uint32_t>{200, 100}},
        {"JPEG whose scan comes first", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}, FileKind::jpeg, std::nullopt},
        {"GIF", bytes("GIF89a\x01\x00"), FileKind::gif, std::nullopt},
        {"WebP", bytes("RIFF\x10\x00\x00\x00WEBPVP8 "), FileKind::webp, std::nullopt},
        {"RIFF but WAVE", bytes("RIFF\x10\x00\x00\x00WAVEfmt "), FileKind::unknown, std::nullopt},
        {"ID3 tag", tag(3, {}, 4), FileKind::id3Tag, std::nullopt},
        {"MPEG frame", {0xFF, 0xFB, 0x90, 0x00}, FileKind::mpegAudio, std::nullopt},
        {"text", bytes("Hello,\r\n\tworld \xC3\xA9\n"), FileKind::text, std::nullopt},
        {"nothing", {}, FileKind::unknown, std::nullopt},
        {"binary", {0x00, 0x01, 0x02}, FileKind::unknown, std::nullopt},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniffFileKind(c.start.data(), c.start.size()), c.kind);
        const auto size = pictureSize(c.start.data(), c.start.size());
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(size->width, c.size->first);
            EXPECT_EQ(size->height, c.size->second);
        }
    }
    EXPECT_TRUE(looksLikeMpegAudio(cases[7].start.data(), cases[7].start.size()));
    EXPECT_FALSE(looksLikeMpegAudio(jpeg.data(), jpeg.size()));
}

TEST(Id3v1, OnlyTheLast128BytesBeginningWithTagCount) {
    TempDir dir;
    ByteVector v1 = bytes("TAGtitle");
    v1.resize(kId3v1Length, 0);
    EXPECT_TRUE(isId3v1Tag(v1.data(), v1.size()));
    EXPECT_FALSE(isId3v1Tag(v1.data(), v1.size() - 1));
    EXPECT_TRUE(fileEndsInId3v1Tag(dir.write("v1.mp3", concat({fakeAudio(500), v1})).c_str()));
    EXPECT_FALSE(fileEndsInId3v1Tag(dir.write("plain.mp3", fakeAudio(500)).c_str()));
    EXPECT_FALSE(fileEndsInId3v1Tag(dir.write("short.mp3", bytes("TAG")).c_str()));
    EXPECT_FALSE(fileEndsInId3v1Tag(dir.file("missing.mp3").c_str()));
}

}  // namespace

/*
 * Checks how ID3v2 tags are read from bytes, brought into their 2.3 form and taken over from a
 * file on disk. One table of byte layouts stops after parseTag; a second hands the parsed tag on
 * to convertForWriting. The ReadTag tests go the whole way through readForWriting, starting from a
 * real file and looking at standard error as well. At all three stages a tag that is not taken
 * over shows as a null pointer. Frames are compared as text lines of id, size and raw data, so one
 * expected value covers content and order together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "id3/convert.h"
#include "id3/reader.h"
#include "engine_stages.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::id3;
using namespace zaver::test;

namespace {

// Gives one line for each frame in the order forEachFrame visits them, so comparing two summaries
// also compares frame order. The data goes in raw and may hold zero bytes, which is why expected
// lines are built with an explicit length: "TIT2:5:\0Song" is 7 characters, a zero and 4 letters,
// 12 in all. Without the length the string would end at the zero.
std::vector<std::string> frameSummary(const Tag& tag) {
    std::vector<std::string> out;
    forEachFrame(tag.frames, [&](const Frame& f) {
        // A 2.2 id as read has three characters and a zero.
        std::string line(reinterpret_cast<const char*>(f.id.data()), f.id[3] == 0 ? 3 : 4);
        line += ":" + std::to_string(f.size) + ":";
        line.append(reinterpret_cast<const char*>(f.data()), static_cast<std::size_t>(f.size));
        out.push_back(line);
    });
    return out;
}

using Summary = std::vector<std::string>;

// With `taken` false the frames are not looked at, so such a case leaves them empty. An empty list
// with `taken` true says something else: the tag is accepted but yields no frame.
struct ParseCase {
    const char* name;
    ByteVector bytes;
    bool taken;        // a tag comes back
    Summary frames;    // id:size:data of each frame read, as the file holds it
};

// 15 bytes in all: a 10-byte frame header and 5 bytes of data, the leading zero included. Sizes
// worked out in the cases below rest on this.
const ByteVector kTit2 = frame23("TIT2", bytes("\x00Song"));
// The literal is split because B and a are hex digits, and the \x escape would otherwise swallow
// them.
const ByteVector kTpe1 = frame23("TPE1", bytes("\x00" "Band"));

// Some of the numbers behind the cases: 00 00 01 00 is 1 << 7 = 128 as a synchsafe size but 1 << 8
// = 256 as a plain one, and only 128 bytes follow. Frames behind an extended header start at 10 +
// 4 + 6 = 20 in 2.3, and at 10 + 6 = 16 in 2.4, where the size counts itself. The unsynchronised
// tag declares 13 bytes as stored, while its frame size of 2 counts the data after FF 00 E0 has
// become FF E0. A 2.3 frame read as 2.2 has the id TIT and a size of 0x320000, far past the end.
std::vector<ParseCase> parseCases() {
    const ByteVector pad128 = ByteVector(128, 'x');
    return {
        {"v23 frames in file order", tag(3, concat({kTit2, kTpe1}), 16), true,
         {std::string("TIT2:5:\0Song", 12), std::string("TPE1:5:\0Band", 12)}},
        {"v24 sizes are synchsafe: 00 00 01 00 is 128",
         tag(4, concat({bytes("TXXX"), {0x00, 0x00, 0x01, 0x00}, {0x00, 0x00}, pad128})), true,
         {"TXXX:128:" + std::string(128, 'x')}},
        {"v23 sizes are plain: 00 00 01 00 is 256, which does not fit",
         tag(3, concat({bytes("TXXX"), {0x00, 0x00, 0x01, 0x00}, {0x00, 0x00}, pad128})), true, {}},
        {"tag of size 0", tag(3, {}), true, {}},
        {"four zero bytes end the frames", tag(3, concat({kTit2, {0, 0, 0, 0}, bytes("junk"), kTpe1})), true,
         {std::string("TIT2:5:\0Song", 12)}},
        {"a frame past the end is dropped, the ones before it kept",
         tag(3, concat({kTit2, bytes("TPE1"), bigEndian32(6), {0, 0}, bytes("\x00""Band")})), true,
         {std::string("TIT2:5:\0Song", 12)}},
        {"a negative plain size counts as huge",
         tag(3, concat({kTit2, bytes("TPE1"), {0xFF, 0xFF, 0xFF, 0xFB}, {0, 0}, bytes("\x00""Band")})), true,
         {std::string("TIT2:5:\0Song", 12)}},
        {"fewer than 10 bytes left end the frames", tag(3, concat({kTit2, bytes("TPE1")})), true,
         {std::string("TIT2:5:\0Song", 12)}},
        {"frame ids are not validated", tag(3, frame23("\x01\x02\x03\x04", bytes("ab"))), true,
         {"\x01\x02\x03\x04:2:ab"}},
        // Extended header of (declared) size 6: in 2.3 the size leaves out its own 4 bytes.
        {"v23 extended header: frames start at 20",
         tag(3, concat({synchsafe32(6), ByteVector(6, 0xEE), kTit2}), 0, 0x40), true,
         {std::string("TIT2:5:\0Song", 12)}},
        {"v24 extended header: frames start at 16",
         tag(4, concat({synchsafe32(6), {0x01, 0x00}, frame24("TIT2", bytes("\x00Song"))}), 0, 0x40), true,
         {std::string("TIT2:5:\0Song", 12)}},
        {"extended-header flag with a zero size: the zeros end the frames at once",
         tag(3, concat({synchsafe32(0), kTit2}), 0, 0x40), true, {}},
        {"extended header past the end: no frames",
         tag(3, concat({synchsafe32(1000), kTit2}), 0, 0x40), true, {}},
        {"an unsynchronised 2.3 tag is resynchronised before its frames are read",
         concat({tagHeader(3, 0x80, 13), bytes("TIT2"), bigEndian32(2), {0, 0}, {0xFF, 0x00, 0xE0}}), true,
         {std::string("TIT2:2:\xFF\xE0", 9)}},
        {"a 2.4 frame is read in its 2.4 form", tag(4, frame24("TIT2", {0x00, 0x00, 0x00, 0x02, 'a', 'b'}, 0x0001)),
         true, {std::string("TIT2:6:\0\0\0\x02" "ab", 13)}},
        {"version 2.2 is read with 3-character ids", tag(2, bytes("TT2\x00\x00\x03\x00hi")), true,
         {std::string("TT2:3:\0hi", 9)}},
        {"2.3 frames in a 2.2 tag do not fit as 2.2 frames", tag(2, kTit2), true, {}},
        {"version 5 is not taken over", tag(5, kTit2), false, {}},
        {"not ID3", concat({bytes("TAG"), ByteVector(20, 0)}), false, {}},
        {"9 bytes", ByteVector{'I', 'D', '3', 3, 0, 0, 0, 0, 0}, false, {}},
        {"file ends inside its tag", concat({tagHeader(3, 0, 16), kTit2}), false, {}},
    };
}

TEST(ParseTag, TableOfLayouts) {
    for (const ParseCase& c : parseCases()) {
        SCOPED_TRACE(c.name);
        auto parsed = parseTag(c.bytes.data(), c.bytes.size());
        // An assertion rather than an expectation: the lines below dereference the pointer, so a
        // wrong answer here ends the whole table.
        ASSERT_EQ(parsed != nullptr, c.taken);
        if (!parsed) continue;
        // The body is there even when no frame was read, as for the tag of size 0.
        EXPECT_TRUE(parsed->body.has_value());
        EXPECT_EQ(frameSummary(*parsed), c.frames);
    }
}

// `written` is compared only when `carried` is true; otherwise the tag is gone after the
// conversion and there is nothing to summarise.
struct ConvertCase {
    const char* name;
    ByteVector bytes;
    bool carried;     // the tag is taken over
    Summary written;  // id:size:data of each frame as it is written
};

TEST(ConvertForWriting, TableOfConversions) {
    // The date case keeps TDRC and adds three frames; TDAT is day before month, so 2004-05-06
    // gives 0605. The picture grows from 7 bytes to 15: encoding 1, "image/jpeg" with its zero 11,
    // picture type 1, empty description 1, data 1. A 2.3 frame inside a 2.2 tag parses as a tag
    // without frames, and it is the conversion that turns it down because of the bytes left over.
    const ConvertCase cases[] = {
        {"a 2.3 tag as it stands", tag(3, concat({kTit2, kTpe1})), true,
         {std::string("TIT2:5:\0Song", 12), std::string("TPE1:5:\0Band", 12)}},
        {"a 2.4 frame in its 2.3 form", tag(4, frame24("TIT2", {0x00, 0x00, 0x00, 0x02, 'a', 'b'}, 0x0001)), true,
         {"TIT2:2:ab"}},
        {"a 2.4 date gets its 2.3 companions behind it", tag(4, frame24("TDRC", bytes("\x00" "2004-05-06T07:08"))),
         true,
         {std::string("TDRC:17:\0" "2004-05-06T07:08", 25), std::string("TYER:5:\0" "2004", 12),
          std::string("TDAT:5:\0" "0605", 12), std::string("TIME:5:\0" "0708", 12)}},
        {"version 2.2 under 2.3 ids", tag(2, bytes("TT2\x00\x00\x03\x00hi")), true,
         {std::string("TIT2:3:\0hi", 10)}},
        {"a 2.2 picture gets a MIME type", tag(2, concat({bytes("PIC"), {0, 0, 7}, bytes("\x00JPG\x03\x00p")})), true,
         {"APIC:15:" + std::string("\0image/jpeg\0\x03\0p", 15)}},
        {"a 2.2 frame without a 2.3 form keeps the tag from being taken over",
         tag(2, concat({bytes("TT2\x00\x00\x03\x00hi"), bytes("CRM\x00\x00\x01x")})), false, {}},
        {"bytes behind 2.2 frames that are no padding", tag(2, kTit2), false, {}},
        {"a compressed 2.2 tag", tag(2, bytes("TT2\x00\x00\x03\x00hi"), 0, 0x40), false, {}},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Tag> converted = parseTag(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(converted);
        // The result is true even for tags that are not carried over. That outcome is told by the
        // pointer, which the call resets, so a caller has to look at both.
        ASSERT_TRUE(convertForWriting(converted));
        ASSERT_EQ(converted != nullptr, c.carried);
        if (!converted) continue;
        // Holds for the cases that began as 2.2 or 2.4 too, not just for those already in 2.3.
        EXPECT_EQ(converted->framesVersion, 3);
        EXPECT_EQ(frameSummary(*converted), c.written);
    }
}

TEST(ParseTag, KeepsHeaderFieldsAndFrameFlagsAsRead) {
    // The declared 30 bytes are a frame of 10 + 2 and 18 zeros. Flags 0x30 leave out 0x80 and
    // 0x40, so neither resynchronisation nor an extended header comes into play.
    const ByteVector input = concat({bytes("ID3"), {3, 7, 0x30}, synchsafe32(30), frame23("TIT2", {1, 2}, 0x1234),
                                     ByteVector(18, 0)});
    auto parsed = parseTag(input.data(), input.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header.major, 3);
    EXPECT_EQ(parsed->header.revision, 7);
    EXPECT_EQ(parsed->header.flags, 0x30);
    EXPECT_EQ(parsed->header.size, 30);
    // The same 30 as in the header: the body's length covers the padding but not the 10 header
    // bytes.
    EXPECT_EQ(parsed->body->length, 30u);
    const Frame* frame = findFrame(parsed->frames, "TIT2");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags[0], 0x12);
    EXPECT_EQ(frame->flags[1], 0x34);
}

// The extended size sits in the 4 bytes behind the 10-byte header, so it takes the flag and 14
// bytes of input to read it. With 10 bytes the header still parses and the size is 0; with 9 there
// is no header at all.
TEST(ParseTagHeader, ReadsExtendedSizeOnlyWithItsFlag) {
    const ByteVector withFlag = concat({tagHeader(3, 0x40, 100), synchsafe32(6)});
    const ByteVector withoutFlag = concat({tagHeader(3, 0x00, 100), synchsafe32(6)});
    EXPECT_EQ(parseTagHeader(withFlag.data(), withFlag.size())->extSize, 6);
    EXPECT_EQ(parseTagHeader(withoutFlag.data(), withoutFlag.size())->extSize, 0);
    EXPECT_EQ(parseTagHeader(withFlag.data(), 10)->extSize, 0);  // too short to hold it
    EXPECT_EQ(parseTagHeader(withFlag.data(), 9), std::nullopt);
}

class ReadTag : public ::testing::Test {
protected:
    // What the export takes over from `path` (the snapshot, the tag it
    // announces, converted), with what it wrote to standard error.
    std::pair<std::unique_ptr<Tag>, std::string> read(const std::string& path) {
        ::testing::internal::CaptureStderr();
        // The snapshot ends with this function while the tests go on using the tag, so what they
        // check must be held by the tag itself.
        zaver::rewrite::ReadSnapshot seen;
        std::unique_ptr<Tag> tag;
        // The return value is not used here; the tests judge by the tag and the captured text.
        readForWriting(path.c_str(), seen, tag);
        // GetCapturedStderr also ends the capture. It has to run before the next read, since
        // GoogleTest allows one capture of the stream at a time.
        return {std::move(tag), ::testing::internal::GetCapturedStderr()};
    }
    TempDir dir;
};

TEST_F(ReadTag, TakesOverTheTagAtTheStartOfTheFile) {
    const ByteVector tagBytes = tag(3, concat({kTit2, kTpe1}), 100);
    auto [parsed, messages] = read(dir.write("a.mp3", concat({tagBytes, fakeAudio(5000)})));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(frameSummary(*parsed).size(), 2u);
    // The size in the header leaves out the header's own 10 bytes, and the audio behind the tag
    // does not count towards it.
    EXPECT_EQ(parsed->header.size, static_cast<std::int32_t>(tagBytes.size() - 10));
}

TEST_F(ReadTag, GivesNoneSilentlyForFilesWithoutATagToTakeOver) {
    // Having no tag to take over is an ordinary outcome, not an error, hence the empty messages.
    // The 2.2 case differs from the others: its tag does parse and is dropped only by the
    // conversion.
    const std::pair<const char*, ByteVector> cases[] = {
        {"empty", {}},
        {"short", ByteVector{'I', 'D', '3', 3, 0, 0, 0, 0, 0}},
        {"untagged", fakeAudio(3000)},
        {"v22 that version 2.3 cannot hold", concat({tag(2, kTit2), fakeAudio(100)})},
        // Declares 2^29 - 1 bytes in a 14-byte file: must not allocate them.
        {"declares more than the file holds", concat({bytes("ID3"), {3, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, kTit2})},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        // The case name becomes the file name, so it may hold only characters that a file name
        // allows.
        auto [parsed, messages] = read(dir.write(std::string(name) + ".mp3", content));
        EXPECT_EQ(parsed, nullptr);
        EXPECT_EQ(messages, "");
    }
}

TEST_F(ReadTag, TakesA24FooterWithTheTagOnlyWhenOneFollows) {
    // A 2.4 tag with the footer flag: 15 bytes of frames, then "3DI" and the
    // header's version, flags and size.
    const ByteVector frames = frame24("TIT2", bytes("\x00Song"));
    // The size byte 0x0F is 15, the 10-byte frame header and 5 bytes of data. The whole tag is 25
    // bytes, and a footer would start at offset 25.
    const ByteVector footed = concat({bytes("ID3"), {0x04, 0x00, 0x10}, {0x00, 0x00, 0x00, 0x0F}, frames});
    const ByteVector footer = concat({bytes("3DI"), {0x04, 0x00, 0x10}, {0x00, 0x00, 0x00, 0x0F}});
    // Varies one field at a time to show which of them must agree with the header.
    const auto withFooter = [&](std::initializer_list<std::uint8_t> versionAndFlags, std::uint8_t sizeByte) {
        return concat({bytes("3DI"), versionAndFlags, {0x00, 0x00, 0x00, sizeByte}});
    };
    const ByteVector audio = fakeAudio(3000);
    struct Case {
        const char* name;
        ByteVector file;
        std::size_t footerLength;
    };
    // A footer counts only if the version is 2.4, the header has the 0x10 flag, and the 10 bytes
    // behind the frames repeat the header's version, revision and size. The footer's own flags may
    // differ. Where one of these fails the tag is still taken over, with a footer length of 0, and
    // the bytes behind it are left to the audio.
    const Case cases[] = {
        {"a footer", concat({footed, footer, audio}), 10},
        {"a footer with other flags", concat({footed, withFooter({0x04, 0x00, 0x00}, 0x0F), audio}), 10},
        {"a footer and nothing behind it", concat({footed, footer}), 10},
        {"the flag, but audio follows", concat({footed, audio}), 0},
        {"the flag, and the file ends with the tag", footed, 0},
        {"the flag, and fewer than 10 bytes follow", concat({footed, bytes("3DI\x04\x00")}), 0},
        {"another size", concat({footed, withFooter({0x04, 0x00, 0x10}, 0x10), audio}), 0},
        {"another revision", concat({footed, withFooter({0x04, 0x01, 0x10}, 0x0F), audio}), 0},
        {"no flag", concat({bytes("ID3"), {0x04, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x0F}, frames,
                            withFooter({0x04, 0x00, 0x00}, 0x0F), audio}), 0},
        {"2.3 has no footer", concat({bytes("ID3"), {0x03, 0x00, 0x10}, {0x00, 0x00, 0x00, 0x0F},
                                      frame23("TIT2", bytes("\x00Song")), withFooter({0x03, 0x00, 0x10}, 0x0F),
                                      audio}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [parsed, messages] = read(dir.write("footer.mp3", c.file));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(messages, "");
        EXPECT_EQ(frameSummary(*parsed), Summary{std::string("TIT2:5:\0Song", 12)});
        EXPECT_EQ(parsed->body->footerLength, c.footerLength);
        // 10 header bytes and 15 of frames, so 25 without a footer and 35 with one.
        EXPECT_EQ(takenOverLength(*parsed), 25u + c.footerLength);
        // The footer is kept with the tag's bytes; audio never is.
        EXPECT_EQ(parsed->body->storage->size(), 25u + c.footerLength);
        // It is no part of the frame area.
        EXPECT_EQ(parsed->body->length, 15u);
    }
}

TEST_F(ReadTag, ReportsFilesItCannotOpen) {
    const std::string missing = dir.file("missing.mp3");
    // A path that does not exist and one that is a folder have to fail alike, with no tag and one
    // message.
    for (const std::string& path : {missing, dir.path().string()}) {
        auto [parsed, messages] = read(path);
        EXPECT_EQ(parsed, nullptr);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(messages.rfind("Error opening file: ", 0), 0u) << messages;
        EXPECT_EQ(messages.back(), '\n');
        // Together with the newline at the end, a count of one means the message is a single line.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);
    }
}

}  // namespace

// Tags as real taggers write them come through whole: each row is an old tag
// and the exact version 2.3 frames the embed must write in its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZaVerEr3EzoRavad.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::test;

namespace {

const ByteVector kPicture = patternBytes(400, 5);
const ByteVector kCover = coverPayload("image/jpeg", kPicture);
const ByteVector kSong = bytes("\x00Song");
const ByteVector kOldCover = coverPayload("image/png", patternBytes(50, 9));
const ByteVector kBand = bytes("\x00" "Band");
const ByteVector kAbc8 = {0x03, 'a', 'b', 'c'};  // UTF-8 text, which a reader would write as UTF-16
const ByteVector kOtherPicture = concat({{0x00}, bytes("image/png\x00"), {0x00, 0x00}, patternBytes(30, 3)});
// Text with the bytes unsynchronisation is about: FF 00, FF E0, FF at the end.
const ByteVector kSyncs = {0x00, 'a', 0xFF, 0x00, 'b', 0xFF, 0xE7, 'c', 0xFF};

ByteVector cover(std::uint16_t flags = 0) { return frame23("APIC", kCover, flags); }

// A 2.4 data length indicator: the synchsafe length of the data as it is
// when every flag is undone.
ByteVector dataLength(const ByteVector& data) { return synchsafe32(static_cast<std::uint32_t>(data.size())); }

// A tag whose bytes after the header are unsynchronised as a whole.
ByteVector unsynchronisedTag(std::uint8_t major, const ByteVector& content, std::uint8_t flags = 0x80) {
    const ByteVector body = unsynchronise(content);
    return concat({tagHeader(major, flags, static_cast<std::uint32_t>(body.size())), body});
}

struct FidelityCase {
    const char* name;
    ByteVector oldTag;
    ByteVector written;  // the frames of the new tag, the cover in its place
};

std::vector<FidelityCase> fidelityCases() {
    const ByteVector zs(200, 'z');
    const ByteVector xs(300, 'x');
    // 172 bytes of text, then zeros: 300 bytes read plain, 172 read synchsafe.
    ByteVector textThenZeros(172, 't');
    textThenZeros.resize(300, 0x00);
    const ByteVector tit2 = frame23("TIT2", kSong);
    const ByteVector tpe1 = frame23("TPE1", kBand);

    return {
        // Nothing to mend: written exactly as before.
        {"2.3, no flags", tag(3, concat({tit2, tpe1}), 20), concat({tit2, tpe1, cover()})},
        {"2.3 frame flags stay as they stand", tag(3, frame23("TIT2", kSong, 0xE0E0)),
         concat({frame23("TIT2", kSong, 0xE0E0), cover()})},
        {"2.3 without unsynchronisation keeps FF 00", tag(3, frame23("TIT2", kSyncs)),
         concat({frame23("TIT2", kSyncs), cover()})},
        {"clean 2.4, a 200-byte frame", tag(4, frame24("TXXX", zs), 30), concat({frame23("TXXX", zs), cover()})},
        {"2.3 extended header that fits", tag(3, concat({synchsafe32(6), ByteVector(6, 0), tit2}), 0, 0x40),
         concat({tit2, cover()})},
        {"2.4 extended header that fits",
         tag(4, concat({synchsafe32(6), {0x01, 0x00}, frame24("TIT2", kSong)}), 0, 0x40), concat({tit2, cover()})},
        {"2.4 footer flag, no frame flags", tag(4, frame24("TIT2", kSong), 0, 0x10), concat({tit2, cover()})},

        // An unsynchronised 2.3 tag is resynchronised, extended header included.
        {"unsynchronised 2.3 tag", unsynchronisedTag(3, concat({frame23("TIT2", kSyncs), tpe1})),
         concat({frame23("TIT2", kSyncs), tpe1, cover()})},
        {"unsynchronised 2.3 tag with an extended header",
         unsynchronisedTag(3, concat({bigEndian32(6), {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, frame23("TIT2", kSyncs)}),
                           0xC0),
         concat({frame23("TIT2", kSyncs), cover()})},
        {"unsynchronised 2.3 tag, its picture replaced",
         unsynchronisedTag(3, concat({frame23("APIC", coverPayload("image/png", kSyncs)), tpe1})),
         concat({cover(), tpe1})},

        // The extended-header flag without an extended header.
        {"2.3 stray extended-header flag", tag(3, concat({tit2, tpe1}), 10, 0x40), concat({tit2, tpe1, cover()})},
        {"2.4 stray extended-header flag", tag(4, concat({frame24("TIT2", kSong), frame24("TPE1", kBand)}), 0, 0x40),
         concat({tit2, tpe1, cover()})},
        {"extended header past the end, no frame id behind the header",
         tag(3, concat({synchsafe32(1000), tit2}), 0, 0x40), cover()},

        // 2.4 frame sizes written plain.
        {"2.4, a 300-byte frame written synchsafe", tag(4, concat({frame24("TXXX", xs), frame24("TIT2", kSong)}), 8),
         concat({frame23("TXXX", xs), tit2, cover()})},
        {"2.4, a 300-byte frame written plain", tag(4, concat({frame23("TXXX", xs), frame23("TIT2", kSong)}), 8),
         concat({frame23("TXXX", xs), tit2, cover()})},
        {"2.4, plain sizes the synchsafe walk also reads cleanly: synchsafe stands",
         tag(4, frame23("TXXX", textThenZeros)), concat({frame23("TXXX", ByteVector(172, 't')), cover()})},
        {"2.4, neither walk clean: synchsafe stands",
         tag(4, concat({frame24("TIT2", kSong), bytes("JUNK"), synchsafe32(1000), {0, 0}, xs})),
         concat({tit2, cover()})},

        // 2.4 frame flags in their 2.3 form.
        {"data length indicator taken off", tag(4, frame24("TIT2", concat({dataLength(kSong), kSong}), 0x0001)),
         concat({tit2, cover()})},
        // (PRIV: a text frame of 2.4 would have the NUL of FF 00 part its values.)
        {"unsynchronised frame with a data length indicator",
         tag(4, frame24("PRIV", concat({dataLength(kSyncs), unsynchronise(kSyncs)}), 0x0003)),
         concat({frame23("PRIV", kSyncs), cover()})},
        {"unsynchronised 2.4 tag: every frame resynchronised",
         tag(4, concat({frame24("PRIV", unsynchronise(kSyncs)), frame24("TPE1", kBand)}), 0, 0x80),
         concat({frame23("PRIV", kSyncs), tpe1, cover()})},
        {"status bits move one place left", tag(4, frame24("TIT2", kSong, 0x7000)),
         concat({frame23("TIT2", kSong, 0xE000), cover()})},
        {"grouping: the group id stays in front", tag(4, frame24("TIT2", concat({{0x07}, kSong}), 0x0040)),
         concat({frame23("TIT2", concat({{0x07}, kSong}), 0x0020), cover()})},
        {"grouped, encrypted, with its data length: method before group",
         tag(4, frame24("TIT2", concat({{0x07, 0x81}, dataLength(kSong), kSong}), 0x2045)),
         concat({frame23("TIT2", concat({{0x81, 0x07}, kSong}), 0x4060), cover()})},
        {"compressed: the data length becomes the decompressed size",
         tag(4, frame24("TIT2", concat({synchsafe32(1000), xs}), 0x0009)),
         concat({frame23("TIT2", concat({bigEndian32(1000), xs}), 0x0080), cover()})},
        {"compressed without a data length: as it stood", tag(4, frame24("TIT2", xs, 0x0008)),
         concat({frame23("TIT2", xs, 0x0008), cover()})},
        {"too short for what its flags announce: as it stood",
         tag(4, frame24("TIT2", {0x07, 0x00, 0x00, 0x00}, 0x0041)),
         concat({frame23("TIT2", {0x07, 0x00, 0x00, 0x00}, 0x0041), cover()})},

        // Kept in its 2.4 form, a frame is never read as if its flags were
        // 2.3's: its UTF-8 text is not re-encoded, its values not joined.
        {"compressed without a data length: its text unread", tag(4, frame24("TIT2", kAbc8, 0x0008)),
         concat({frame23("TIT2", kAbc8, 0x0008), cover()})},
        {"compressed and encrypted without a data length", tag(4, frame24("TIT2", kAbc8, 0x000C)),
         concat({frame23("TIT2", kAbc8, 0x000C), cover()})},
        // (0x20 is 2.3's grouping: read so, the first byte would be a group id.)
        {"compressed, with a bit 2.4 does not define", tag(4, frame24("TIT2", concat({{0x07}, kAbc8}), 0x0028)),
         concat({frame23("TIT2", concat({{0x07}, kAbc8}), 0x0028), cover()})},
        {"compressed and grouped without a data length", tag(4, frame24("TIT2", kAbc8, 0x0048)),
         concat({frame23("TIT2", kAbc8, 0x0048), cover()})},
        {"compressed and unsynchronised without a data length", tag(4, frame24("TIT2", kAbc8, 0x000A)),
         concat({frame23("TIT2", kAbc8, 0x000A), cover()})},
        {"compressed without a data length, values unjoined", tag(4, frame24("TPE1", bytes("\x00" "Ann\x00" "Bob"), 0x0008)),
         concat({frame23("TPE1", bytes("\x00" "Ann\x00" "Bob"), 0x0008), cover()})},
        {"compressed without a data length in an unsynchronised tag: still unsynchronised",
         tag(4, frame24("PRIV", unsynchronise(kSyncs), 0x0008), 0, 0x80),
         concat({frame23("PRIV", unsynchronise(kSyncs), 0x0008), cover()})},
        {"shorter than its data length indicator: its text unread", tag(4, frame24("TIT2", {0x03, 'a', 'b'}, 0x0001)),
         concat({frame23("TIT2", {0x03, 'a', 'b'}, 0x0001), cover()})},
        {"encrypted with a data length, no room for the method", tag(4, frame24("TIT2", kAbc8, 0x0005)),
         concat({frame23("TIT2", kAbc8, 0x0005), cover()})},
        {"a front cover kept in its 2.4 form is not overwritten; the plain \"other\" is",
         tag(4, concat({frame24("APIC", kOldCover, 0x000C), frame24("APIC", kOtherPicture)})),
         concat({cover(), frame23("APIC", kOldCover, 0x000C)})},
        {"a front cover too short for its flags is not overwritten; the plain \"other\" is",
         tag(4, concat({frame24("TIT2", kSong), frame24("APIC", ByteVector{0x00, 0x00, 0x03}, 0x0001),
                        frame24("APIC", kOtherPicture)})),
         concat({tit2, cover(), frame23("APIC", ByteVector{0x00, 0x00, 0x03}, 0x0001)})},
        {"2.4-only frame ids are carried, a date with its 2.3 year behind it",
         tag(4, frame24("TDRC", bytes("\x00" "2021"))),
         concat({frame23("TDRC", bytes("\x00" "2021")), frame23("TYER", bytes("\x00" "2021")), cover()})},

        // Text: credits stay pairs, text that does not decode stays as it is.
        {"2.4 credits: role and name pairs, never joined",
         tag(4, concat({frame24("TIPL", bytes("\x00" "producer\x00" "Dave\x00" "mix\x00" "Ann")),
                        frame24("TMCL", bytes("\x00" "guitar\x00" "Bo\x00" "drums\x00" "Cy\x00" "bass\x00" "Di\x00"))})),
         concat({frame23("TIPL", bytes("\x00" "producer\x00" "Dave\x00" "mix\x00" "Ann")),
                 frame23("TMCL", bytes("\x00" "guitar\x00" "Bo\x00" "drums\x00" "Cy\x00" "bass\x00" "Di\x00")), cover()})},
        {"2.4 UTF-16BE with a lone surrogate: as it stood", tag(4, frame24("TIT2", {0x02, 0x00, 0x41, 0xD8, 0x00})),
         concat({frame23("TIT2", {0x02, 0x00, 0x41, 0xD8, 0x00}), cover()})},

        // The replaced picture keeps its status byte only.
        {"2.3 grouped front cover", tag(3, concat({frame23("APIC", concat({{0x07}, kOldCover}), 0xC020), tit2})),
         concat({cover(0xC000), tit2})},
        {"2.4 grouped front cover", tag(4, frame24("APIC", concat({{0x07}, kOldCover}), 0x2040)), cover(0x4000)},
        // A picture whose type cannot be read is no front cover: it stays, behind the new one.
        {"2.3 picture flagged encrypted", tag(3, concat({frame23("APIC", kSong, 0xC060), tit2})),
         concat({cover(), frame23("APIC", kSong, 0xC060), tit2})},
    };
}

TEST(Fidelity, TableOfTagsFromRealTaggers) {
    TempDir dir;
    const ByteVector audio = fakeAudio(3000);
    const std::string picture = dir.write("cover.jpg", kPicture);
    for (const FidelityCase& c : fidelityCases()) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.write("song.mp3", concat({c.oldTag, audio}));
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(setMp3CoverArt(mp3.c_str(), picture.c_str()));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(readFile(mp3), concat({writtenTag(c.written), audio}));
    }
}

}  // namespace

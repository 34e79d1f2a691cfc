// Version 2.2 tags through the export: each row is an old 2.2 tag and the
// exact 2.3 frames written in its place, or none when the tag is not taken
// over and must stay whole behind the new one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZaVerEr3EzoRavad.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::test;

namespace {

const ByteVector kPicture = patternBytes(300, 9);
const ByteVector kCover = coverPayload("image/jpeg", kPicture);
const ByteVector kOldPicture = patternBytes(64, 3);

ByteVector cover() { return frame23("APIC", kCover); }

// A 2.2 picture: encoding, 3-character image format, picture type, description.
ByteVector pic(std::string_view format, std::uint8_t type = 0x04) {
    return frame22("PIC", concat({{0x00}, bytes(format), {type}, bytes("back"), {0x00}, kOldPicture}));
}
// The same picture as 2.3 lays it out.
ByteVector apic(std::string_view mimeType, std::uint8_t type = 0x04) {
    return frame23("APIC", concat({{0x00}, bytes(mimeType), {0x00, type}, bytes("back"), {0x00}, kOldPicture}));
}

struct Version22Case {
    const char* name;
    ByteVector oldTag;
    std::optional<ByteVector> written;  // none: not taken over
};

std::vector<Version22Case> version22Cases() {
    // Ids whose payload 2.3 lays out exactly as 2.2 does.
    const std::vector<std::pair<std::string_view, std::string_view>> alike = {
        {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TAL", "TALB"}, {"TYE", "TYER"}, {"TDA", "TDAT"},
        {"TIM", "TIME"}, {"TRK", "TRCK"}, {"TPA", "TPOS"}, {"TCO", "TCON"}, {"TCM", "TCOM"}, {"TEN", "TENC"},
        {"TSS", "TSSE"}, {"TBP", "TBPM"}, {"TOR", "TORY"}, {"TT1", "TIT1"}, {"TT3", "TIT3"}, {"TXT", "TEXT"},
        {"TPB", "TPUB"}, {"TCR", "TCOP"}, {"TLE", "TLEN"}, {"TRC", "TSRC"}, {"TCP", "TCMP"}, {"TS2", "TSO2"},
        {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSP", "TSOP"}, {"TST", "TSOT"}, {"TXX", "TXXX"}, {"COM", "COMM"},
        {"ULT", "USLT"}, {"UFI", "UFID"}, {"WAR", "WOAR"}, {"WXX", "WXXX"}, {"CNT", "PCNT"}, {"POP", "POPM"},
        {"BUF", "RBUF"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"ETC", "ETCO"}, {"RVA", "RVAD"},
    };
    ByteVector frames22, frames23;
    for (std::size_t i = 0; i < alike.size(); ++i) {
        const ByteVector payload = concat({{0x01, 0xFF, 0xFE}, bytes(alike[i].first), {0x00, 0x00}, patternBytes(i, 1)});
        frames22 = concat({frames22, frame22(alike[i].first, payload)});
        frames23 = concat({frames23, frame23(alike[i].second, payload)});
    }
    const ByteVector title22 = frame22("TT2", bytes("\x00Song"));
    const ByteVector title23 = frame23("TIT2", bytes("\x00Song"));
    const ByteVector comment22 = frame22("COM", bytes("\x00" "engshort\x00The comment"));
    const ByteVector comment23 = frame23("COMM", bytes("\x00" "engshort\x00The comment"));
    // 255 bytes, so that the size field ends in FF: unsynchronisation puts a
    // zero into the frame header too. The text holds FF 00 and FF E7.
    ByteVector longText = concat({{0x00}, bytes("a\xFF"), {0x00}, bytes("b\xFF\xE7")});
    longText.resize(255, 'c');

    return {
        {"each common frame under its 2.3 id, payload unchanged", tag(2, frames22, 40),
         concat({frames23, cover()})},
        {"the first picture gets the cover; PNG becomes image/png", tag(2, concat({title22, pic("JPG", 3), pic("PNG")})),
         concat({title23, cover(), apic("image/png")})},
        {"JPG becomes image/jpeg", tag(2, concat({pic("PNG", 3), pic("JPG")})), concat({cover(), apic("image/jpeg")})},
        {"another format becomes image/ and the format in lower case", tag(2, concat({pic("PNG", 3), pic("GIF")})),
         concat({cover(), apic("image/gif")})},
        {"a link stays a link", tag(2, concat({pic("PNG", 3), pic("-->")})), concat({cover(), apic("-->")})},
        {"a tag without a picture gets one last", tag(2, concat({title22, comment22}), 100),
         concat({title23, comment23, cover()})},
        {"an empty tag is replaced", tag(2, {}, 64), cover()},
        {"an unsynchronised tag is resynchronised, frame headers included",
         [&] {
             const ByteVector body = unsynchronise(concat({frame22("TXX", longText), title22}));
             return concat({tagHeader(2, 0x80, static_cast<std::uint32_t>(body.size())), body});
         }(),
         concat({frame23("TXXX", longText), title23, cover()})},

        {"compressed", tag(2, title22, 0, 0x40), std::nullopt},
        {"an encrypted meta frame (CRM)", tag(2, concat({title22, frame22("CRM", bytes("owner\x00\x01\x02"))})),
         std::nullopt},
        {"an id the table does not know", tag(2, concat({title22, frame22("XYZ", bytes("\x00z"))})), std::nullopt},
        {"a 2.3 id where a 2.2 one should be", tag(2, frame23("TIT2", bytes("\x00Song"))), std::nullopt},
        {"a frame that runs past the tag", concat({tagHeader(2, 0, 19), title22, bytes("TP1"), {0, 0, 9}, bytes("\x00X")}),
         std::nullopt},
        {"a frame header cut by the end of the tag", tag(2, concat({title22, bytes("TP1\x00")})), std::nullopt},
        {"bytes behind the padding", tag(2, concat({title22, ByteVector(8, 0), bytes("junk")})), std::nullopt},
        {"a picture that ends before its picture type", tag(2, frame22("PIC", bytes("\x00PNG"))), std::nullopt},
        {"a picture format with a zero byte", tag(2, frame22("PIC", bytes("\x00JP\x00\x03\x00" "data"))),
         std::nullopt},
    };
}

// A frame whose size runs 1 to 6 bytes past the tag: as many bytes as its
// own header takes, which a bound that forgot the header would let through.
std::vector<Version22Case> framesJustPastTheTag() {
    static const char* const names[] = {"a frame 1 byte past the tag",  "a frame 2 bytes past the tag",
                                        "a frame 3 bytes past the tag", "a frame 4 bytes past the tag",
                                        "a frame 5 bytes past the tag", "a frame 6 bytes past the tag"};
    const ByteVector title22 = frame22("TT2", bytes("\x00Song"));
    std::vector<Version22Case> cases;
    for (std::uint8_t past = 1; past <= 6; ++past) {
        // The tag holds the title, the artist's frame header and 2 bytes of its data.
        const auto tagSize = static_cast<std::uint32_t>(title22.size() + 6 + 2);
        cases.push_back({names[past - 1],
                         concat({tagHeader(2, 0, tagSize), title22, bytes("TP1"),
                                 {0, 0, static_cast<std::uint8_t>(2 + past)}, bytes("\x00X")}),
                         std::nullopt});
    }
    return cases;
}

TEST(Version22, TableOfTagsTakenOverOrKeptWhole) {
    TempDir dir;
    const ByteVector audio = fakeAudio(3000);
    const std::string picture = dir.write("cover.jpg", kPicture);
    std::vector<Version22Case> cases = version22Cases();
    for (Version22Case& c : framesJustPastTheTag()) cases.push_back(std::move(c));
    for (const Version22Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.write("song.mp3", concat({c.oldTag, audio}));
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(setMp3CoverArt(mp3.c_str(), picture.c_str()));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const ByteVector expected =
            c.written ? concat({writtenTag(*c.written), audio}) : concat({writtenTag(cover()), c.oldTag, audio});
        EXPECT_EQ(readFile(mp3), expected);
    }
}

}  // namespace

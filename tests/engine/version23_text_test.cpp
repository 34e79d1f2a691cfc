// Text in 2.3's encodings: each row is one frame's data as read and the data
// written for it, for each layout that carries an encoding byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "id3/text.h"
#include "id3/version23_text.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::id3;
using namespace zaver::test;

namespace {

// UTF-16 as encoding 1 writes it: a byte order mark, little-endian units.
ByteVector le(std::u16string_view text) {
    ByteVector out{0xFF, 0xFE};
    for (const char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

// UTF-16BE without a mark, as encoding 2 has it.
ByteVector be(std::u16string_view text) {
    ByteVector out;
    for (const char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    }
    return out;
}

const ByteVector kNul{0x00};
const ByteVector kNul2{0x00, 0x00};

struct TextCase {
    const char* name;
    const char* id;
    std::uint16_t flags;
    bool fromVersion24;
    ByteVector data;
    ByteVector written;
};

std::vector<TextCase> textCases() {
    const ByteVector caf8 = bytes("Caf\xC3\xA9");  // "Café" in UTF-8
    const ByteVector caf16 = le(u"Caf\u00E9");
    const ByteVector picture = {1, 2, 3};
    return {
        // Text frames, each encoding.
        {"T frame, ISO-8859-1: as it stands", "TIT2", 0, true, concat({{0x00}, bytes("Caf\xE9")}),
         concat({{0x00}, bytes("Caf\xE9")})},
        {"T frame, UTF-16: as it stands", "TIT2", 0, true, concat({{0x01}, caf16}), concat({{0x01}, caf16})},
        {"T frame, UTF-16BE: UTF-16", "TIT2", 0, true, concat({{0x02}, be(u"Caf\u00E9")}), concat({{0x01}, caf16})},
        {"T frame, UTF-8: UTF-16", "TIT2", 0, true, concat({{0x03}, caf8}), concat({{0x01}, caf16})},
        {"T frame, UTF-8 outside the BMP: a surrogate pair", "TIT2", 0, true,
         concat({{0x03}, bytes("\xF0\x9F\x8E\xB5")}), concat({{0x01}, le(u"\U0001F3B5")})},
        {"T frame, UTF-16BE outside the BMP: its pair kept", "TIT2", 0, false, {0x02, 0xD8, 0x3C, 0xDF, 0xB5},
         concat({{0x01}, le(u"\U0001F3B5")})},
        {"T frame, UTF-8 with its terminator", "TALB", 0, true, concat({{0x03}, caf8, kNul}),
         concat({{0x01}, caf16, kNul2})},
        {"T frame, UTF-8, empty", "TIT2", 0, true, {0x03}, {0x01}},
        {"T frame of a 2.3 tag in UTF-8", "TIT2", 0, false, concat({{0x03}, caf8}), concat({{0x01}, caf16})},

        // Several values of a 2.4 text frame, joined.
        {"2.4 values, ISO-8859-1", "TPE1", 0, true, bytes("\x00" "Ann\x00" "Bob"), bytes("\x00" "Ann/Bob")},
        {"2.4 values, terminated", "TPE1", 0, true, bytes("\x00" "Ann\x00" "Bob\x00"), bytes("\x00" "Ann/Bob\x00")},
        {"2.4 values, an empty one between", "TPE1", 0, true, bytes("\x00" "Ann\x00\x00" "Bob"),
         bytes("\x00" "Ann//Bob")},
        {"2.4 values, UTF-8", "TPE1", 0, true, concat({{0x03}, bytes("Ann\x00"), caf8}),
         concat({{0x01}, le(u"Ann/Caf\u00E9")})},
        {"2.4 values, UTF-16 each with its mark, one big-endian", "TPE1", 0, true,
         concat({{0x01}, le(u"Ann"), kNul2, {0xFE, 0xFF}, be(u"Bob")}), concat({{0x01}, le(u"Ann/Bob")})},
        {"2.4 values, UTF-16BE", "TCOM", 0, true, concat({{0x02}, be(u"Ann"), kNul2, be(u"Bob")}),
         concat({{0x01}, le(u"Ann/Bob")})},
        {"2.4 TXXX: its description stays, its values joined", "TXXX", 0, true,
         bytes("\x00" "ARTISTS\x00" "Ann\x00" "Bob"), bytes("\x00" "ARTISTS\x00" "Ann/Bob")},
        {"2.4 TXXX in UTF-8", "TXXX", 0, true, concat({{0x03}, bytes("D\x00" "a\x00" "b")}),
         concat({{0x01}, le(u"D"), kNul2, le(u"a/b")})},
        {"2.3 text frame: a NUL ends its text, nothing is joined", "TPE1", 0, false, bytes("\x00" "Ann\x00" "Bob"),
         bytes("\x00" "Ann\x00" "Bob")},
        {"2.4 COMM: its text is no list of values", "COMM", 0, true, bytes("\x00" "eng" "\x00" "a\x00" "b"),
         bytes("\x00" "eng" "\x00" "a\x00" "b")},

        // The other layouts, from UTF-8 (and UTF-16BE once).
        {"COMM", "COMM", 0, false, concat({{0x03}, bytes("eng"), bytes("d\x00"), caf8}),
         concat({{0x01}, bytes("eng"), le(u"d"), kNul2, caf16})},
        {"COMM, empty description", "COMM", 0, false, concat({{0x03}, bytes("deu"), kNul, caf8}),
         concat({{0x01}, bytes("deu"), le(u""), kNul2, caf16})},
        {"USLT from UTF-16BE", "USLT", 0, false, concat({{0x02}, bytes("eng"), kNul2, be(u"la\nla")}),
         concat({{0x01}, bytes("eng"), le(u""), kNul2, le(u"la\nla")})},
        {"USER", "USER", 0, false, concat({{0x03}, bytes("eng"), caf8}), concat({{0x01}, bytes("eng"), caf16})},
        {"WXXX: the URL stays ISO-8859-1", "WXXX", 0, false, concat({{0x03}, caf8, kNul, bytes("http://x/\xC3")}),
         concat({{0x01}, caf16, kNul2, bytes("http://x/\xC3")})},
        {"APIC: the description, not the MIME type or picture", "APIC", 0, false,
         concat({{0x03}, bytes("image/png\x00"), {0x04}, caf8, kNul, picture}),
         concat({{0x01}, bytes("image/png\x00"), {0x04}, caf16, kNul2, picture})},
        {"GEOB: file name and description", "GEOB", 0, false,
         concat({{0x03}, bytes("text/plain\x00"), bytes("f.txt\x00"), caf8, kNul, picture}),
         concat({{0x01}, bytes("text/plain\x00"), le(u"f.txt"), kNul2, caf16, kNul2, picture})},
        {"OWNE: the seller", "OWNE", 0, false, concat({{0x03}, bytes("EUR1\x00"), bytes("20210101"), caf8}),
         concat({{0x01}, bytes("EUR1\x00"), bytes("20210101"), caf16})},
        {"COMR: seller and description", "COMR", 0, false,
         concat({{0x03}, bytes("EUR1\x00"), bytes("20211231"), bytes("http://s\x00"), {0x01}, bytes("S\x00"), caf8,
                 kNul, bytes("image/png\x00"), picture}),
         concat({{0x01}, bytes("EUR1\x00"), bytes("20211231"), bytes("http://s\x00"), {0x01}, le(u"S"), kNul2,
                 caf16, kNul2, bytes("image/png\x00"), picture})},
        {"SYLT: the descriptor and each line, the times as they stand", "SYLT", 0, false,
         concat({{0x03}, bytes("eng"), {0x02, 0x01}, bytes("d\x00"), bytes("a\x00"), {0, 0, 0, 1}, caf8, kNul,
                 {0, 0, 0, 2}}),
         concat({{0x01}, bytes("eng"), {0x02, 0x01}, le(u"d"), kNul2, le(u"a"), kNul2, {0, 0, 0, 1}, caf16, kNul2,
                 {0, 0, 0, 2}})},
        {"IPLS: names and roles stay apart", "IPLS", 0, false, concat({{0x03}, bytes("guitar\x00" "Ann")}),
         concat({{0x01}, le(u"guitar"), kNul2, le(u"Ann")})},
        {"2.3 IPLS in 2.3's encodings: as it stands", "IPLS", 0, false,
         concat({{0x01}, le(u"guitar"), kNul2, le(u"Ann"), kNul2}), concat({{0x01}, le(u"guitar"), kNul2, le(u"Ann"), kNul2})},

        // 2.4's credits: pairs of role and name, never joined.
        {"TIPL, two pairs in UTF-8", "TIPL", 0, true, concat({{0x03}, bytes("producer\x00" "Dave\x00" "mix\x00"), caf8}),
         concat({{0x01}, le(u"producer"), kNul2, le(u"Dave"), kNul2, le(u"mix"), kNul2, caf16})},
        {"TIPL, two pairs in ISO-8859-1: as they stand", "TIPL", 0, true,
         bytes("\x00" "producer\x00" "Dave\x00" "mix\x00" "Caf\xE9"), bytes("\x00" "producer\x00" "Dave\x00" "mix\x00" "Caf\xE9")},
        {"TMCL, three pairs in UTF-8, terminated", "TMCL", 0, true,
         concat({{0x03}, bytes("guitar\x00" "Ann\x00" "drums\x00" "Bob\x00" "bass\x00"), caf8, kNul}),
         concat({{0x01}, le(u"guitar"), kNul2, le(u"Ann"), kNul2, le(u"drums"), kNul2, le(u"Bob"), kNul2, le(u"bass"),
                 kNul2, caf16, kNul2})},
        {"TMCL, three pairs in ISO-8859-1: as they stand", "TMCL", 0, true,
         bytes("\x00" "guitar\x00" "Ann\x00" "drums\x00" "Bob\x00" "bass\x00" "Cleo"),
         bytes("\x00" "guitar\x00" "Ann\x00" "drums\x00" "Bob\x00" "bass\x00" "Cleo")},

        // What stays byte for byte.
        {"a frame of unknown layout", "PRIV", 0, true, concat({{0x03}, bytes("owner\x00"), caf8}),
         concat({{0x03}, bytes("owner\x00"), caf8})},
        {"a URL frame has no encoding byte", "WOAR", 0, true, bytes("\x03http://x"), bytes("\x03http://x")},
        {"UTF-8 that is not well formed", "TIT2", 0, true, bytes("\x03" "Caf\xE9"), bytes("\x03" "Caf\xE9")},
        {"an overlong UTF-8 form", "TIT2", 0, true, bytes("\x03\xC0\xAF"), bytes("\x03\xC0\xAF")},
        {"a surrogate written in UTF-8", "TIT2", 0, true, bytes("\x03\xED\xA0\x80"), bytes("\x03\xED\xA0\x80")},
        {"a UTF-8 sequence cut short", "TIT2", 0, true, bytes("\x03" "a\xE2\x82"), bytes("\x03" "a\xE2\x82")},
        {"UTF-16BE with an odd byte", "TIT2", 0, true, bytes("\x02\x00" "a\x00"), bytes("\x02\x00" "a\x00")},
        {"UTF-16BE with an odd byte, 2.3", "TIT2", 0, false, bytes("\x02\x00" "a\x00"), bytes("\x02\x00" "a\x00")},
        {"UTF-16 values with an odd byte: not joined", "TPE1", 0, true, concat({{0x01}, le(u"Ann"), kNul2, {'B'}}),
         concat({{0x01}, le(u"Ann"), kNul2, {'B'}})},
        // A surrogate without its partner: no character to write anew.
        {"UTF-16BE, a lone high surrogate", "TIT2", 0, true, {0x02, 0x00, 0x41, 0xD8, 0x00},
         {0x02, 0x00, 0x41, 0xD8, 0x00}},
        {"UTF-16BE, a lone high surrogate, 2.3", "TIT2", 0, false, {0x02, 0x00, 0x41, 0xD8, 0x00},
         {0x02, 0x00, 0x41, 0xD8, 0x00}},
        {"UTF-16BE, a lone low surrogate", "TIT2", 0, true, {0x02, 0xDC, 0x00, 0x00, 0x41},
         {0x02, 0xDC, 0x00, 0x00, 0x41}},
        {"UTF-16BE, a lone low surrogate, 2.3", "TIT2", 0, false, {0x02, 0xDC, 0x00, 0x00, 0x41},
         {0x02, 0xDC, 0x00, 0x00, 0x41}},
        {"UTF-16BE, two high surrogates", "TIT2", 0, true, {0x02, 0xD8, 0x00, 0xD8, 0x3C, 0xDF, 0xB5},
         {0x02, 0xD8, 0x00, 0xD8, 0x3C, 0xDF, 0xB5}},
        {"UTF-16 values, a lone high surrogate: not joined", "TPE1", 0, true,
         concat({{0x01}, le(u"Ann"), kNul2, {0xFF, 0xFE, 0x3C, 0xD8}}),
         concat({{0x01}, le(u"Ann"), kNul2, {0xFF, 0xFE, 0x3C, 0xD8}})},
        {"UTF-16 values, a lone low surrogate: not joined", "TPE1", 0, true,
         concat({{0x01}, {0xFF, 0xFE, 0xB5, 0xDF}, kNul2, le(u"Bob")}),
         concat({{0x01}, {0xFF, 0xFE, 0xB5, 0xDF}, kNul2, le(u"Bob")})},
        {"UTF-16, a lone low surrogate, 2.3", "COMM", 0, false,
         concat({{0x02}, bytes("eng"), kNul2, {0xDF, 0xB5}}), concat({{0x02}, bytes("eng"), kNul2, {0xDF, 0xB5}})},
        {"an unknown encoding", "TIT2", 0, true, bytes("\x04" "a\x00" "b"), bytes("\x04" "a\x00" "b")},
        {"a description without its terminator", "COMM", 0, true, bytes("\x03" "engabc"), bytes("\x03" "engabc")},
        {"too short for its language", "COMM", 0, true, bytes("\x03" "en"), bytes("\x03" "en")},
        {"a MIME type without its terminator", "APIC", 0, true, bytes("\x03image/png"), bytes("\x03image/png")},
        {"compressed", "TIT2", 0x0080, true, concat({{0, 0, 0, 5}, {0x03}, caf8}),
         concat({{0, 0, 0, 5}, {0x03}, caf8})},
        {"encrypted", "TIT2", 0x0040, true, concat({{0x81}, {0x03}, caf8}), concat({{0x81}, {0x03}, caf8})},

        // A group id stays in front.
        {"grouped", "TIT2", 0x0020, true, concat({{0x07}, {0x03}, caf8}), concat({{0x07}, {0x01}, caf16})},
    };
}

TEST(Version23Text, EachLayoutInTheEncodingsOf23) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        Frame frame;
        std::copy(c.id, c.id + 4, frame.id.begin());
        frame.flags = {static_cast<std::uint8_t>(c.flags >> 8), static_cast<std::uint8_t>(c.flags & 0xFF)};
        ASSERT_TRUE(frame.setData(c.data));
        ASSERT_TRUE(toVersion23Text(frame, c.fromVersion24));
        EXPECT_EQ(ByteVector(frame.data(), frame.data() + frame.size), c.written);
        EXPECT_EQ(frame.flags[0] << 8 | frame.flags[1], c.flags);
    }
}

TEST(Version23Text, AFrameThatNeedsNothingKeepsItsSharedBytes) {
    Frame frame;
    std::copy_n("TIT2", 4, frame.id.begin());
    ASSERT_TRUE(frame.setData(bytes("\x01\xFF\xFEO\x00K\x00")));
    const auto before = frame.storage;
    ASSERT_TRUE(toVersion23Text(frame, true));
    EXPECT_EQ(frame.storage, before);
}

// The one decoder's strict side: units, or none for what cannot be decoded.
TEST(DecodeUnits, UnitsOfEachEncoding) {
    auto units = [](std::uint8_t encoding, const ByteVector& data) { return decodeUnits(encoding, data.data(), data.size()); };
    EXPECT_EQ(units(0, bytes("Caf\xE9")), std::u16string(u"Caf\u00E9"));
    EXPECT_EQ(units(1, le(u"Caf\u00E9")), std::u16string(u"Caf\u00E9"));
    EXPECT_EQ(units(1, concat({{0xFE, 0xFF}, be(u"Caf\u00E9")})), std::u16string(u"Caf\u00E9"));
    // Without a mark: little-endian, as the taggers that leave it out write it.
    EXPECT_EQ(units(1, bytes("O\x00K\x00")), std::u16string(u"OK"));
    EXPECT_EQ(units(2, be(u"OK")), std::u16string(u"OK"));
    EXPECT_EQ(units(3, bytes("\xE2\x82\xAC")), std::u16string(u"\u20AC"));
    EXPECT_EQ(units(2, {0xD8, 0x3C, 0xDF, 0xB5}), std::u16string(u"\U0001F3B5"));
    EXPECT_EQ(units(2, {0xD8, 0x00}), std::nullopt);  // a high surrogate alone
    EXPECT_EQ(units(1, {0x00, 0xDC}), std::nullopt);  // a low one alone
    EXPECT_EQ(units(3, bytes("\xF4\x90\x80\x80")), std::nullopt);  // past U+10FFFF
    EXPECT_EQ(units(3, bytes("\x80")), std::nullopt);               // a continuation alone
    EXPECT_EQ(units(4, bytes("a")), std::nullopt);
}

}  // namespace

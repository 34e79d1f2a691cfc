// The date of a 2.4 tag where 2.3 readers look, through the export: each row
// is an old tag and the exact 2.3 frames written in its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ZaVerEr3EzoRavad.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::test;

namespace {

const ByteVector kPicture = patternBytes(200, 4);

ByteVector cover() { return frame23("APIC", coverPayload("image/jpeg", kPicture)); }
ByteVector latin1(std::string_view text) { return concat({{0x00}, bytes(text)}); }
ByteVector text23(std::string_view id, std::string_view text) { return frame23(id, latin1(text)); }
ByteVector text24(std::string_view id, std::string_view text) { return frame24(id, latin1(text)); }

struct DateCase {
    const char* name;
    ByteVector oldTag;
    ByteVector written;  // the frames of the new tag, the cover last
};

std::vector<DateCase> dateCases() {
    const ByteVector title24 = text24("TIT2", "Song");
    const ByteVector title23 = text23("TIT2", "Song");
    // TDRC as it stands and what 2.3 readers get behind it.
    auto recorded = [&](std::string_view date, const ByteVector& companions) {
        return DateCase{nullptr, tag(4, concat({text24("TDRC", date), title24})),
                        concat({text23("TDRC", date), companions, title23, cover()})};
    };
    auto named = [](const char* name, DateCase c) {
        c.name = name;
        return c;
    };
    const ByteVector year = text23("TYER", "2021");
    const ByteVector day = text23("TDAT", "1407");
    const ByteVector time = text23("TIME", "0905");
    const ByteVector none;
    const ByteVector utf16Le = concat({{0x01, 0xFF, 0xFE}, bytes("2\x00" "0\x00" "2\x00" "1\x00-\x00" "0\x00" "7\x00"
                                                                 "-\x00" "1\x00" "4\x00")});

    return {
        named("year only", recorded("2021", year)),
        named("year and month: no day to give", recorded("2021-07", year)),
        named("full date", recorded("2021-07-14", concat({year, day}))),
        named("date and hour: no minutes to give", recorded("2021-07-14T09", concat({year, day}))),
        named("date and time", recorded("2021-07-14T09:05", concat({year, day, time}))),
        named("date and time with seconds", recorded("2021-07-14T09:05:59", concat({year, day, time}))),
        named("the 29th of February of a leap year", recorded("2020-02-29", concat({text23("TYER", "2020"),
                                                                                    text23("TDAT", "2902")}))),
        named("words", recorded("spring 2021", none)),
        named("two-digit year", recorded("21", none)),
        named("month 13", recorded("2021-13-01", none)),
        named("the 30th of February", recorded("2021-02-30", none)),
        named("the 29th of February of another year", recorded("2021-02-29", none)),
        // Every hundredth year is no leap year, every four hundredth is.
        named("the 29th of February 1900", recorded("1900-02-29", none)),
        named("the 29th of February 2100", recorded("2100-02-29", none)),
        named("the 29th of February 2000", recorded("2000-02-29", concat({text23("TYER", "2000"),
                                                                          text23("TDAT", "2902")}))),
        named("the 28th of February 1900", recorded("1900-02-28", concat({text23("TYER", "1900"),
                                                                          text23("TDAT", "2802")}))),
        named("hour 24", recorded("2021-07-14T24:00", none)),
        named("a space for the T", recorded("2021-07-14 09:05", none)),
        named("one-digit month", recorded("2021-7-14", none)),
        named("trailing space", recorded("2021 ", none)),
        named("empty", recorded("", none)),

        // 2.3 knows encodings 0 and 1 only; digits need no more than 0.
        {"UTF-8 date: ISO-8859-1 companions, the date itself in UTF-16",
         tag(4, frame24("TDRC", concat({{0x03}, bytes("2021-07-14")}))),
         concat({frame23("TDRC", utf16Le), year, day, cover()})},
        {"UTF-16 date: ISO-8859-1 companions", tag(4, frame24("TDRC", utf16Le)),
         concat({frame23("TDRC", utf16Le), year, day, cover()})},
        // The one text decoder reads UTF-16 without a mark little-endian, as
        // the taggers that leave it out write it; the value, read as 2.4
        // values are, is written with the mark that 2.3 asks for.
        {"UTF-16 date without a byte order mark",
         tag(4, frame24("TDRC", concat({{0x01}, bytes("2\x00" "0\x00" "2\x00" "1\x00")}))),
         concat({frame23("TDRC", concat({{0x01, 0xFF, 0xFE}, bytes("2\x00" "0\x00" "2\x00" "1\x00")})), year, cover()})},
        {"a terminated date, a second value ignored; the two joined in TDRC",
         tag(4, frame24("TDRC", bytes("\x00" "2021\x00" "1999"))),
         concat({frame23("TDRC", bytes("\x00" "2021/1999")), year, cover()})},
        {"a TYER already there: nothing added", tag(4, concat({text24("TDRC", "2021-07-14"), text24("TYER", "1999")})),
         concat({text23("TDRC", "2021-07-14"), text23("TYER", "1999"), cover()})},
        {"a TDAT already there is not doubled",
         tag(4, concat({text24("TDAT", "0101"), text24("TDRC", "2021-07-14T09:05")})),
         concat({text23("TDAT", "0101"), text23("TDRC", "2021-07-14T09:05"), year, time, cover()})},
        {"original release: TORY", tag(4, concat({title24, text24("TDOR", "1987-03-02")})),
         concat({title23, text23("TDOR", "1987-03-02"), text23("TORY", "1987"), cover()})},
        {"a TORY already there: nothing added", tag(4, concat({text24("TDOR", "1987"), text24("TORY", "1986")})),
         concat({text23("TDOR", "1987"), text23("TORY", "1986"), cover()})},
        {"both dates", tag(4, concat({text24("TDOR", "1987"), text24("TDRC", "2021")})),
         concat({text23("TDOR", "1987"), text23("TORY", "1987"), text23("TDRC", "2021"), year, cover()})},
        {"a date in a compressed frame: nothing added",
         tag(4, frame24("TDRC", concat({synchsafe32(100), bytes("xyz")}), 0x0009)),
         concat({frame23("TDRC", concat({bigEndian32(100), bytes("xyz")}), 0x0080), cover()})},
        // A date kept in its 2.4 form is never read.
        {"a date compressed without a data length: nothing added", tag(4, frame24("TDRC", latin1("2021"), 0x0008)),
         concat({frame23("TDRC", latin1("2021"), 0x0008), cover()})},
        {"a date compressed and encrypted without a data length: nothing added",
         tag(4, frame24("TDRC", latin1("2021"), 0x000C)), concat({frame23("TDRC", latin1("2021"), 0x000C), cover()})},
        {"a date compressed, with a bit 2.4 does not define: nothing added",
         tag(4, frame24("TDRC", concat({{0x07}, latin1("2021")}), 0x0028)),
         concat({frame23("TDRC", concat({{0x07}, latin1("2021")}), 0x0028), cover()})},
        {"a date shorter than its data length indicator: nothing added", tag(4, frame24("TDRC", latin1("21"), 0x0001)),
         concat({frame23("TDRC", latin1("21"), 0x0001), cover()})},
        {"an original date compressed without a data length: nothing added",
         tag(4, frame24("TDOR", latin1("1987"), 0x0008)), concat({frame23("TDOR", latin1("1987"), 0x0008), cover()})},
        {"a grouped date", tag(4, frame24("TDRC", concat({{0x07}, latin1("2021")}), 0x0040)),
         concat({frame23("TDRC", concat({{0x07}, latin1("2021")}), 0x0020), year, cover()})},
        {"a 2.3 tag with TDRC is written as it stands", tag(3, text23("TDRC", "2021")),
         concat({text23("TDRC", "2021"), cover()})},
    };
}

// The last day of each month, and the day after it.
std::vector<DateCase> monthLengths() {
    static const char* const lastDays[] = {"31 January", "28 February", "31 March", "30 April", "31 May", "30 June",
                                           "31 July", "31 August", "30 September", "31 October", "30 November",
                                           "31 December"};
    static const char* const dayAfter[] = {"32 January", "29 February", "32 March", "31 April", "32 May", "31 June",
                                           "32 July", "32 August", "31 September", "32 October", "31 November",
                                           "32 December"};
    static constexpr int kLastDay[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const ByteVector title24 = text24("TIT2", "Song");
    const ByteVector title23 = text23("TIT2", "Song");
    std::vector<DateCase> cases;
    for (int month = 1; month <= 12; ++month) {
        for (const int day : {kLastDay[month - 1], kLastDay[month - 1] + 1}) {
            char date[16];
            char ddmm[8];
            std::snprintf(date, sizeof date, "2021-%02d-%02d", month, day);
            std::snprintf(ddmm, sizeof ddmm, "%02d%02d", day, month);
            const bool last = day == kLastDay[month - 1];
            cases.push_back({last ? lastDays[month - 1] : dayAfter[month - 1],
                             tag(4, concat({text24("TDRC", date), title24})),
                             concat({text23("TDRC", date),
                                     last ? concat({text23("TYER", "2021"), text23("TDAT", ddmm)}) : ByteVector(),
                                     title23, cover()})});
        }
    }
    return cases;
}

TEST(Version23Dates, TableOfDates) {
    TempDir dir;
    const ByteVector audio = fakeAudio(2000);
    const std::string picture = dir.write("cover.jpg", kPicture);
    std::vector<DateCase> cases = dateCases();
    for (DateCase& c : monthLengths()) cases.push_back(std::move(c));
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.write("song.mp3", concat({c.oldTag, audio}));
        EXPECT_TRUE(setMp3CoverArt(mp3.c_str(), picture.c_str()));
        EXPECT_EQ(readFile(mp3), concat({writtenTag(c.written), audio}));
    }
}

}  // namespace

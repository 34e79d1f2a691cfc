// The shared library as a host sees it: only setMp3CoverArt.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ZaVerEr3EzoRavad.h"
#include "support/files.h"
#include "support/id3_bytes.h"

using namespace zaver::test;

namespace {

class Export : public ::testing::Test {
protected:
    // The call's result and what it wrote to standard error.
    std::pair<bool, std::string> call(const char* mp3, const char* picture) {
        ::testing::internal::CaptureStderr();
        const bool result = setMp3CoverArt(mp3, picture);
        return {result, ::testing::internal::GetCapturedStderr()};
    }

    TempDir dir;
    const ByteVector audio = fakeAudio(8000);
    const ByteVector picture = patternBytes(500);
};

TEST_F(Export, EmbedsIntoAnUntaggedFile) {
    const std::string mp3 = dir.write("song.mp3", audio);
    const auto [result, messages] = call(mp3.c_str(), dir.write("cover.png", picture).c_str());
    EXPECT_TRUE(result);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(readFile(mp3), concat({writtenTag(frame23("APIC", coverPayload("image/png", picture))), audio}));
}

TEST_F(Export, TakesPathsOutsideAsciiAsUtf8) {
    const std::string mp3 = dir.write("Björk – Jóga ♫.mp3", audio);
    const std::string cover = dir.write("обложка 🎵.jpg", picture);
    EXPECT_TRUE(call(mp3.c_str(), cover.c_str()).first);
    EXPECT_EQ(readFile(mp3), concat({writtenTag(frame23("APIC", coverPayload("image/jpeg", picture))), audio}));
}

TEST_F(Export, RefusesMissingFilesWithoutTouchingAnything) {
    const std::string mp3 = dir.write("song.mp3", audio);
    const std::string cover = dir.write("cover.jpg", picture);
    const std::string missing = dir.file("missing");
    const std::pair<const char*, const char*> cases[] = {
        {missing.c_str(), cover.c_str()}, {missing.c_str(), missing.c_str()}, {mp3.c_str(), missing.c_str()},
        {"", cover.c_str()},              {mp3.c_str(), ""},                  {nullptr, cover.c_str()},
        {mp3.c_str(), nullptr},           {nullptr, nullptr},
    };
    for (const auto& [mp3Arg, coverArg] : cases) {
        const auto [result, messages] = call(mp3Arg, coverArg);
        EXPECT_FALSE(result);
        EXPECT_EQ(messages, "");  // the existence test reports nothing
    }
    EXPECT_EQ(readFile(mp3), audio);
}

TEST_F(Export, ADirectoryAsTheMp3FailsInTheStages) {
    const auto [result, messages] = call(dir.path().string().c_str(), dir.write("cover.jpg", picture).c_str());
    EXPECT_FALSE(result);
    EXPECT_EQ(messages.rfind("Error opening file: ", 0), 0u) << messages;
}

TEST_F(Export, APictureThatCannotBeReadLeavesTheMp3AsItWas) {
    const ByteVector tagged = concat({tag(3, frame23("TIT2", bytes("\x00T")), 64), audio});
    const std::string mp3 = dir.write("song.mp3", tagged);
    const std::string folder = dir.file("folder.png");
    std::filesystem::create_directory(std::filesystem::u8path(folder));
    EXPECT_FALSE(call(mp3.c_str(), folder.c_str()).first);
    EXPECT_EQ(readFile(mp3), tagged);
}

TEST_F(Export, AnUnreadableTagIsReplacedByANewOne) {
    // Ends inside its declared tag: taken as untagged, so the whole file counts as audio.
    const ByteVector broken = concat({tagHeader(3, 0, 100), bytes("TIT2")});
    const std::string mp3 = dir.write("song.mp3", broken);
    EXPECT_TRUE(call(mp3.c_str(), dir.write("c.jpg", picture).c_str()).first);
    EXPECT_EQ(readFile(mp3), concat({writtenTag(frame23("APIC", coverPayload("image/jpeg", picture))), broken}));
}

}  // namespace

namespace {

// Hosts that read the result as a 4-byte BOOL (VB6's Long, Delphi's BOOL,
// ctypes' default c_int, .NET's default marshalling) or as the whole of RAX
// take any bit set for true: the result is 0 or 1 in the whole register.
TEST_F(Export, TheWholeResultRegisterIsZeroAfterFalseAndOneAfterTrue) {
    using WideResult = std::uintptr_t(ZAVER_CALL*)(const char*, const char*);
    const auto wide = reinterpret_cast<WideResult>(reinterpret_cast<void*>(&setMp3CoverArt));
    const std::string mp3 = dir.write("song.mp3", audio);
    const std::string cover = dir.write("cover.jpg", picture);
    const std::string missing = dir.file("missing.mp3");
    const std::string jpeg = dir.write("front.jpg", concat({{0xFF, 0xD8, 0xFF, 0xE0}, picture}));
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(wide(missing.c_str(), cover.c_str()), 0u);
        EXPECT_EQ(wide(nullptr, cover.c_str()), 0u);
        EXPECT_EQ(wide(mp3.c_str(), mp3.c_str()), 0u);
        EXPECT_EQ(wide(jpeg.c_str(), mp3.c_str()), 0u);
        EXPECT_EQ(wide(mp3.c_str(), dir.path().string().c_str()), 0u);
        EXPECT_EQ(wide(mp3.c_str(), cover.c_str()), 1u);
    }
    ::testing::internal::GetCapturedStderr();
}

// An ID3v1 tag: "TAG", title, artist, album (30 bytes each), year (4),
// comment (30; 28 and a zero and the track in 1.1), genre.
ByteVector id3v1(std::string_view title, std::string_view artist, std::string_view album, std::string_view year,
                 const ByteVector& comment, std::uint8_t genre) {
    auto field = [](std::string_view text, std::size_t length) {
        ByteVector out(text.begin(), text.end());
        out.resize(length, 0x00);
        return out;
    };
    ByteVector padded = comment;
    padded.resize(30, 0x00);
    return concat({bytes("TAG"), field(title, 30), field(artist, 30), field(album, 30), field(year, 4), padded,
                   {genre}});
}

ByteVector text23(std::string_view id, std::string_view text) { return frame23(id, concat({{0x00}, bytes(text)})); }

// With no ID3v2 tag to take over, the new tag gets the ID3v1 tag's fields
// (ISO-8859-1 as it holds them, padding taken off, empty ones left out), and
// the ID3v1 tag stays behind the audio byte for byte.
TEST_F(Export, AnId3v1TagsFieldsGoIntoTheNewTag) {
    const std::string cover = dir.write("cover.jpg", picture);
    const ByteVector apic = frame23("APIC", coverPayload("image/jpeg", picture));
    ByteVector v11Comment = bytes("Nice");
    v11Comment.resize(28, 0x00);
    v11Comment.insert(v11Comment.end(), {0x00, 7});  // ID3v1.1: a zero, then the track
    const ByteVector spaces = bytes("Nice                          ");
    struct Case {
        const char* name;
        ByteVector before;  // the MP3
        ByteVector frames;  // the new tag's
        ByteVector audio;   // what follows it
    };
    const ByteVector full = id3v1("Old title", "Caf\xE9 Band", "Album", "1999", v11Comment, 17);
    const ByteVector padded = id3v1("T  ", "", "", "", spaces, 255);
    const ByteVector empty = id3v1("", "", "", "", {}, 255);
    const ByteVector genreOnly = id3v1("", "", "", "", {}, 0);
    const ByteVector full30 = id3v1(std::string(30, 'a'), std::string(30, 'b'), std::string(30, 'c'), "2001",
                                    bytes(std::string(30, 'd')), 254);
    const ByteVector v24 = tag(4, frame24("TIT2", bytes("\x00New")));
    const ByteVector v25 = tag(5, frame24("TIT2", bytes("\x00Odd")));
    const Case cases[] = {
        {"ID3v1.1, every field", concat({audio, full}),
         concat({text23("TIT2", "Old title"), text23("TPE1", "Caf\xE9 Band"), text23("TALB", "Album"),
                 text23("TYER", "1999"), frame23("COMM", bytes("\x00" "eng\x00" "Nice")), text23("TRCK", "7"),
                 text23("TCON", "(17)"), apic}),
         concat({audio, full})},
        {"trailing spaces taken off, genre 255 none", concat({audio, padded}),
         concat({text23("TIT2", "T"), frame23("COMM", bytes("\x00" "eng\x00" "Nice")), apic}), concat({audio, padded})},
        {"every field empty", concat({audio, empty}), apic, concat({audio, empty})},
        {"genre 0 is a genre", concat({audio, genreOnly}), concat({text23("TCON", "(0)"), apic}),
         concat({audio, genreOnly})},
        {"ID3v1.0, full fields, a comment of 30 bytes", concat({audio, full30}),
         concat({text23("TIT2", std::string(30, 'a')), text23("TPE1", std::string(30, 'b')),
                 text23("TALB", std::string(30, 'c')), text23("TYER", "2001"),
                 frame23("COMM", concat({bytes("\x00" "eng\x00"), bytes(std::string(30, 'd'))})),
                 text23("TCON", "(254)"), apic}),
         concat({audio, full30})},
        {"no ID3v1 tag", audio, apic, audio},
        {"\"TAG\" not in the last 128 bytes", concat({audio, bytes("TAG"), ByteVector(200, 'x')}), apic,
         concat({audio, bytes("TAG"), ByteVector(200, 'x')})},
        {"an ID3v2 tag taken over: the ID3v1 tag is left to it", concat({v24, audio, full}),
         concat({text23("TIT2", "New"), apic}), concat({audio, full})},
        {"an ID3v2 tag not taken over", concat({v25, audio, full}),
         concat({text23("TIT2", "Old title"), text23("TPE1", "Caf\xE9 Band"), text23("TALB", "Album"),
                 text23("TYER", "1999"), frame23("COMM", bytes("\x00" "eng\x00" "Nice")), text23("TRCK", "7"),
                 text23("TCON", "(17)"), apic}),
         concat({v25, audio, full})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.write("song.mp3", c.before);
        EXPECT_TRUE(call(mp3.c_str(), cover.c_str()).first);
        EXPECT_EQ(readFile(mp3), concat({writtenTag(c.frames), c.audio}));
    }
}

}  // namespace

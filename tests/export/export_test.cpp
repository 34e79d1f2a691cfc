// The shared library as a host sees it: only setMp3CoverArt.
#include <gtest/gtest.h>

#include <string>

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

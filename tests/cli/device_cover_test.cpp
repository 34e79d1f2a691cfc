// Covers that devices show: the warnings before a cover they may not, and
// --max-size, whose scaled picture is measured against ImageMagick's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/id3_bytes.h"
#include "cli_helpers.h"
#include "tool_runner.h"

#ifdef MP3COVER_HAS_STB
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_WRITE_NO_STDIO
#include <stb_image.h>
#include <stb_image_write.h>
#endif

namespace zaver::test {
namespace {

namespace fs = std::filesystem;


class DeviceCoverTest : public ToolFolderTest {
protected:
    // A temporary folder of the test's own, so that what a run leaves in it
    // is seen apart from other tests' runs.
    DeviceCoverTest() { fs::create_directory(scratch()); }
    fs::path scratch() const { return path() / "tmp"; }
    ToolRun run(const std::vector<std::string>& arguments) const {
        const std::string folder = utf8Path(scratch());
        return runTool(arguments, path(), {{"TMPDIR", folder}, {"TMP", folder}, {"TEMP", folder}});
    }

    const ByteVector audio_ = fakeAudio(3000);

};

struct WarningCase {
    std::string what;
    ByteVector cover;
    std::string warning;  // after "mp3cover: warning: cover.jpg "; empty for none
};

TEST_F(DeviceCoverTest, WarnsWithTheFiguresBeforeACoverDevicesMayNotShow) {
    const std::string devices = "; car stereos and older players often show no cover above 1000 x 1000 pixels or 1 MB ";
    // Each warning's advice is an option that mends it.
    const std::string scale = devices + "(--max-size 1000 scales it down)\n";
    const std::string both = devices + "(--max-size 1000 --max-bytes 1000000 brings it within both)\n";
    const std::string lighter = devices + "(--max-bytes 1000000 writes it as a smaller JPEG)\n";
    const WarningCase cases[] = {
        {"1000 x 1000", jpegOfSize(1000, 1000, 5000), ""},
        {"4000 x 4000, 1.6 MB", jpegOfSize(4000, 4000, 1600000), "is 4000 x 4000 pixels and 1600000 bytes" + both},
        {"1001 wide", jpegOfSize(1001, 600, 5000), "is 1001 x 600 pixels and 5000 bytes" + scale},
        {"small but big", jpegOfSize(500, 500, 1000001), "is 500 x 500 pixels and 1000001 bytes" + lighter},
        {"progressive", jpegOfSize(600, 600, 5000, 0xC2),
         "is a progressive JPEG, which car stereos and older players often do not show (--max-size 1000 writes it as "
         "a baseline JPEG)\n"},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.what);
        write("cover.jpg", c.cover);
        write("song.mp3", audio_);
        const ToolRun dry = run({"--dry-run", "cover.jpg", "song.mp3"});
        EXPECT_EQ(dry.out.find("warning: cover.jpg ") != std::string::npos, !c.warning.empty()) << dry.out;
        const ToolRun result = run({"cover.jpg", "song.mp3"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, c.warning.empty() ? "" : "mp3cover: warning: cover.jpg " + c.warning);
        // Run again, it changes nothing, and warns of nothing.
        EXPECT_EQ(run({"cover.jpg", "song.mp3"}).err, "");
        EXPECT_EQ(run({"--dry-run", "cover.jpg", "song.mp3"}).out.find("warning:"), std::string::npos);
        write("song.mp3", audio_);
        EXPECT_EQ(run({"-q", "cover.jpg", "song.mp3"}).err, "");
    }
    // The same for a folder's cover.
    write("Album/cover.jpg", jpegOfSize(600, 600, 5000, 0xC2));
    write("Album/01.mp3", audio_);
    EXPECT_NE(run({"--folders", "Album"}).err.find("progressive JPEG"), std::string::npos);
    EXPECT_EQ(run({"--folders", "Album"}).err, "");
    EXPECT_EQ(run({"--folders", "--dry-run", "Album"}).out.find("warning:"), std::string::npos);
}

#ifdef MP3COVER_HAS_STB

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

Image decode(const ByteVector& bytes) {
    Image image;
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &image.width,
                                                  &image.height, &channels, 3);
    if (pixels != nullptr) {
        image.rgb.assign(pixels, pixels + static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
        stbi_image_free(pixels);
    }
    return image;
}

void appendTo(void* context, void* data, int size) {
    auto* out = static_cast<ByteVector*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// A picture with smooth parts and sharp ones, where filters differ.
ByteVector sourcePng(int width, int height) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* at = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
            const bool square = ((x / 80) + (y / 80)) % 2 == 0;
            at[0] = static_cast<unsigned char>(x * 255 / width);
            at[1] = static_cast<unsigned char>(y * 255 / height);
            at[2] = square ? 230 : 20;
        }
    }
    ByteVector png;
    stbi_write_png_to_func(appendTo, &png, width, height, 3, rgb.data(), width * 3);
    return png;
}

// The root mean square difference of two pictures of one size, in 0-255 steps.
double rmse(const Image& a, const Image& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = static_cast<double>(a.rgb[i]) - static_cast<double>(b.rgb[i]);
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(a.rgb.size()));
}

// The first start-of-frame marker of a JPEG: 0xC0 baseline, 0xC2 progressive.
int startOfFrame(const ByteVector& jpeg) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) return jpeg[i + 1];
    }
    return 0;
}

TEST_F(DeviceCoverTest, MaxSizeScalesTheCoverDownAsABaselineJpeg) {
    write("cover.png", sourcePng(1600, 1200));
    write("a.mp3", audio_);
    write("b.mp3", audio_);
    const ToolRun dry = run({"--dry-run", "--max-size", "500", "cover.png", "a.mp3"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("note: cover.png (1600 x 1200 pixels) is embedded as a baseline JPEG of 500 x 375 pixels"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(read("a.mp3"), audio_);

    const ToolRun result = run({"--max-size", "500", "cover.png", "a.mp3", "b.mp3"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("mp3cover: cover.png (1600 x 1200 pixels) is embedded as a baseline JPEG of 500 x 375 "
                              "pixels and "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
    ASSERT_EQ(run({"--extract", "a.mp3", "front.jpg"}).status, 0);
    const ByteVector front = read("front.jpg");
    EXPECT_EQ(startOfFrame(front), 0xC0);
    const Image scaled = decode(front);
    EXPECT_EQ(scaled.width, 500);
    EXPECT_EQ(scaled.height, 375);
    const ToolRun shown = run({"--show", "a.mp3"});
    EXPECT_NE(shown.out.find("MIME type:     image/jpeg"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("JPEG, 500 x 375 pixels"), std::string::npos) << shown.out;
    // The same bytes each time, so a second run is done already.
    const ToolRun again = run({"--max-size", "500", "cover.png", "a.mp3", "b.mp3"});
    EXPECT_EQ(again.out, "done      a.mp3: already has this cover\ndone      b.mp3: already has this cover\n"
                         "cover.png: embedded into 0 of 2 files, 2 already done\n");
    // Nothing of the scaled copy stays behind in the temporary folder.
    EXPECT_TRUE(fs::is_empty(scratch()));

    // A cover that cannot be decoded is refused before any file is touched; a small PNG stays as it is.
    write("broken.jpg", jpegOfSize(3000, 3000, 4000));
    const ToolRun undecodable = run({"--max-size", "500", "broken.jpg", "b.mp3"});
    EXPECT_EQ(undecodable.status, 1);
    EXPECT_NE(undecodable.err.find("mp3cover: broken.jpg: cannot be decoded ("), std::string::npos) << undecodable.err;
    write("small.png", sourcePng(200, 100));
    write("c.mp3", audio_);
    ASSERT_EQ(run({"--max-size", "500", "small.png", "c.mp3"}).status, 0);
    EXPECT_EQ(read("c.mp3"), concat({writtenTag(frame23("APIC", coverPayload("image/png", read("small.png")))), audio_}));

#ifndef _WIN32
    // Against the reference scaler: ImageMagick's default resize of the same picture.
    const std::string command = "cd '" + utf8Path(path()) + "' && convert cover.png -resize 500x375 reference.png 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const Image reference = decode(read("reference.png"));
    ASSERT_EQ(reference.width, 500);
    ASSERT_EQ(reference.height, 375);
    const double error = rmse(scaled, reference);
    std::printf("scaled cover against convert -resize: RMSE %.2f of 255\n", error);
    RecordProperty("rmse", std::to_string(error));
    EXPECT_LT(error, 4.0);

    // A progressive JPEG within the size is written as a baseline one of its own size.
    const std::string progressive =
        "cd '" + utf8Path(path()) + "' && convert -size 300x200 gradient:red-blue -interlace JPEG progressive.jpg";
    ASSERT_EQ(std::system(progressive.c_str()), 0);
    ASSERT_EQ(startOfFrame(read("progressive.jpg")), 0xC2);
    write("d.mp3", audio_);
    ASSERT_EQ(run({"--max-size", "500", "progressive.jpg", "d.mp3"}).status, 0);
    ASSERT_EQ(run({"--extract", "--force", "d.mp3", "front.jpg"}).status, 0);
    EXPECT_EQ(startOfFrame(read("front.jpg")), 0xC0);
    EXPECT_EQ(decode(read("front.jpg")).width, 300);
#endif
}

// A picture of noise: what no encoder makes small, a cover heavy in bytes for its pixels.
ByteVector noisePng(int width, int height) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint32_t state = 12345;
    for (unsigned char& value : rgb) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<unsigned char>(state >> 24);
    }
    ByteVector png;
    stbi_write_png_to_func(appendTo, &png, width, height, 3, rgb.data(), width * 3);
    return png;
}

struct LimitCase {
    std::string what;
    std::string songHolds;               // "big", "small" or "" for no cover
    std::vector<std::string> arguments;  // the run's
    std::string firstLine;               // what it says of the song
    int width, height;                   // of the song's front cover afterwards
    std::size_t maxLength;               // of its picture
};

// --max-size and --max-bytes keep their word over covers that are in the
// songs already, and where no cover is given.
TEST_F(DeviceCoverTest, TheLimitsHoldForCoversInTheSongsAlready) {
    write("big.png", sourcePng(1600, 1200));
    write("small.png", sourcePng(200, 100));
    write("heavy.png", noisePng(600, 600));
    ASSERT_GT(read("heavy.png").size(), std::size_t{1000000});
    const LimitCase cases[] = {
        // The first run put 1600 x 1200 in: more pixels than what --max-size makes, but beyond it.
        {"a second run with --max-size over a large cover", "big",
         {"--folders", "--max-size", "500", "Album"}, "embedded  " + native("Album/song.mp3"), 500, 375, 200000},
        {"a byte-heavy PNG", "", {"--max-bytes", "200000", "heavy.png", native("Album/song.mp3")},
         "embedded  " + native("Album/song.mp3"), 600, 600, 200000},
        {"a song without a new cover", "big", {"--max-size", "500", native("Album/song.mp3")},
         "embedded  " + native("Album/song.mp3"), 500, 375, 200000},
        {"a folder without a cover", "big", {"--folders", "--max-size", "400", "Album"},
         "embedded  " + native("Album/song.mp3") + "\nfolders: 0 with a cover, 1 with their songs' own covers", 400,
         300, 200000},
        {"a song within the limits", "small", {"--max-size", "500", native("Album/song.mp3")},
         "done      " + native("Album/song.mp3") + ": it has a front cover of 200 x 100 pixels, within --max-size 500",
         200, 100, 200000},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path() / "Album");
        write("Album/song.mp3", audio_);
        if (c.what.rfind("a second run", 0) == 0) write("Album/cover.png", read("big.png"));
        if (!c.songHolds.empty()) {
            const ToolRun first = run({"--quiet", c.songHolds + ".png", native("Album/song.mp3")});
            ASSERT_EQ(first.status, 0) << first.out;
        }
        const ToolRun result = run(c.arguments);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(c.firstLine + "\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
        ASSERT_EQ(run({"--extract", "--force", native("Album/song.mp3"), "front"}).status, 0);
        const ByteVector front = read("front");
        EXPECT_LE(front.size(), c.maxLength);
        const Image image = decode(front);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // Within the limits now, so that the same run again is done.
        const ToolRun again = run(c.arguments);
        EXPECT_EQ(again.out.find("embedded  "), std::string::npos) << again.out;
        EXPECT_EQ(again.status, 0);
    }
}

#endif

}  // namespace
}  // namespace zaver::test

// mp3cover run from a shell, as a user runs it: exit status, what it says,
// and what it leaves in the files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "option_docs.h"
#include "support/id3_bytes.h"
#include "tool_runner.h"

#ifdef _WIN32
#include "support/file_holder_win32.h"
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace zaver::test {
namespace {

namespace fs = std::filesystem;

const ByteVector kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Picture bytes that begin like a PNG, so that no label warning interferes.
ByteVector pngPicture(std::size_t count, std::uint8_t seed = 0) {
    return concat({kPngSignature, patternBytes(count - kPngSignature.size(), seed)});
}

ByteVector apicPayload(std::uint8_t encoding, std::string_view mimeType, std::uint8_t pictureType,
                       const ByteVector& description, const ByteVector& picture) {
    return concat({{encoding}, bytes(mimeType), {0x00}, {pictureType}, description, picture});
}

// What the library makes of an MP3 whose tag (if any) holds `frames` and no APIC.
ByteVector embedded(const ByteVector& frames, const ByteVector& cover, const ByteVector& audio,
                    std::string_view mimeType = "image/png") {
    return concat({writtenTag(concat({frames, frame23("APIC", coverPayload(mimeType, cover))})), audio});
}

class CliTest : public ::testing::Test {
protected:
    ToolRun run(const std::vector<std::string>& arguments) const { return runTool(arguments, dir_.path()); }
    std::string write(const std::string& name, const ByteVector& content) const { return dir_.write(name, content); }
    ByteVector read(const std::string& name) const { return readFile(dir_.file(name)); }
    const fs::path& path() const { return dir_.path(); }

    const ByteVector audio_ = fakeAudio(4000);
    const ByteVector cover_ = pngPicture(700);

private:
    TempDir dir_;
};

// --- usage -----------------------------------------------------------------

struct UsageCase {
    std::vector<std::string> arguments;
    std::string message;
};

TEST_F(CliTest, WrongUsageExitsWithTwoAndSaysWhat) {
    write("song.mp3", audio_);
    write("cover.png", cover_);
    const UsageCase cases[] = {
        {{"--frobnicate", "cover.png", "song.mp3"}, "unknown option '--frobnicate'"},
        {{"cover.png"}, "name the MP3 files after the cover"},
        {{"--jobs", "0", "cover.png", "song.mp3"}, "--jobs wants a whole number"},
        {{"--jobs=many", "cover.png", "song.mp3"}, "not 'many'"},
        {{"cover.png", "song.mp3", "--jobs"}, "--jobs needs a value"},
        {{"--show"}, "--show needs at least one MP3 file"},
        {{"--extract", "song.mp3"}, "--extract needs an MP3 file and the name"},
        {{"--extract", "song.mp3", "a.png", "b.png"}, "--extract needs an MP3 file and the name"},
        {{"--show", "--extract", "song.mp3", "out.png"}, "cannot be combined"},
        {{"--show", "--force", "song.mp3"}, "--force applies only to embedding and --extract, not to --show"},
        {{"--force"}, "name a cover and the MP3 files to embed it into"},
        {{"--folder", "."}, "unknown option '--folder'; did you mean --folders?"},
        {{"--dryrun", "cover.png", "song.mp3"}, "unknown option '--dryrun'; did you mean --dry-run?"},
        {{"--remove", "song.mp3"}, "unknown option '--remove'; did you mean --remove-cover?"},
        {{"--inherit", "."}, "--inherit applies only to --folders, not to a cover and MP3 files"},
        {{"--if-missing", "--replace-larger", "cover.png", "song.mp3"}, "cannot be combined"},
        {{"--max-size", "big", "cover.png", "song.mp3"}, "--max-size wants the pixels of the longer side"},
        {{"--max-size=4", "cover.png", "song.mp3"}, "not '4'"},
        {{"--show", "--max-size", "500", "song.mp3"}, "--max-size applies only to embedding"},
        {{"--extract", "--keep-times", "song.mp3", "a.png"}, "--keep-times applies only to embedding, --remove-cover and --undo"},
        {{"--remove-cover"}, "--remove-cover needs at least one MP3 file"},
        {{"--remove-cover", "--if-missing", "song.mp3"}, "--if-missing applies only to embedding"},
        {{"--exclude"}, "--exclude needs a value"},
        {{"--exclude", "[ab]*.mp3", "cover.png", "song.mp3"}, "--exclude takes * and ? only, not a class in [ ]: '[ab]*.mp3'"},
        {{"--exclude=Demos/", "--folders", "."}, "--exclude matches a folder by its name without a / at the end"},
        {{"--sample", "song.mp3"}, "--sample makes its own files and takes no file names"},
        {{"-qx", "cover.png", "song.mp3"}, "unknown option '-x'"},
        {{"-j0", "cover.png", "song.mp3"}, "not '0'"},
        {{"-fqj", "cover.png", "song.mp3"}, "not 'cover.png'"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun result = run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("mp3cover --help"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(read("song.mp3"), audio_);
}

TEST_F(CliTest, ShortOptionsCombineAndTakeAttachedValues) {
    const ByteVector gif = concat({bytes("GIF89a"), patternBytes(50)});
    write("cover.gif", gif);
    const std::vector<std::string> forms[] = {
        {"-qfj2"}, {"-qf", "-j2"}, {"-fq", "-j", "2"}, {"-j2", "-fq"}, {"-qfj", "2"}, {"--force", "-qj1"},
    };
    for (const std::vector<std::string>& options : forms) {
        SCOPED_TRACE(options.front());
        write("a.mp3", audio_);
        write("b.mp3", fakeAudio(900));
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"cover.gif", "a.mp3", "b.mp3"});
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");  // quiet, and forced past the GIF
        EXPECT_EQ(read("a.mp3"), embedded({}, gif, audio_, "image/jpeg"));
    }
    // After "--" a cluster is a file name.
    write("-qf", audio_);
    write("cover.png", cover_);
    const ToolRun named = run({"cover.png", "--", "-qf"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(read("-qf"), embedded({}, cover_, audio_));
}

TEST_F(CliTest, HelpShowsEveryModeWithExamplesWhateverElseIsGiven) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                      std::vector<std::string>{"cover.png", "-h", "--bogus-later"}}) {
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 0);
        for (const char* part : {"COVER MP3...", "--show MP3...", "--extract [--force] MP3 OUT", "--jobs N", "--force",
                                 "--quiet", "exit status", "--folders", "--inherit", "--dry-run", "--if-missing",
                                 "--replace-larger", "--remove-cover", "--max-size N", "--keep-times",
                                 "--exclude PATTERN", "--sample",
                                 "examples:\n  mp3cover --folders --dry-run ~/Music\n", "  mp3cover cover.jpg album/*.mp3\n"}) {
            EXPECT_NE(result.out.find(part), std::string::npos) << part;
        }
    }
}

// The docs' copies of the option table; MP3COVER_WRITE_DOCS=1 writes them anew.
TEST_F(CliTest, TheDocsListTheOptionsOfTheToolsTable) {
    struct Section {
        const char* file;
        const char* begin;
        const char* end;
        std::string text;
    };
    const Section sections[] = {
        {"docs/mp3cover.md", "<!-- options: made from", "<!-- end of options", markdownOptions()},
        {"docs/mp3cover.1", ".\\\" synopsis: made from", ".\\\" end of synopsis", manSynopsis()},
        {"docs/mp3cover.1", ".\\\" options: made from", ".\\\" end of options", manOptions()},
    };
    const bool rewrite = std::getenv("MP3COVER_WRITE_DOCS") != nullptr;
    for (const Section& section : sections) {
        SCOPED_TRACE(std::string(section.file) + ": " + section.begin);
        const std::string file = (fs::path(ZAVER_SOURCE_DIR) / section.file).string();
        const ByteVector held = readFile(file);
        const std::string document(held.begin(), held.end());
        const std::string made = withSection(document, section.begin, section.end, section.text);
        ASSERT_FALSE(made.empty()) << "the section's marks are missing";
        if (rewrite) {
            writeFile(file, ByteVector(made.begin(), made.end()));
        } else {
            EXPECT_EQ(document, made) << "the option table changed: run the test with MP3COVER_WRITE_DOCS=1";
        }
    }
    // What --help and the usage lines say is made from the same rows.
    const ToolRun help = run({"--help"});
    const ToolRun usage = run({});
    for (const char* option : {"--keep-times", "--exclude PATTERN", "--jobs N"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(usage.err.find("--remove-cover [--dry-run] [--keep-times] [--exclude PATTERN]"), std::string::npos)
        << usage.err;
}

// --- the main job ------------------------------------------------------------

TEST_F(CliTest, WithoutArgumentsPrintsTheUsageAndMakesNoFile) {
    const ToolRun result = run({});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    for (const char* part : {"usage: mp3cover --folders", "COVER MP3...", "mp3cover --sample\n", "mp3cover --help"}) {
        EXPECT_NE(result.err.find(part), std::string::npos) << part << result.err;
    }
    EXPECT_TRUE(fs::is_empty(path()));
}

TEST_F(CliTest, TheSampleOptionMakesSampleFilesAndEmbedsTheCover) {
    const ToolRun result = run({"--sample"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("embedded  mp3cover-sample/sample.mp3\n"), std::string::npos) << result.out;
    // The command it suggests names the tool as it was started, which need not be on the PATH.
    const std::string suggestion = "look at its tag: ";
    const std::size_t at = result.out.rfind(suggestion);
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string command = result.out.substr(at + suggestion.size());
    const std::string arguments = " --show mp3cover-sample/sample.mp3\n";
    ASSERT_GT(command.size(), arguments.size());
    EXPECT_EQ(command.substr(command.size() - arguments.size()), arguments);
    EXPECT_TRUE(fs::equivalent(fs::path(command.substr(0, command.size() - arguments.size())), MP3COVER_PATH)) << command;

    const ByteVector cover = read("mp3cover-sample/cover.png");
    ASSERT_GT(cover.size(), kPngSignature.size());
    EXPECT_TRUE(std::equal(kPngSignature.begin(), kPngSignature.end(), cover.begin()));
    const ByteVector mp3 = read("mp3cover-sample/sample.mp3");
    const ByteVector tag = writtenTag(frame23("APIC", coverPayload("image/png", cover)));
    ASSERT_EQ(mp3.size(), tag.size() + 38 * 417);  // the sample's audio frames, unchanged behind the tag
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), mp3.begin()));
    EXPECT_EQ(mp3[tag.size()], 0xFF);
    EXPECT_EQ(mp3[tag.size() + 1], 0xFB);

    // A second run starts from fresh samples again.
    EXPECT_EQ(run({"--sample"}).status, 0);
    EXPECT_EQ(read("mp3cover-sample/sample.mp3"), mp3);
}

TEST_F(CliTest, BatchReportsEveryFileInOrderAndABadFileStopsNoOther) {
    const ByteVector title = frame23("TIT2", concat({{0x00}, bytes("Song")}));
    const ByteVector oldCover = frame23("APIC", coverPayload("image/jpeg", patternBytes(90, 3)));
    const ByteVector notes = bytes("not audio at all\n");
    write("cover.png", cover_);
    write("01.mp3", audio_);
    write("03.mp3", concat({tag(3, title, 64), audio_}));
    fs::create_directory(path() / "folder");
    write("notes.txt", notes);
    write("04.mp3", concat({tag(3, concat({oldCover, title}), 10), audio_}));

    const ToolRun result = run({"--jobs", "3", "cover.png", "01.mp3", "02.mp3", "03.mp3", "folder", "notes.txt", "04.mp3"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "embedded  01.mp3\n"
              "FAILED    02.mp3: no such file\n"
              "embedded  03.mp3\n"
              "FAILED    folder: is a directory, not a file; --folders gives each folder below a PATH its own cover\n"
              "FAILED    notes.txt: does not look like MPEG audio (neither an ID3 tag nor an MPEG frame sync at its "
              "start); --force tags it anyway\n"
              "embedded  04.mp3\n"
              "cover.png: embedded into 3 of 6 files, 3 failed\n");
    EXPECT_EQ(result.err, "");

    EXPECT_EQ(read("01.mp3"), embedded({}, cover_, audio_));
    EXPECT_EQ(read("03.mp3"), embedded(title, cover_, audio_));
    // The old picture frame keeps its place and gets the new picture.
    EXPECT_EQ(read("04.mp3"),
              concat({writtenTag(concat({frame23("APIC", coverPayload("image/png", cover_)), title})), audio_}));
    EXPECT_EQ(read("notes.txt"), notes);
    EXPECT_FALSE(fs::exists(path() / "02.mp3"));
}

TEST_F(CliTest, EveryFileSucceedingExitsWithZero) {
    write("cover.png", cover_);
    write("a.mp3", audio_);
    write("b.mp3", concat({tag(4, {}, 30), audio_}));
    const ToolRun result = run({"cover.png", "a.mp3", "b.mp3"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "embedded  a.mp3\nembedded  b.mp3\ncover.png: embedded into 2 of 2 files\n");
}

TEST_F(CliTest, ParallelJobsLeaveTheSameFilesAndOutputAsASerialRun) {
    // Files of different lengths and tags, one bad among them, so that jobs finish out of order.
    const std::vector<std::string> folders = {"serial", "parallel", "default"};
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
        fs::create_directory(path() / folder);
        write(folder + "/cover.png", cover_);
        names.clear();
        for (int i = 0; i < 16; ++i) {
            const std::string name = "track" + std::to_string(i) + ".mp3";
            names.push_back(name);
            const ByteVector audio = fakeAudio(static_cast<std::size_t>(500 + (i * 7919) % 60000));
            const ByteVector frames = frame23("TRCK", concat({{0x00}, bytes(std::to_string(i))}));
            if (i == 9) continue;  // missing
            write(folder + "/" + name, i % 3 == 0 ? concat({tag(3, frames, static_cast<std::size_t>(i)), audio}) : audio);
        }
    }
    std::vector<std::string> arguments = {"cover.png"};
    arguments.insert(arguments.end(), names.begin(), names.end());

    auto runIn = [&](const std::string& folder, const std::vector<std::string>& options) {
        std::vector<std::string> all = options;
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runTool(all, path() / folder);
    };
    const ToolRun serial = runIn("serial", {"--jobs", "1"});
    const ToolRun parallel = runIn("parallel", {"--jobs=6"});
    const ToolRun byDefault = runIn("default", {});
    EXPECT_EQ(serial.status, 1);
    EXPECT_EQ(parallel.status, 1);
    EXPECT_EQ(byDefault.status, 1);
    EXPECT_NE(serial.out.find("FAILED    track9.mp3: no such file\nembedded  track10.mp3\n"), std::string::npos);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(byDefault.out, serial.out);
    for (const std::string& name : names) {
        if (name == "track9.mp3") continue;
        SCOPED_TRACE(name);
        const ByteVector expected = read("serial/" + name);
        EXPECT_EQ(expected[0], 'I');
        EXPECT_EQ(read("parallel/" + name), expected);
        EXPECT_EQ(read("default/" + name), expected);
    }
}

#ifndef _WIN32
TEST_F(CliTest, AClosedOutputPipeStopsNoFile) {
    std::vector<std::string> arguments = {"--jobs", "2", "cover.png"};
    write("cover.png", cover_);
    for (int i = 0; i < 40; ++i) arguments.push_back(write("song" + std::to_string(i) + ".mp3", audio_));
    runToolIntoClosedPipe(arguments, path());
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        EXPECT_EQ(readFile(arguments[i]), embedded({}, cover_, audio_)) << arguments[i];
    }
}
#endif

#ifndef _WIN32
// Ctrl-C, a termination request, a closed terminal (SIGHUP) and Ctrl-\\
// (SIGQUIT) all end a run the same way.
class CliTestInterrupted : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliTestInterrupted, ReportsTheFilesNotStartedAsSuch) {
    const int signal = GetParam();
    // Long names, so that standard output fills its pipe well before the last file.
    constexpr std::size_t kFiles = 900;
    write("cover.png", cover_);
    std::vector<std::string> arguments = {"--jobs", "1", "cover.png"};
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string name = "track-" + std::to_string(1000 + i) + "-" + std::string(100, 'x') + ".mp3";
        write(name, audio_);
        arguments.push_back(name);
    }
    const ToolRun result = runToolInterruptedWhenOutputStalls(arguments, path(), signal);
    EXPECT_EQ(result.status, 1);

    // The files done first, each with its line; of the others only the count.
    std::size_t embeddedCount = 0, notStartedCount = 0;
    std::size_t at = 0;
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        SCOPED_TRACE(name);
        const std::string done = "embedded  " + name + "\n";
        if (notStartedCount == 0 && result.out.compare(at, done.size(), done) == 0) {
            EXPECT_EQ(read(name), embedded({}, cover_, audio_));
            ++embeddedCount;
            at += done.size();
        } else {
            EXPECT_EQ(read(name), audio_);
            ++notStartedCount;
        }
    }
    ASSERT_GT(embeddedCount, 0u);
    ASSERT_GT(notStartedCount, 0u);
    EXPECT_EQ(result.out.substr(at), "cover.png: embedded into " + std::to_string(embeddedCount) + " of " +
                                         std::to_string(kFiles) + " files, " + std::to_string(notStartedCount) +
                                         " not done; run again to finish\n");
    EXPECT_NE(result.err.find("mp3cover: interrupted; the files in progress were finished"), std::string::npos);

    // The progress line counted only the files that were worked on.
    const std::string total = " of " + std::to_string(kFiles) + " files done";
    std::size_t highest = 0;
    for (std::size_t found = result.err.find(total); found != std::string::npos; found = result.err.find(total, found + 1)) {
        const std::size_t start = result.err.rfind(' ', found - 1) + 1;
        highest = std::max<std::size_t>(highest, std::stoul(result.err.substr(start, found - start)));
        EXPECT_NE(result.err.compare(found + total.size(), 8, ", failed"), 0) << "nothing failed";
    }
    EXPECT_EQ(highest, embeddedCount);
}

// Ctrl-C while every song's tag is read, before the first rewrite: no song
// changes, and the summary says how many are left.
TEST_F(CliTest, CtrlCInTheOpeningPassEndsWithASummary) {
    // Enough songs that their progress fills the terminal's buffer.
    constexpr std::size_t kFiles = 3000;
    write("cover.png", cover_);
    const ByteVector song = fakeAudio(400);
    std::vector<std::string> arguments = {"--jobs", "1", "cover.png"};
    for (std::size_t i = 0; i < kFiles; ++i) arguments.push_back(write("s" + std::to_string(i) + ".mp3", song));
    const ToolRun result = runToolInterruptedWhenProgressStalls(arguments, path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "cover.png: embedded into 0 of " + std::to_string(kFiles) + " files, " +
                              std::to_string(kFiles) + " not done; run again to finish\n");
    EXPECT_NE(result.err.find(" of " + std::to_string(kFiles) + " files read"), std::string::npos);
    EXPECT_NE(result.err.find("mp3cover: interrupted; the files in progress were finished"), std::string::npos);
    for (std::size_t i = 3; i < arguments.size(); i += 97) EXPECT_EQ(readFile(arguments[i]), song) << arguments[i];
}

INSTANTIATE_TEST_SUITE_P(Signals, CliTestInterrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });
#endif

TEST_F(CliTest, ForceTagsAFileThatDoesNotLookLikeMpegAudio) {
    // Audio behind leading junk, as some rippers leave it.
    const ByteVector junk = concat({bytes("XING"), ByteVector(60, 0), audio_});
    write("cover.png", cover_);
    write("junk.mp3", junk);

    const ToolRun refused = run({"cover.png", "junk.mp3"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("FAILED    junk.mp3: does not look like MPEG audio"), std::string::npos);
    EXPECT_EQ(read("junk.mp3"), junk);

    const ToolRun forced = run({"--force", "cover.png", "junk.mp3"});
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(read("junk.mp3"), embedded({}, cover_, junk));
}

struct AudioCase {
    std::string kind;
    ByteVector start;
};

// A FLAC or an M4A named .mp3 must never get a tag in front of its stream.
TEST_F(CliTest, OtherAudioIsRefusedByItsContentEvenWithForce) {
    write("cover.png", cover_);
    const AudioCase cases[] = {
        {"FLAC", concat({bytes("fLaC"), {0x00, 0x00, 0x00, 0x22}})},
        {"FLAC", concat({tag(3, frame23("TIT2", concat({{0x00}, bytes("Song")})), 20), bytes("fLaC"), {0, 0, 0, 0x22}})},
        {"Ogg", concat({bytes("OggS"), {0x00, 0x02}})},
        {"WAV", concat({bytes("RIFF"), {0x24, 0, 0, 0}, bytes("WAVEfmt ")})},
        {"RIFF", concat({bytes("RIFF"), {0x24, 0, 0, 0}, bytes("AVI LIST")})},
        {"MP4/M4A", concat({{0x00, 0x00, 0x00, 0x20}, bytes("ftypM4A "), {0, 0, 0, 0}})},
        {"AIFF", concat({bytes("FORM"), {0, 0, 0x10, 0}, bytes("AIFFCOMM")})},
        {"AAC (ADTS)", {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.kind);
        const ByteVector file = concat({c.start, patternBytes(400)});
        write("song.mp3", file);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"cover.png", "song.mp3"}, std::vector<std::string>{"-f", "cover.png", "song.mp3"},
              std::vector<std::string>{"--dry-run", "-f", "cover.png", "song.mp3"}}) {
            const ToolRun result = run(arguments);
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.out.find("song.mp3: is " + c.kind + " audio, not MPEG audio; other kinds of audio are never "
                                      "tagged, not even with --force (--exclude leaves such files out)\n"),
                      std::string::npos)
                << result.out;
            EXPECT_EQ(read("song.mp3"), file);
        }
    }
}

TEST_F(CliTest, MpegFrameSyncOrTagAtTheStartIsEnoughToEmbed) {
    write("cover.png", cover_);
    const ByteVector starts[] = {{0xFF, 0xE3, 0x18}, {0xFF, 0xFB, 0x90}, bytes("ID3")};
    for (const ByteVector& start : starts) {
        const ByteVector content = concat({start, patternBytes(200)});
        write("x.mp3", content);
        EXPECT_EQ(run({"cover.png", "x.mp3"}).status, 0);
    }
    write("x.mp3", {0xFF, 0xC0, 0x00});  // the sync needs the top three bits of the second byte
    EXPECT_EQ(run({"cover.png", "x.mp3"}).status, 1);
    write("x.mp3", {});
    EXPECT_EQ(run({"cover.png", "x.mp3"}).status, 1);
    EXPECT_EQ(read("x.mp3"), ByteVector{});
}

struct NeverTaggedCase {
    std::string name;
    ByteVector content;
    int status;
    std::string out;  // of `mp3cover [-f] cover.png good.mp3 NAME`
};

// --force would harm them: never suggested, never done.
TEST_F(CliTest, AnEmptyFileOrAnAppleDoubleCompanionIsNeverTaggedNorOfferedToForce) {
    // What macOS leaves beside a song it copies: magic, version, no audio.
    const ByteVector appleDouble = concat({{0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00}, patternBytes(74)});
    const NeverTaggedCase cases[] = {
        {"empty.mp3", {}, 1,
         "embedded  good.mp3\nFAILED    empty.mp3: is empty: there is no audio to give a cover, not even with --force\n"
         "cover.png: embedded into 1 of 2 files, 1 failed\n"},
        {"._good.mp3", appleDouble, 0,
         "embedded  good.mp3\nleft out: 1 AppleDouble file (._*, what macOS writes beside the files it copies; no "
         "audio)\ncover.png: embedded into 1 of 1 file\n"},
    };
    write("cover.png", cover_);
    for (const NeverTaggedCase& c : cases) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(c.name + (force ? " with --force" : ""));
            write("good.mp3", audio_);
            write(c.name, c.content);
            std::vector<std::string> arguments = {"cover.png", "good.mp3", c.name};
            if (force) arguments.insert(arguments.begin(), "-f");
            const ToolRun result = run(arguments);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(read(c.name), c.content);
            EXPECT_EQ(read("good.mp3"), embedded({}, cover_, audio_));
        }
    }
}

struct CoverCase {
    std::string name;
    bool isFolder;
    ByteVector content;
    std::string message;
};

TEST_F(CliTest, ACoverThatCannotBeUsedChangesNoFile) {
    write("song.mp3", audio_);
    fs::create_directory(path() / "art");
    write("empty.png", {});
    const CoverCase cases[] = {
        {"missing.png", false, {}, "missing.png: no such file; no file was changed"},
        {"art", true, {}, "art: is a directory, not a file; no file was changed"},
        {"empty.png", false, {}, "empty.png: is empty; no file was changed"},
    };
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run({c.name, "song.mp3"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(read("song.mp3"), audio_);
    }
}

struct LabelCase {
    std::string name;
    ByteVector content;
    std::string mimeType;  // what the song's front cover is labelled
};

// The library labels a picture by its name alone; the tool hands it a name
// that gives the label of its content.
TEST_F(CliTest, ACoverIsLabelledByItsContentWhateverItsName) {
    const ByteVector jpeg = concat({{0xFF, 0xD8, 0xFF, 0xE0}, patternBytes(100)});
    fs::create_directory(path() / "art.v2");
    const LabelCase cases[] = {
        {"COVER.PNG", cover_, "image/png"},
        {"cover.PNG.jpg", cover_, "image/png"},
        {"photo.png", jpeg, "image/jpeg"},
        {"art.v2/cover", cover_, "image/png"},
        {"cover.png", cover_, "image/png"},
        {"photo.JPG", jpeg, "image/jpeg"},
    };
    // A temporary folder of its own, to see that nothing stays behind in it.
    fs::create_directory(path() / "tmp");
    const std::string scratch = utf8Path(path() / "tmp");
    const Environment environment = {{"TMPDIR", scratch}, {"TMP", scratch}, {"TEMP", scratch}};
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.content);
        write("song.mp3", audio_);
        const ToolRun result = runTool({c.name, "song.mp3"}, path(), environment);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read("song.mp3"), embedded({}, c.content, audio_, c.mimeType));
        // And the song holds it now, so that a second run is done.
        EXPECT_EQ(runTool({c.name, "song.mp3"}, path(), environment).out,
                  "done      song.mp3: already has this cover\n" + c.name +
                      ": embedded into 0 of 1 file, 1 already done\n");
        EXPECT_TRUE(fs::is_empty(path() / "tmp"));
    }
}

TEST_F(CliTest, AFileNamedTwiceOrTheCoverItselfIsNotTaggedTwice) {
    write("cover.png", cover_);
    write("a.mp3", audio_);
    write("b.mp3", audio_);  // as long as a.mp3, and another file
    fs::create_directory(path() / "sub");
    fs::create_hard_link(path() / "a.mp3", path() / "link.mp3");
    const ToolRun result =
        run({"--force", "--jobs", "4", "cover.png", "a.mp3", "b.mp3", "sub/../a.mp3", "./cover.png", "link.mp3"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "embedded  a.mp3\n"
              "embedded  b.mp3\n"
              "skipped   sub/../a.mp3: the same file as a.mp3\n"
              "FAILED    ./cover.png: is the cover picture itself\n"
              "skipped   link.mp3: the same file as a.mp3\n"
              "cover.png: embedded into 2 of 5 files, 1 failed, 2 skipped\n");
    EXPECT_EQ(read("a.mp3"), embedded({}, cover_, audio_));
    EXPECT_EQ(read("b.mp3"), embedded({}, cover_, audio_));
    EXPECT_EQ(read("cover.png"), cover_);
}

TEST_F(CliTest, NonAsciiNamesWorkInEveryMode) {
    const std::string song = "Caf\xC3\xA9 \xE2\x99\xAB.mp3";                  // "Café ♫.mp3"
    const std::string cover = "\xD0\xBE\xD0\xB1\xD0\xBB.png";                 // "обл.png"
    const std::string out = "\xE5\x9B\xBE.png";                               // "図.png"
    write(song, audio_);
    write(cover, cover_);

    const ToolRun embedding = run({cover, song});
    EXPECT_EQ(embedding.status, 0) << embedding.out << embedding.err;
    EXPECT_NE(embedding.out.find("embedded  " + song + "\n"), std::string::npos) << embedding.out;
    EXPECT_EQ(read(song), embedded({}, cover_, audio_));

    const ToolRun showing = run({"--show", song});
    EXPECT_EQ(showing.status, 0);
    EXPECT_EQ(showing.out.rfind(song + ":\n", 0), 0u) << showing.out;

    EXPECT_EQ(run({"--extract", song, out}).status, 0);
    EXPECT_EQ(read(out), cover_);
}

#ifdef _WIN32
// --- Windows: what no shell does there -------------------------------------------

TEST_F(CliTest, WildcardsAreExpandedInTheOrderExplorerShows) {
    write("cover.png", cover_);
    fs::create_directory(path() / "album");
    for (const char* name : {"10.mp3", "2.mp3", "1.mp3", "B.mp3", "a.mp3", "notes.txt"}) {
        write(std::string("album/") + name, audio_);
    }
    fs::create_directory(path() / "album" / "folder.mp3");  // folders are left out

    const ToolRun result = run({"cover.png", "album\\*.mp3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "embedded  album\\1.mp3\n"
              "embedded  album\\2.mp3\n"
              "embedded  album\\10.mp3\n"
              "embedded  album\\a.mp3\n"
              "embedded  album\\B.mp3\n"
              "cover.png: embedded into 5 of 5 files\n");
    EXPECT_EQ(read("album/10.mp3"), embedded({}, cover_, audio_));
    EXPECT_EQ(read("album/notes.txt"), audio_);

    // `?` is one character, the case does not count, the folder stays as typed.
    const ToolRun shown = run({"--show", "album/?.MP3"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::size_t at = 0;
    for (const char* name : {"album/1.mp3:\n", "album/2.mp3:\n", "album/a.mp3:\n", "album/B.mp3:\n"}) {
        const std::size_t found = shown.out.find(name, at);
        ASSERT_NE(found, std::string::npos) << name << shown.out;
        at = found;
    }
    EXPECT_EQ(shown.out.find("album/10.mp3"), std::string::npos);
    // cmd's every file.
    EXPECT_NE(run({"--show", "album\\*.*"}).out.find("album\\notes.txt: no ID3v2 tag\n"), std::string::npos);
}

TEST_F(CliTest, WildcardsWorkInAFolderOutsideAscii) {
    const std::string folder = "Caf\xC3\xA9 \xE2\x99\xAB";  // "Café ♫"
    fs::create_directory(path() / std::u8string(folder.begin(), folder.end()));
    write(folder + "/\xE5\x9B\xBE 1.mp3", audio_);  // "図 1.mp3"
    write(folder + "/2.mp3", audio_);
    write("cover.png", cover_);
    const ToolRun result = run({"cover.png", folder + "\\*.mp3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "embedded  " + folder + "\\2.mp3\nembedded  " + folder + "\\\xE5\x9B\xBE 1.mp3\n" +
                              "cover.png: embedded into 2 of 2 files\n");
    EXPECT_EQ(read(folder + "/2.mp3"), embedded({}, cover_, audio_));
}

TEST_F(CliTest, APatternThatMatchesNothingChangesNoFile) {
    write("cover.png", cover_);
    write("song.mp3", audio_);
    const UsageCase cases[] = {
        {{"cover.png", "song.mp3", "*.wav"}, "mp3cover: *.wav: no file matches this pattern; nothing was done\n"},
        {{"cover.png", "missing\\*.mp3"}, "mp3cover: missing\\*.mp3: no file matches this pattern; nothing was done\n"},
        {{"cover.png", "*\\*.mp3"}, "mp3cover: *\\*.mp3: * and ? work in a file's name, not in a folder's\n"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.message.find("folder") == std::string::npos ? 1 : 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(read("song.mp3"), audio_);
    }
    // After "--" too, and an option is never a pattern.
    EXPECT_EQ(run({"cover.png", "--", "s?ng.mp3"}).status, 0);
    EXPECT_EQ(read("song.mp3"), embedded({}, cover_, audio_));
}

TEST_F(CliTest, WithoutItsDllTheToolSaysSo) {
    fs::create_directory(path() / "alone");
    fs::copy_file(fs::path(toolPath()), path() / "alone" / "mp3cover.exe");
    write("cover.png", cover_);
    write("song.mp3", audio_);
    const std::string alone = utf8Path(path() / "alone" / "mp3cover.exe");
    const ToolRun result = runToolAt(alone, {"cover.png", "song.mp3"}, path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "mp3cover: ZaVerEr3EzoRavad.dll is missing: mp3cover.exe needs it in its own folder (" +
                              utf8Path(path() / "alone") + "); no file was changed\n");
    EXPECT_EQ(read("song.mp3"), audio_);
    // What needs no DLL still works.
    EXPECT_EQ(runToolAt(alone, {"--show", "song.mp3"}, path()).out,
              "song.mp3: no ID3v2 tag\n"
              "  an embed would put a new ID3v2.3.0 tag in front, the cover its only frame\n");

    // With the DLL beside it, it embeds.
    fs::copy_file(fs::path(toolPath()).parent_path() / "ZaVerEr3EzoRavad.dll", path() / "alone" / "ZaVerEr3EzoRavad.dll");
    EXPECT_EQ(runToolAt(alone, {"cover.png", "song.mp3"}, path()).status, 0);
    EXPECT_EQ(read("song.mp3"), embedded({}, cover_, audio_));

    // --remove-cover is the engine's own, linked into the tool: no DLL needed.
    fs::remove(path() / "alone" / "ZaVerEr3EzoRavad.dll");
    EXPECT_EQ(runToolAt(alone, {"--remove-cover", "song.mp3"}, path()).status, 0);
    EXPECT_EQ(read("song.mp3"), concat({writtenTag({}), audio_}));
}

// A read-only song is the song's fault, also for root under Wine, where
// the tool could open it itself and the library could not.
TEST_F(CliTest, AReadOnlySongIsNamedAsSuch) {
    write("cover.png", cover_);
    write("song.mp3", audio_);
    fs::permissions(path() / "song.mp3", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const ToolRun result = run({"cover.png", "song.mp3"});
    fs::permissions(path() / "song.mp3", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.rfind("FAILED    song.mp3: the cover could not be embedded: it is read-only: ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(" (error 5); the file is unchanged\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");  // the library's own words would name no song
    EXPECT_EQ(read("song.mp3"), audio_);
}

// A player holds the song: the library's sharing violation is the cause
// given, with the hint, in the run and in the dry run alike.
TEST_F(CliTest, AHeldSongSaysAnotherProgramHoldsIt) {
    write("cover.png", cover_);
    write("song.mp3", audio_);
    const FileHolder player(path() / "song.mp3", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(player.holding());
    // Windows' words for a sharing violation are not Wine's; the code and the hint are the tool's.
    const std::string held = "another program holds it: ";
    const std::string hint = " (error 32); trying again later may work";
    const ToolRun result = run({"cover.png", "song.mp3"});
    EXPECT_EQ(result.status, 1);
    const std::string failed = "FAILED    song.mp3: the cover could not be embedded: " + held;
    ASSERT_EQ(result.out.rfind(failed, 0), 0u) << result.out;
    EXPECT_NE(result.out.find(hint + "; the file is unchanged\ncover.png: embedded into 0 of 1 file, 1 failed\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "");  // the library's own words would name no song
    write("covered.mp3", embedded({}, cover_, audio_));
    {
        const FileHolder other(path() / "covered.mp3", GENERIC_READ, FILE_SHARE_READ);
        const ToolRun removal = run({"--remove-cover", "covered.mp3"});
        EXPECT_EQ(removal.out.rfind("FAILED    covered.mp3: the front cover could not be removed: " + held, 0), 0u)
            << removal.out;
        EXPECT_EQ(removal.err, "");
    }
    const ToolRun dry = run({"--dry-run", "cover.png", "song.mp3"});
    EXPECT_EQ(dry.out.rfind("would fail   song.mp3: cannot be opened for writing: " + held, 0), 0u) << dry.out;
    EXPECT_NE(dry.out.find(hint + "\n"), std::string::npos) << dry.out;
    EXPECT_EQ(read("song.mp3"), audio_);
}
#endif

// --- --show ------------------------------------------------------------------

// Four frames in the three text encodings, a back cover before the front cover, padding.
ByteVector knownTag() {
    const ByteVector title = frame23("TIT2", concat({{0x00}, bytes("Song")}));
    const ByteVector artist = frame23("TPE1", {0x01, 0xFF, 0xFE, 0xC9, 0x00, 'm', 0x00, 'i', 0x00, 'l', 0x00, 'e', 0x00});
    const ByteVector album = frame23("TALB", concat({{0x03}, bytes("\xC3\x85lbum")}), 0x8000);
    const ByteVector back = frame23("APIC", apicPayload(0x01, "image/jpeg", 4,
                                                        {0xFF, 0xFE, 'B', 0, 'a', 0, 'c', 0, 'k', 0, 0, 0},
                                                        patternBytes(40, 9)));
    const ByteVector front = frame23("APIC", apicPayload(0x00, "image/png", 3, bytes(std::string("Caf\xE9\0", 5)),
                                                         pngPicture(300, 5)));
    return tag(3, concat({title, artist, album, back, front}), 100);
}

TEST_F(CliTest, ShowPrintsTheTagFrameByFrame) {
    write("known.mp3", concat({knownTag(), audio_}));
    write("plain.mp3", audio_);
    const ToolRun result = run({"--show", "known.mp3", "plain.mp3"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "known.mp3:\n"
              "  tag:      ID3v2.3.0, flags 0x00, size 557 (567 bytes with its header)\n"
              "  padding:  100 bytes\n"
              "  frames:   5\n"
              "  TIT2  5 bytes  flags 0x0000  \"Song\"\n"
              "  TPE1  13 bytes  flags 0x0000  \"\xC3\x89mile\"\n"
              "  TALB  7 bytes  flags 0x8000  \"\xC3\x85lbum\"\n"
              "  APIC  65 bytes  flags 0x0000\n"
              "        MIME type:     image/jpeg\n"
              "        picture type:  4 (back cover)\n"
              "        description:   \"Back\"\n"
              "        picture:       40 bytes\n"
              "        format:        neither PNG nor JPEG\n"
              "  APIC  317 bytes  flags 0x0000\n"
              "        MIME type:     image/png\n"
              "        picture type:  3 (front cover)\n"
              "        description:   \"Caf\xC3\xA9\"\n"
              "        picture:       300 bytes\n"
              "        format:        PNG, no pixel size in its header\n"
              "  an embed would write ID3v2.3.0 with 5 frames and 2048 bytes of padding:\n"
              "    TALB in its version 2.3 form: 7 -> 13 bytes\n"
              "    the cover: frame 4, first among the pictures, in place of its picture (front cover, 300 bytes)\n"
              "\n"
              "plain.mp3: no ID3v2 tag\n"
              "  an embed would put a new ID3v2.3.0 tag in front, the cover its only frame\n");
}

TEST_F(CliTest, ShowReadsVersion24FrameFlagsAndNamesWhatIsNoPadding) {
    const ByteVector picture = {0xFF, 0x00, 0xFF, 0xE2, 0x10, 0xFF};
    const ByteVector payload = apicPayload(0x03, "image/jpeg", 3, bytes(std::string("\xC3\xA9t\xC3\xA9\0", 6)), picture);
    // Data-length indicator (0x0001) and unsynchronisation (0x0002).
    const ByteVector apic = frame24("APIC", concat({synchsafe32(static_cast<std::uint32_t>(payload.size())),
                                                    unsynchronise(payload)}), 0x0003);
    // A frame header whose size runs past the tag: the reader stops before it.
    const ByteVector garbage = concat({bytes("JUNK"), synchsafe32(1000), {0x00, 0x00, 0xAA, 0xBB}});
    write("v24.mp3", concat({tag(4, concat({apic, garbage}), 0), audio_}));

    const ToolRun result = run({"--show", "v24.mp3"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("ID3v2.4.0"), std::string::npos) << result.out;
    // Shown as the file holds it, its content read through its flags; the
    // form it is written in apart.
    EXPECT_NE(result.out.find("APIC  32 bytes  flags 0x0003\n"), std::string::npos) << result.out;
    // Its UTF-8 description in UTF-16, as 2.3 has it.
    EXPECT_NE(result.out.find("    APIC in its version 2.3 form: flags 0x0003 -> 0x0000, 32 -> 29 bytes\n"),
              std::string::npos) << result.out;
    EXPECT_NE(result.out.find("description:   \"\xC3\xA9t\xC3\xA9\"\n        picture:       6 bytes\n"),
              std::string::npos) << result.out;
    EXPECT_NE(result.out.find("padding:  none; 12 bytes after the frames"), std::string::npos) << result.out;

    EXPECT_EQ(run({"--extract", "v24.mp3", "out.jpg"}).status, 0);
    EXPECT_EQ(read("out.jpg"), picture);
}

struct DescriptionCase {
    std::uint8_t encoding;
    ByteVector description;  // with its terminator
    std::string shown;       // UTF-8, as --show prints it
};

TEST_F(CliTest, ShowDecodesDescriptionsInEveryTextEncoding) {
    const DescriptionCase cases[] = {
        {0x00, {'C', 'a', 'f', 0xE9, 0x00}, "Caf\xC3\xA9"},
        // U+00DC, then U+1F600 as a surrogate pair.
        {0x01, {0xFF, 0xFE, 0xDC, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}, "\xC3\x9C\xF0\x9F\x98\x80"},
        {0x01, {0xFE, 0xFF, 0x00, 0xDC, 0x00, 'x', 0x00, 0x00}, "\xC3\x9Cx"},
        {0x01, {0xDC, 0x00, 'x', 0x00, 0x00, 0x00}, "\xC3\x9Cx"},  // no byte-order mark: little-endian
        {0x02, {0x00, 0xDC, 0x00, 'x', 0x00, 0x00}, "\xC3\x9Cx"},
        {0x03, {0xE2, 0x99, 0xAB, 0x00}, "\xE2\x99\xAB"},
        {0x00, {'a', '"', '\n', 'b', 0x00}, "a\\x22\\x0Ab"},
        {0x01, {0xFF, 0xFE, 0x00, 0x00}, ""},
    };
    ByteVector frames;
    for (const DescriptionCase& c : cases) {
        frames = concat({frames, frame23("APIC", apicPayload(c.encoding, "image/png", 3, c.description, {1, 2, 3}))});
    }
    write("texts.mp3", concat({tag(3, frames), audio_}));
    const ToolRun result = run({"--show", "texts.mp3"});
    ASSERT_EQ(result.status, 0);
    std::size_t at = 0;
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string line = "description:   \"" + c.shown + "\"\n        picture:       3 bytes\n";
        const std::size_t found = result.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << result.out;
        at = found + line.size();
    }
}

struct ShowCase {
    std::string name;
    ByteVector content;
    int status;
    std::string out;
    std::string err;
};

TEST_F(CliTest, ShowSaysWhyAFileHasNoTagTheLibraryTakesOver) {
    fs::create_directory(path() / "folder");
    const ShowCase cases[] = {
        {"v22.mp3", concat({tagHeader(2, 0, 10), bytes("CRM"), {0, 0, 1}, bytes("x"), ByteVector(3, 0), fakeAudio(50)}),
         0,
         "v22.mp3:\n"
         "  tag:      ID3v2.2.0, flags 0x00, size 10 (20 bytes with its header)\n"
         "  padding:  3 bytes\n"
         "  frames:   1\n"
         "  CRM  1 bytes\n"
         "  an embed leaves it alone unless --force: its ID3v2.2 tag cannot be carried into version 2.3 (CRM has no "
         "version 2.3 form); it would stay behind the new tag, so most players would no longer show its title and "
         "artist\n"
         "  with --force, an embed would put a new ID3v2.3.0 tag in front, the cover its only frame; this tag stays "
         "behind it (CRM has no version 2.3 form)\n",
         ""},
        // The new tag gets the ID3v1 tag's fields.
        {"v22v1.mp3",
         concat({tagHeader(2, 0, 10), bytes("CRM"), {0, 0, 1}, bytes("x"), ByteVector(3, 0), fakeAudio(50),
                 bytes("TAG"), ByteVector(125, 0)}),
         0,
         "v22v1.mp3:\n"
         "  tag:      ID3v2.2.0, flags 0x00, size 10 (20 bytes with its header)\n"
         "  padding:  3 bytes\n"
         "  frames:   1\n"
         "  CRM  1 bytes\n"
         "  an embed leaves it alone unless --force: its ID3v2.2 tag cannot be carried into version 2.3 (CRM has no "
         "version 2.3 form); it would stay behind the new tag, so most players would show only what its ID3v1 tag "
         "holds\n"
         "  with --force, an embed would put a new ID3v2.3.0 tag in front, the ID3v1 tag's fields and the cover its "
         "frames; this tag stays behind it (CRM has no version 2.3 form)\n",
         ""},
        {"v25.mp3", concat({tagHeader(5, 0, 10), ByteVector(10, 0), fakeAudio(50)}), 0,
         "v25.mp3: an ID3v2.5.0 tag, which the library does not take over: embedding puts a new tag in front of it\n"
         "  an embed leaves it alone unless --force: its ID3v2.5 tag is of a version that is not taken over; it "
         "would stay behind the new tag, so most players would no longer show its title and artist\n",
         ""},
        {"short.mp3", concat({tagHeader(3, 0, 1000), ByteVector(20, 0)}), 0,
         "short.mp3: an ID3v2.3.0 tag of 1010 bytes in a file of 30 bytes: the library does not take it over\n"
         "  an embed leaves it alone unless --force: its ID3v2 tag claims more bytes than the file holds, so it "
         "cannot be taken over; it would stay behind the new tag, so most players would no longer show its title "
         "and artist\n",
         ""},
        {"empty.mp3", {}, 0,
         "empty.mp3: no ID3v2 tag\n  an embed would refuse it: is empty: there is no audio to give a cover, not even "
         "with --force\n",
         ""},
        {"missing.mp3", {}, 1, "", "mp3cover: missing.mp3: no such file\n"},
        {"folder", {}, 1, "", "mp3cover: folder: is a directory, not a file\n"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name != "missing.mp3" && c.name != "folder") write(c.name, c.content);
        const ToolRun result = run({"--show", c.name});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// Each version as the file holds it, and apart from it what an embed
// would rename, reform, add and where the cover goes.
TEST_F(CliTest, ShowGivesTheFileAsItIsAndApartWhatAnEmbedWouldChange) {
    const ByteVector jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 'j', 'p'};
    const ByteVector v1 = concat({bytes("TAG"), bytes("Old"), ByteVector(27, 0), ByteVector(60, 0), bytes("1999"),
                                  ByteVector(30, 0), {17}});
    const ShowCase cases[] = {
        {"v22.mp3",
         concat({tag(2, concat({frame22("TT2", bytes("\x00Song")), frame22("PIC", concat({bytes("\x00JPG\x03\x00"), jpeg}))}),
                     20),
                 audio_}),
         0,
         "v22.mp3:\n"
         "  tag:      ID3v2.2.0, flags 0x00, size 49 (59 bytes with its header)\n"
         "  padding:  20 bytes\n"
         "  frames:   2\n"
         "  TT2  5 bytes  \"Song\"\n"
         "  PIC  12 bytes\n"
         "        image format:  JPG\n"
         "        picture type:  3 (front cover)\n"
         "        description:   \"\"\n"
         "        picture:       6 bytes\n"
         "        format:        JPEG, no pixel size in its header\n"
         "  an embed would write ID3v2.3.0 with 2 frames and 2048 bytes of padding:\n"
         "    TT2 becomes TIT2\n"
         "    PIC becomes APIC\n"
         "    the cover: frame 2, first among the pictures, in place of its picture (front cover, 6 bytes)\n",
         ""},
        {"v23.mp3", concat({tag(3, concat({frame23("TIT2", bytes("\x00Song"))}), 20, 0x80), audio_}), 0,
         "v23.mp3:\n"
         "  tag:      ID3v2.3.0, flags 0x80 (unsynchronised), size 35 (45 bytes with its header)\n"
         "  padding:  20 bytes\n"
         "  frames:   1\n"
         "  TIT2  5 bytes  flags 0x0000  \"Song\"\n"
         "  an embed would write ID3v2.3.0 with 2 frames and 2048 bytes of padding:\n"
         "    the cover: a new APIC frame, frame 2, behind the others\n",
         ""},
        {"v24.mp3",
         concat({tag(4, concat({frame24("TDRC", bytes("\x00" "2004-05-06T07:08")), frame24("TIT2", bytes("\x00Song"), 0x4000),
                                frame24("TDOR", bytes("\x00" "1999"))}),
                     20),
                 audio_}),
         0,
         "v24.mp3:\n"
         "  tag:      ID3v2.4.0, flags 0x00, size 77 (87 bytes with its header)\n"
         "  padding:  20 bytes\n"
         "  frames:   3\n"
         "  TDRC  17 bytes  flags 0x0000  \"2004-05-06T07:08\"\n"
         "  TIT2  5 bytes  flags 0x4000  \"Song\"\n"
         "  TDOR  5 bytes  flags 0x0000  \"1999\"\n"
         "  an embed would write ID3v2.3.0 with 8 frames and 2048 bytes of padding:\n"
         "    TIT2 in its version 2.3 form: flags 0x4000 -> 0x8000\n"
         "    added for version 2.3 readers: TYER \"2004\"\n"
         "    added for version 2.3 readers: TDAT \"0605\"\n"
         "    added for version 2.3 readers: TIME \"0708\"\n"
         "    added for version 2.3 readers: TORY \"1999\"\n"
         "    the cover: a new APIC frame, frame 8, behind the others\n",
         ""},
        // Comments and lyrics with their language, description and text; a 2.4
        // frame whose 2.3 form is the same is not listed as changed.
        {"comments.mp3",
         concat({tag(4, concat({frame24("COMM", concat({bytes("\x00" "eng"), {0x00}, bytes("Nice one")})),
                                frame24("USLT", concat({bytes("\x03" "eng" "Verse"), {0x00}, bytes("La la")}))})),
                 audio_}),
         0,
         "comments.mp3:\n"
         "  tag:      ID3v2.4.0, flags 0x00, size 48 (58 bytes with its header)\n"
         "  padding:  0 bytes\n"
         "  frames:   2\n"
         "  COMM  13 bytes  flags 0x0000  [eng] \"\": \"Nice one\"\n"
         "  USLT  15 bytes  flags 0x0000  [eng] \"Verse\": \"La la\"\n"
         "  an embed would write ID3v2.3.0 with 3 frames and 2048 bytes of padding:\n"
         "    USLT in its version 2.3 form: 15 -> 30 bytes\n"
         "    the cover: a new APIC frame, frame 3, behind the others\n",
         ""},
        // What an embed would really do with other audio and an empty file: refuse them.
        {"flac.mp3", concat({bytes("fLaC"), {0x00, 0x00, 0x00, 0x22}, ByteVector(34, 0)}), 0,
         "flac.mp3: no ID3v2 tag\n"
         "  an embed would refuse it: is FLAC audio, not MPEG audio; other kinds of audio are never tagged, not even "
         "with --force (--exclude leaves such files out)\n",
         ""},
        {"empty.mp3", {}, 0,
         "empty.mp3: no ID3v2 tag\n"
         "  an embed would refuse it: is empty: there is no audio to give a cover, not even with --force\n",
         ""},
        {"v1.mp3", concat({audio_, v1}), 0,
         "v1.mp3: no ID3v2 tag; an ID3v1 tag at its end:\n"
         "  title:   \"Old\"\n"
         "  artist:  \"\"\n"
         "  album:   \"\"\n"
         "  year:    \"1999\"\n"
         "  comment: \"\"\n"
         "  genre:   17 (Rock)\n"
         "  an embed would put a new ID3v2.3.0 tag in front, the ID3v1 tag's fields and the cover its frames; the ID3v1 tag "
         "stays at the end\n",
         ""},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.content);
        const ToolRun result = run({"--show", c.name});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// An ID3v1 tag: "TAG", then title, artist, album (30 bytes each), year (4),
// comment (30) and genre, each field padded as `pad` says.
ByteVector id3v1(const std::string& title, const std::string& artist, const std::string& album,
                 const std::string& year, const ByteVector& comment, std::uint8_t genre, std::uint8_t pad = 0x00) {
    auto fieldOf = [pad](ByteVector value, std::size_t length) {
        value.resize(length, pad);
        return value;
    };
    return concat({bytes("TAG"), fieldOf(bytes(title), 30), fieldOf(bytes(artist), 30), fieldOf(bytes(album), 30),
                   fieldOf(bytes(year), 4), fieldOf(comment, 30), {genre}});
}

TEST_F(CliTest, ShowPrintsTheFieldsOfAnId3v1TagAlone) {
    ByteVector withTrack = concat({bytes("Nice"), ByteVector(24, 0), {0x00, 0x07}});  // ID3v1.1: zero, track 7
    const ShowCase cases[] = {
        {"v11.mp3", concat({audio_, id3v1("Old title", "Caf\xE9 Band", "Album", "1999", withTrack, 17)}), 0,
         "v11.mp3: no ID3v2 tag; an ID3v1 tag at its end:\n"
         "  title:   \"Old title\"\n"
         "  artist:  \"Caf\xC3\xA9 Band\"\n"
         "  album:   \"Album\"\n"
         "  year:    \"1999\"\n"
         "  comment: \"Nice\"\n"
         "  track:   7\n"
         "  genre:   17 (Rock)\n"
         "  an embed would put a new ID3v2.3.0 tag in front, the ID3v1 tag's fields and the cover its frames; the ID3v1 tag "
         "stays at the end\n",
         ""},
        // Padded with spaces, a comment of the full 30 bytes, no genre.
        {"v10.mp3", concat({audio_, id3v1("T", "", "", "", bytes(std::string(30, 'c')), 255, ' ')}), 0,
         "v10.mp3: no ID3v2 tag; an ID3v1 tag at its end:\n"
         "  title:   \"T\"\n"
         "  artist:  \"\"\n"
         "  album:   \"\"\n"
         "  year:    \"\"\n"
         "  comment: \"" + std::string(30, 'c') + "\"\n"
         "  genre:   none\n"
         "  an embed would put a new ID3v2.3.0 tag in front, the ID3v1 tag's fields and the cover its frames; the ID3v1 tag "
         "stays at the end\n",
         ""},
        {"odd.mp3", concat({audio_, id3v1("", "", "", "", {}, 200)}), 0, "", ""},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.content);
        const ToolRun result = run({"--show", c.name});
        EXPECT_EQ(result.status, c.status);
        if (!c.out.empty()) EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_NE(run({"--show", "odd.mp3"}).out.find("\n  genre:   200\n"), std::string::npos);
}

// --- --extract ---------------------------------------------------------------

TEST_F(CliTest, ExtractWritesTheFirstFrontCoverExactly) {
    write("known.mp3", concat({knownTag(), audio_}));
    write("old.png", pngPicture(900, 1));  // longer than the picture
    const ToolRun result = run({"--extract", "--force", "known.mp3", "old.png"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read("old.png"), pngPicture(300, 5));
    EXPECT_NE(result.out.find("front cover (image/png, 300 bytes) written to old.png"), std::string::npos);
}

TEST_F(CliTest, ExtractRoundTripsWhatEmbeddingPutIn) {
    const ByteVector jpeg = concat({{0xFF, 0xD8, 0xFF, 0xE0}, patternBytes(5000, 1)});
    write("cover.jpg", jpeg);
    write("song.mp3", audio_);
    ASSERT_EQ(run({"cover.jpg", "song.mp3"}).status, 0);
    ASSERT_EQ(run({"--extract", "song.mp3", "back.jpg"}).status, 0);
    EXPECT_EQ(read("back.jpg"), jpeg);
}

TEST_F(CliTest, ExtractFailsWithoutAFrontCoverAndNeverWritesOverTheMp3) {
    const ByteVector backOnly = concat({tag(3, frame23("APIC", apicPayload(0, "image/png", 4, {0}, cover_))), audio_});
    const ByteVector compressed =
        concat({tag(3, frame23("APIC", concat({bigEndian32(800), apicPayload(0, "image/png", 3, {0}, cover_)}), 0x0080)),
                audio_});
    const ByteVector withCover = concat({knownTag(), audio_});
    write("back.mp3", backOnly);
    write("plain.mp3", audio_);
    write("packed.mp3", compressed);
    write("known.mp3", withCover);
    const ShowCase cases[] = {
        {"back.mp3", backOnly, 1, "", "mp3cover: back.mp3: no front cover (no picture frame of type 3)\n"},
        {"plain.mp3", audio_, 1, "", "mp3cover: plain.mp3: no ID3v2 tag, so no front cover\n"},
        {"packed.mp3", compressed, 1, "",
         "mp3cover: packed.mp3: no front cover that can be read (a picture frame is compressed, not decoded)\n"},
        {"missing.mp3", {}, 1, "", "mp3cover: missing.mp3: no such file\n"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run({"--extract", c.name, "out.png"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(fs::exists(path() / "out.png"));
    }

    const ToolRun onto = run({"--extract", "known.mp3", "./known.mp3"});
    EXPECT_EQ(onto.status, 1);
    EXPECT_NE(onto.err.find("is the MP3 itself"), std::string::npos) << onto.err;
    EXPECT_EQ(read("known.mp3"), withCover);
}

// --- guards against slips -------------------------------------------------------

// A PNG of `width` × `height` pixels as far as its header goes.
ByteVector pngWithHeader(std::uint32_t width, std::uint32_t height) {
    return concat({kPngSignature, bigEndian32(13), bytes("IHDR"), bigEndian32(width), bigEndian32(height),
                   {0x08, 0x02, 0x00, 0x00, 0x00}, patternBytes(40)});
}

// A JPEG whose start-of-frame segment (`marker`) follows an APP0 segment.
ByteVector jpegWithHeader(std::uint8_t marker, std::uint16_t width, std::uint16_t height) {
    const auto high = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    const auto low = [](std::uint16_t v) { return static_cast<std::uint8_t>(v); };
    return concat({{0xFF, 0xD8},
                   {0xFF, 0xE0, 0x00, 0x10}, bytes("JFIF"), ByteVector(10, 0x01),  // APP0, length 16
                   {0xFF, marker, 0x00, 0x0B, 0x08, high(height), low(height), high(width), low(width), 0x01},
                   {0x01, 0x11, 0x00},  // one component
                   {0xFF, 0xDA}, patternBytes(60)});
}

ByteVector id3v1Tag() {
    ByteVector v1 = concat({bytes("TAG"), bytes("Old title")});
    v1.resize(128, 0);
    return v1;
}

// A BMP's file header and the start of its 40-byte info header.
ByteVector bmpPicture() {
    return concat({bytes("BM"), {0x46, 0, 0, 0}, {0, 0, 0, 0}, {0x36, 0, 0, 0},  // size, reserved, pixel offset
                   {0x28, 0, 0, 0}, patternBytes(30)});                            // info header size: 40
}

struct RefusedCoverCase {
    std::string name;
    ByteVector content;
    std::string message;
    std::string forcedWarning;  // what --force says about it without --quiet; empty: --force refuses it too
};

TEST_F(CliTest, ACoverThatIsNoPngOrJpegIsRefusedUnlessForced) {
    const RefusedCoverCase cases[] = {
        // A song as the cover would go into every other song: --force is no way out.
        {"01.mp3", concat({tag(3, frame23("TIT2", concat({{0x00}, bytes("One")}))), fakeAudio(300)}),
         "looks like an MP3, not a picture: did you forget the cover?", ""},
        {"02.mp3", fakeAudio(300), "looks like an MP3, not a picture: did you forget the cover?", ""},
        {"03.flac", concat({bytes("fLaC"), {0x00, 0x00, 0x00, 0x22}, patternBytes(50)}),
         "is FLAC audio, not a picture: did you forget the cover?", ""},
        {"cover.gif", concat({bytes("GIF89a"), patternBytes(50)}), "is a GIF picture; a cover must be a PNG or JPEG",
         "is a GIF picture, not a PNG or JPEG"},
        {"cover.webp", concat({bytes("RIFF"), {0x40, 0, 0, 0}, bytes("WEBPVP8 "), patternBytes(50)}),
         "is a WebP picture; a cover must be a PNG or JPEG", "is a WebP picture, not a PNG or JPEG"},
        {"cover.bmp", bmpPicture(), "is a BMP picture; a cover must be a PNG or JPEG",
         "is a BMP picture, not a PNG or JPEG"},
        {"notes.txt", bytes("Track list\n1. Intro\n"), "is a text file, not a picture", "is a text file, not a picture"},
        {"blob.jpg", {0x00, 0x01, 0x02, 0x03, 0x04}, "is neither a PNG nor a JPEG picture",
         "is neither a PNG nor a JPEG picture"},
    };
    for (const RefusedCoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.content);
        write("song.mp3", audio_);
        const ToolRun refused = run({c.name, "song.mp3"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        const std::string forceWould = c.forcedWarning.empty()
                                           ? "; no file was changed\n"
                                           : "\nmp3cover: no file was changed; --force would embed " + c.name +
                                                 " as it is into every MP3 named after it, labelled image/jpeg\n";
        EXPECT_EQ(refused.err, "mp3cover: " + c.name + ": " + c.message + forceWould);
        EXPECT_EQ(read("song.mp3"), audio_);
        EXPECT_EQ(read(c.name), c.content);

        const ToolRun forced = run({"--force", "--quiet", c.name, "song.mp3"});
        if (c.forcedWarning.empty()) {
            EXPECT_EQ(forced.status, 1);
            EXPECT_EQ(forced.err, refused.err);
            EXPECT_EQ(read("song.mp3"), audio_);
            continue;
        }
        EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
        EXPECT_EQ(forced.err, "");
        EXPECT_EQ(read("song.mp3"), embedded({}, c.content, audio_, "image/jpeg"));

        write("song.mp3", audio_);
        const ToolRun warned = run({"--force", c.name, "song.mp3"});
        EXPECT_EQ(warned.status, 0);
        EXPECT_EQ(warned.err, "mp3cover: warning: " + c.name + " " + c.forcedWarning +
                                  "; it is embedded as image/jpeg anyway\n");
    }
}

// Arguments swapped: `mp3cover song.mp3 cover.jpg`. Neither that nor
// --force puts a tag into a picture.
TEST_F(CliTest, APictureIsNeverTaggedEvenWithForce) {
    const ByteVector jpeg = jpegWithHeader(0xC0, 10, 10);
    write("b2.mp3", audio_);
    write("c2.jpg", jpeg);
    // With a limit, songs alone are a batch of their own covers; a picture among them is still a slip.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"b2.mp3", "c2.jpg"}, std::vector<std::string>{"--force", "b2.mp3", "c2.jpg"},
          std::vector<std::string>{"--max-size", "500", "b2.mp3", "c2.jpg"}}) {
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "mp3cover: the cover comes first: mp3cover COVER MP3... (b2.mp3 looks like an MP3, "
                              "c2.jpg is a JPEG picture); no file was changed\n");
        EXPECT_EQ(read("b2.mp3"), audio_);
        EXPECT_EQ(read("c2.jpg"), jpeg);
    }

    // A real cover with pictures among the songs: each picture fails alone.
    const ByteVector pictures[] = {cover_, jpeg, concat({bytes("GIF87a"), patternBytes(9)}),
                                   concat({bytes("RIFF"), {9, 0, 0, 0}, bytes("WEBPVP8 "), patternBytes(9)}), bmpPicture()};
    const char* names[] = {"a.png", "b.jpg", "c.gif", "d.webp", "e.bmp"};
    write("cover.png", cover_);
    std::vector<std::string> arguments = {"--force", "cover.png", "b2.mp3"};
    for (std::size_t i = 0; i < std::size(names); ++i) arguments.push_back(write(names[i], pictures[i]));
    const ToolRun result = run(arguments);
    EXPECT_EQ(result.status, 1);
    const char* kinds[] = {"PNG", "JPEG", "GIF", "WebP", "BMP"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_NE(result.out.find(arguments[i + 3] + ": is a " + kinds[i] +
                                  " picture, not an MP3; a picture is never tagged, not even with --force\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(read(names[i]), pictures[i]);
    }
    EXPECT_EQ(read("b2.mp3"), embedded({}, cover_, audio_));
}

TEST_F(CliTest, ForgettingTheCoverInABatchChangesNoFile) {
    const ByteVector songs[] = {concat({tag(3, {}, 20), fakeAudio(500)}), fakeAudio(600), fakeAudio(700)};
    write("01.mp3", songs[0]);
    write("02.mp3", songs[1]);
    write("03.mp3", songs[2]);
    // `mp3cover *.mp3`, and the same with --force, which must not put the first song into the others.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"01.mp3", "02.mp3", "03.mp3"},
                                                       std::vector<std::string>{"--force", "01.mp3", "02.mp3", "03.mp3"}}) {
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "mp3cover: 01.mp3: looks like an MP3, not a picture: did you forget the cover?; no file was changed\n");
    }
    EXPECT_EQ(read("01.mp3"), songs[0]);
    EXPECT_EQ(read("02.mp3"), songs[1]);
    EXPECT_EQ(read("03.mp3"), songs[2]);
}

struct WarningCase {
    std::string what;
    ByteVector mp3;
    std::string warning;  // empty: none
    std::string inNewTag = {};  // text the new tag holds
    bool leftAlone = false;     // the warning is why it is left alone unless --force
};

TEST_F(CliTest, WarnsBeforeEmbeddingWhatUsersWillSeeChangeAndQuietSilencesIt) {
    const ByteVector title = frame23("TIT2", concat({{0x00}, bytes("Song")}));
    const ByteVector date = frame24("TDRC", concat({{0x00}, bytes("2001")}));
    auto pictureOfType = [](std::uint8_t type) {
        return frame23("APIC", apicPayload(0x00, "image/jpeg", type, {0x00}, patternBytes(30)));
    };
    const WarningCase cases[] = {
        // The front cover is replaced wherever it stands; a back cover alone
        // stays, the cover going in as a new first picture.
        {"back cover first", concat({tag(3, concat({pictureOfType(4), pictureOfType(3)})), audio_}), ""},
        {"back cover only", concat({tag(3, pictureOfType(4)), audio_}), ""},
        {"other picture", concat({tag(3, concat({title, pictureOfType(0)})), audio_}),
         "its picture of type 0 (other), which taggers use for covers, will be replaced by the front cover"},
        {"back cover, then other", concat({tag(3, concat({pictureOfType(4), pictureOfType(0)})), audio_}),
         "its picture of type 0 (other), which taggers use for covers, will be replaced by the front cover"},
        {"front cover", concat({tag(3, pictureOfType(3)), audio_}), ""},
        {"version 2.2", concat({tagHeader(2, 0, 20), bytes("TT2"), {0, 0, 5, 0}, bytes("Song"), ByteVector(10, 0), audio_}),
         ""},
        {"version 2.2 with a frame 2.3 has no form for",
         concat({tagHeader(2, 0, 20), bytes("TT2"), {0, 0, 5, 0}, bytes("Song"), bytes("CRM"), {0, 0, 1}, bytes("x"),
                 ByteVector(3, 0), audio_}),
         "its ID3v2.2 tag cannot be carried into version 2.3 (CRM has no version 2.3 form); it would stay behind the "
         "new tag, so most players would no longer show its title and artist",
         {}, true},
        {"version 2.2 that stays behind, and ID3v1",
         concat({tagHeader(2, 0, 20), bytes("TT2"), {0, 0, 5, 0}, bytes("Song"), bytes("CRM"), {0, 0, 1}, bytes("x"),
                 ByteVector(3, 0), audio_, id3v1Tag()}),
         "its ID3v2.2 tag cannot be carried into version 2.3 (CRM has no version 2.3 form); it would stay behind the "
         "new tag, so most players would show only what its ID3v1 tag holds",
         {}, true},
        {"a tag the file ends inside of", concat({tagHeader(3, 0, 5000), frame23("TIT2", concat({{0x00}, bytes("Song")})),
                                                  audio_}),
         "its ID3v2 tag claims more bytes than the file holds, so it cannot be taken over; it would stay behind the new "
         "tag, so most players would no longer show its title and artist",
         {}, true},
        // Its fields go into the new tag.
        {"ID3v1 only", concat({audio_, id3v1Tag()}), "", "Old title"},
        {"2.4 with a date", concat({tag(4, concat({frame24("TIT2", concat({{0x00}, bytes("Song")})), date})), audio_}),
         ""},
        {"2.4 with a date that is no timestamp", concat({tag(4, frame24("TDRC", concat({{0x00}, bytes("spring")}))), audio_}),
         "its ID3v2.4 tag is written as version 2.3, and its date (TDRC) is not a timestamp that can get a 2.3 year "
         "(TYER), so some players no longer show it"},
        {"2.4 without a date", concat({tag(4, frame24("TIT2", concat({{0x00}, bytes("Song")}))), audio_}), ""},
        {"no tag", audio_, ""},
    };
    write("cover.png", cover_);
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.what);
        write("song.mp3", c.mp3);
        if (c.leftAlone) {
            // Players would lose what they show: left alone, listed under the summary, unless --force.
            const std::string listed = "alone, since players would lose what their tags show (--force embeds all the "
                                       "same):\n  song.mp3: " + c.warning + "\n";
            const ToolRun dry = run({"--dry-run", "cover.png", "song.mp3"});
            EXPECT_EQ(dry.status, 0);
            EXPECT_EQ(dry.out, "skipped      song.mp3: " + c.warning + "\nwould be left " + listed +
                                   "cover.png: would be embedded into 0 of 1 file, 1 left alone\n"
                                   "dry run: no file was changed\n");
            const ToolRun left = run({"cover.png", "song.mp3"});
            EXPECT_EQ(left.status, 0);
            EXPECT_EQ(left.err, "");
            EXPECT_EQ(left.out, "skipped   song.mp3: " + c.warning + "\nleft " + listed +
                                    "cover.png: embedded into 0 of 1 file, 1 left alone\n");
            EXPECT_EQ(read("song.mp3"), c.mp3);
        }
        const std::vector<std::string> arguments =
            c.leftAlone ? std::vector<std::string>{"--force", "cover.png", "song.mp3"}
                        : std::vector<std::string>{"cover.png", "song.mp3"};
        const ToolRun warned = run(arguments);
        EXPECT_EQ(warned.status, 0) << warned.out;
        EXPECT_EQ(warned.err, c.warning.empty() ? "" : "mp3cover: warning: song.mp3: " + c.warning + "\n");
        EXPECT_EQ(warned.out, "embedded  song.mp3\ncover.png: embedded into 1 of 1 file\n");
        if (!c.inNewTag.empty()) {
            const ByteVector written = read("song.mp3");
            const ByteVector text = bytes(c.inNewTag);
            const auto at = std::search(written.begin(), written.end(), text.begin(), text.end());
            EXPECT_LT(at - written.begin(), 2048) << "not in the new tag";
        }

        write("song.mp3", c.mp3);
        std::vector<std::string> quietly = arguments;
        quietly.insert(quietly.begin(), "--quiet");
        const ToolRun quiet = run(quietly);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "");
    }
    // The warning about a cover's label too.
    write("cover.PNG", cover_);
    EXPECT_EQ(run({"-q", "cover.PNG", "song.mp3"}).err, "");
}

#ifndef _WIN32
// A tmpfs of 256 KiB mounted on `folder` for the object's lifetime, where
// the caller is root; `mounted()` says whether it is.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=262144,mode=1777") == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};
#endif

// The tool says what the library said, in the system's words, and names the
// file it concerns; what it reckons itself it says so.
#ifdef F_OFD_SETLK
// Another program's lock on the song: errno 11 alone would say nothing.
TEST_F(CliTest, ALockedSongSaysAnotherProgramHoldsALockOnIt) {
    write("cover.png", cover_);
    write("song.mp3", audio_);
    const int fd = ::open((path() / "song.mp3").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
    const ToolRun result = run({"cover.png", "song.mp3"});
    ::close(fd);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "FAILED    song.mp3: the cover could not be embedded: another program holds a lock on it: "
                          "Resource temporarily unavailable (errno 11); trying again later may work; the file is "
                          "unchanged\ncover.png: embedded into 0 of 1 file, 1 failed\n");
    EXPECT_EQ(read("song.mp3"), audio_);
}
#endif

TEST_F(CliTest, AFailureSaysWhatTheLibrarySaid) {
    write("cover.png", cover_);
    write("plain-file", bytes("not a folder"));
    // The system's words and the code behind them (without words the code
    // stands alone); Wine's words for ERROR_PATH_NOT_FOUND are not Windows'.
#ifdef _WIN32
    const std::string missing = " (error 3)";
    const std::string notAFolder = missing;
#else
    const std::string missing = "No such file or directory (errno 2)";
    const std::string notAFolder = "Not a directory (errno 20)";
#endif
    struct Case {
        std::string folder;
        std::string reason;  // how its line ends
    };
    const Case cases[] = {
        {"missing", missing},
        {"plain-file", notAFolder},
    };
    // A song with a second name is rewritten in place, through the
    // temporary file.
    write("song.mp3", audio_);
    test::secondName(utf8Path(path() / "song.mp3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        write("song.mp3", audio_);
        const std::string folder = utf8Path(path() / c.folder);
#ifdef _WIN32
        const Environment environment = {{"TMP", folder}, {"TEMP", folder}};
#else
        const Environment environment = {{"TMPDIR", folder}};
#endif
        const ToolRun result = runTool({"cover.png", "song.mp3"}, path(), environment);
        EXPECT_EQ(result.status, 1);
        const std::string start =
            "FAILED    song.mp3: the cover could not be embedded: the temporary folder " + folder + ": ";
        const std::string end = c.reason + "; the file is unchanged\n";
        const std::size_t at = result.out.find(start);
        ASSERT_NE(at, std::string::npos) << result.out;
        const std::string line = result.out.substr(at, result.out.find('\n', at) + 1 - at);
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end) << line;
        EXPECT_EQ(read("song.mp3"), audio_);
    }
#ifndef _WIN32
    // No room: the tool reckons itself which disk lacked it, and says so.
    const SmallTmpfs small(path() / "small");
    if (!small.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const ByteVector big = fakeAudio(400 * 1024);
    write("song.mp3", big);
    const std::string folder = utf8Path(path() / "small");
    const ToolRun result = runTool({"cover.png", "song.mp3"}, path(), {{"TMPDIR", folder}});
    EXPECT_EQ(result.status, 1);
    const std::string said = "FAILED    song.mp3: the cover could not be embedded: No space left on device (errno 28); "
                             "by mp3cover's own reckoning the temporary folder " + folder + " has ";
    EXPECT_NE(result.out.find(said), std::string::npos) << result.out;
    // The file the library would have made, to the byte.
    EXPECT_NE(result.out.find(" bytes free where the new file needs " + std::to_string(embedded({}, cover_, big).size()) +
                              " bytes (a song with several names is rewritten in place, through the temporary "
                              "folder); the file is unchanged\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(read("song.mp3"), big);

    // Too little room on the song's own disk even to grow it in place; the
    // cover takes the front cover's frame, not the back cover's before it.
    const ByteVector pictures = concat({frame23("APIC", apicPayload(0, "image/png", 4, {0x00}, pngPicture(900, 1))),
                                        frame23("APIC", apicPayload(0, "image/png", 3, {0x00}, pngPicture(20000, 2)))});
    const ByteVector crowded = concat({tag(3, pictures), fakeAudio(205 * 1024)});
    write("big.png", pngPicture(60000, 3));
    write("roomy.mp3", crowded);
    ASSERT_EQ(run({"big.png", "roomy.mp3"}).status, 0);
    const std::size_t growth = read("roomy.mp3").size() - crowded.size();
    write("small/song.mp3", crowded);
    const ToolRun beside = runTool({"big.png", "small/song.mp3"}, path(), {{"TMPDIR", utf8Path(path())}});
    EXPECT_EQ(beside.status, 1);
    EXPECT_NE(beside.out.find("No space left on device (errno 28); by mp3cover's own reckoning the disk that holds the "
                              "MP3 has "),
              std::string::npos)
        << beside.out;
    EXPECT_NE(beside.out.find(" bytes free where the new file needs " + std::to_string(growth) +
                              " bytes more; the file is unchanged\n"),
              std::string::npos)
        << beside.out;
    EXPECT_EQ(read("small/song.mp3"), crowded);
#endif
}

struct ReplaceCase {
    std::string what;
    ByteVector existing;
    std::string kept;      // after "mp3cover: 02 Other.mp3: exists and "; empty when it is replaced as it is
    bool forceReplaces;    // whether --force writes over it
};

// `mp3cover --extract SONG cover.jpg` inside an album folder, and
// `mp3cover --extract *.mp3` with two songs, which names the second as OUT.
TEST_F(CliTest, ExtractKeepsAnExistingFileUnlessForcedAndNeverASong) {
    const ByteVector withCover = concat({knownTag(), audio_});
    write("01 Song.mp3", withCover);
    const std::string song = "looks like an MP3, so it is not replaced, not even with --force: name a picture file to write";
    const std::string other = ", so it is not replaced: --force replaces it, or name another file";
    const ReplaceCase cases[] = {
        {"tagged MP3", concat({tag(3, {}, 10), audio_}), song, false},
        {"bare MP3", audio_, song, false},
        {"FLAC", concat({bytes("fLaC"), {0x00, 0x00, 0x00, 0x22}, patternBytes(40)}),
         "looks like FLAC audio, so it is not replaced, not even with --force: name a picture file to write", false},
        {"text", bytes("Track list\n"), "holds another picture or file (a text file)" + other, true},
        {"unknown", concat({bytes("BM"), ByteVector(12, 0), {0x07, 0, 0, 0}}),
         "holds another picture or file (a file of 18 bytes)" + other, true},
        {"another PNG", cover_, "holds another picture or file (a PNG picture)" + other, true},
        {"a larger JPEG", jpegWithHeader(0xC0, 3000, 3000),
         "holds another picture or file (a JPEG picture of 3000 x 3000 pixels)" + other, true},
        {"GIF", concat({bytes("GIF89a"), patternBytes(20)}), "holds another picture or file (a GIF picture)" + other, true},
        {"empty", {}, "", true},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        write("02 Other.mp3", c.existing);
        const ToolRun result = run({"--extract", "01 Song.mp3", "02 Other.mp3"});
        if (c.kept.empty()) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(read("02 Other.mp3"), pngPicture(300, 5));
            continue;
        }
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "mp3cover: 02 Other.mp3: exists and " + c.kept + "; nothing was changed\n");
        EXPECT_EQ(read("02 Other.mp3"), c.existing);

        const ToolRun forced = run({"--extract", "--force", "01 Song.mp3", "02 Other.mp3"});
        EXPECT_EQ(forced.status, c.forceReplaces ? 0 : 2) << forced.err;
        EXPECT_EQ(read("02 Other.mp3"), c.forceReplaces ? pngPicture(300, 5) : c.existing);
        EXPECT_EQ(read("01 Song.mp3"), withCover);
    }
    // The same picture already: nothing to write, and no refusal.
    write("02 Other.mp3", pngPicture(300, 5));
    const ToolRun same = run({"--extract", "01 Song.mp3", "02 Other.mp3"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "01 Song.mp3: front cover (image/png, 300 bytes) is in 02 Other.mp3 already; nothing was written\n");
}

TEST_F(CliTest, ExtractToStandardOutputWritesThePictureAlone) {
    const ByteVector withCover = concat({knownTag(), audio_});
    write("known.mp3", withCover);
    const ToolRun result = run({"--extract", "known.mp3", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.outBytes, pngPicture(300, 5));
    EXPECT_FALSE(fs::exists(path() / "-"));
    EXPECT_EQ(read("known.mp3"), withCover);
}

struct PixelCase {
    std::string what;
    ByteVector picture;
    std::string format;
};

TEST_F(CliTest, ShowGivesThePicturesFormatAndPixelSizeFromItsHeader) {
    ByteVector cutPng = pngWithHeader(1, 1);
    cutPng.resize(20);  // inside the IHDR chunk
    const PixelCase cases[] = {
        {"PNG", pngWithHeader(640, 480), "PNG, 640 x 480 pixels"},
        {"baseline JPEG", jpegWithHeader(0xC0, 300, 200), "JPEG, 300 x 200 pixels"},
        {"progressive JPEG", jpegWithHeader(0xC2, 1200, 1600), "JPEG, 1200 x 1600 pixels"},
        {"PNG cut short", cutPng, "PNG, no pixel size in its header"},
        {"JPEG without a frame", {0xFF, 0xD8, 0xFF, 0xDA, 0x00}, "JPEG, no pixel size in its header"},
        {"GIF", concat({bytes("GIF87a"), patternBytes(10)}), "GIF"},
        {"other", {1, 2, 3}, "neither PNG nor JPEG"},
    };
    ByteVector frames;
    for (const PixelCase& c : cases) {
        frames = concat({frames, frame23("APIC", apicPayload(0x00, "image/png", 3, {0x00}, c.picture))});
    }
    write("pictures.mp3", concat({tag(3, frames), audio_}));
    const ToolRun result = run({"--show", "pictures.mp3"});
    ASSERT_EQ(result.status, 0);
    std::size_t at = 0;
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = "picture:       " + std::to_string(c.picture.size()) + " bytes\n        format:        " +
                                 c.format + "\n";
        const std::size_t found = result.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << result.out;
        at = found + line.size();
    }
}

}  // namespace
}  // namespace zaver::test

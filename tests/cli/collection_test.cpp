// mp3cover over a whole collection (--folders), its dry run, and re-runs
// that leave alone what holds its cover already, as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/id3_bytes.h"
#include "cli_helpers.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zaver::test {
namespace {

namespace fs = std::filesystem;

// Only the eight signature bytes are real PNG; the rest is filler with no chunks. That is enough
// for tests that look at how a file begins and whether its bytes arrive unchanged. A different
// count or seed gives a different picture, so a song that got the wrong folder's cover would show.
ByteVector png(std::size_t count, std::uint8_t seed) {
    return concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, patternBytes(count, seed)});
}

// The four bytes are JPEG's start-of-image marker and the start of an APP0 segment; filler
// follows, so nothing here could be decoded as a picture.
ByteVector jpeg(std::size_t count, std::uint8_t seed) {
    return concat({{0xFF, 0xD8, 0xFF, 0xE0}, patternBytes(count, seed)});
}

// What the library makes of an MP3 whose tag (if any) holds `frames` before the new picture.
ByteVector embedded(const ByteVector& frames, const ByteVector& cover, std::string_view mimeType,
                    const ByteVector& audio) {
    // The new APIC frame goes behind `frames`, which fits songs without a picture of their own.
    // Where a picture is there already the order differs: the new front cover then stands before
    // it, so such a test has to spell out its tag, as the one for Music/Alpha/02.mp3 does.
    return concat({writtenTag(concat({frames, frame23("APIC", coverPayload(mimeType, cover))})), audio});
}


// Every file and link under `root`, with its bytes or its target.
std::map<std::string, ByteVector> snapshot(const fs::path& root) {
    // The map sorts by relative name, so two snapshots compare equal whatever order the system
    // lists a folder in. A file left behind shows as an extra key, a lost one as a missing key.
    // Times and permissions are not recorded.
    std::map<std::string, ByteVector> entries;
    // The iterator does not enter linked folders unless told to, so the `loop` link in Music/Alpha
    // cannot make this walk endless.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = utf8Path(fs::relative(entry.path(), root));
        // Links have to be asked for first: is_regular_file() looks through a link, so a link to a
        // song would otherwise be recorded with the song's bytes, and its replacement by a real
        // file would go unseen.
        if (entry.is_symlink()) {
            entries[name] = bytes("-> " + utf8Path(fs::read_symlink(entry.path())));
        } else if (entry.is_regular_file()) {
            entries[name] = readFile(utf8Path(entry.path()));
        } else {
            // A fixed word stands for a folder, so that one made or removed changes the snapshot
            // even when it is empty.
            entries[name] = bytes("folder");
        }
    }
    return entries;
}

// The line ends are dropped, and a last line counts with or without one. Empty text gives an empty
// list, so a caller must check the size before it indexes.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// The names in the order the tool prints them. Music/Two, which holds both cover.png and
// folder.jpg, expects cover.png.
const std::string kNoCover = "(none of cover, folder, front, album or albumart*, as .jpg, .jpeg or .png)";
// The same words are expected after `FAILED` in a real run and after `would fail` in a dry run, in
// collections and plain batches alike.
const std::string kNotAudio =
    "does not look like MPEG audio (neither an ID3 tag nor an MPEG frame sync at its start); --force tags it anyway";

// The fields are const and built in the order they are declared, so one made from others has to
// stand below them: doneSong_ needs doneCover_ and audio_. GoogleTest makes a new object for each
// test, so nothing one test writes to a field could reach another.
class CollectionTest : public ToolFolderTest {
protected:

    // Albums as people keep them: one for each cover name and case, one with
    // two candidates, one without a cover, a two-disc album with its cover
    // above the discs, a song that holds its cover already, a text file
    // named like a song and, where links can be made, a loop back up.
    void makeCollection() const {
        write("Music/Alpha/cover.jpg", alphaCover_);
        write("Music/Alpha/01.mp3", audio_);
        // The tag holds a back cover and a title but no front cover, so the song still needs one,
        // and both frames have to survive the embedding.
        write("Music/Alpha/02.mp3", concat({tag(3, concat({backCover_, title_}), 40), audio_}));
        // broken.mp3 and notes.txt hold the same bytes. Only the one named like a song is reported
        // as failed; the other gets no line and no place in the counts.
        write("Music/Alpha/broken.mp3", notAudio_);
        write("Music/Alpha/notes.txt", notAudio_);
        write("Music/Beta/Folder.JPG", betaCover_);
        write("Music/Beta/01.mp3", audio_);
        // An .mp3 by its name, yet it is expected in the `left out` total alone, neither as a
        // failure nor among the files counted.
        write("Music/Beta/._01.mp3", appleDouble_);
        write("Music/Delta/album.jpeg", deltaCover_);
        write("Music/Delta/01.mp3", audio_);
        write("Music/Done/cover.png", doneCover_);
        write("Music/Done/01.mp3", doneSong_);
        write("Music/Done/02.mp3", audio_);
        // Both pictures match albumart*. The larger one, named Large, is expected to be used, so
        // the small one must differ from it in its bytes.
        write("Music/Epsilon/AlbumArtSmall.jpg", jpeg(50, 5));
        write("Music/Epsilon/AlbumArt_{7D}_Large.jpg", epsilonCover_);
        write("Music/Epsilon/01.mp3", audio_);
        write("Music/Gamma/FRONT.png", gammaCover_);
        write("Music/Gamma/01.mp3", audio_);
        // The cover lies in a folder with no song of its own. Multi therefore gets no line itself,
        // and its discs are skipped unless --inherit is given.
        write("Music/Multi/cover.png", multiCover_);
        write("Music/Multi/CD1/01.mp3", audio_);
        write("Music/Multi/CD2/01.mp3", audio_);
        // back.jpg is a picture but has none of the cover names, so this folder stays without a
        // cover even with --inherit.
        write("Music/None/back.jpg", jpeg(70, 6));
        write("Music/None/01.mp3", audio_);
        write("Music/None/02.mp3", audio_);
        write("Music/Two/folder.jpg", jpeg(80, 7));
        write("Music/Two/cover.png", twoCover_);
        write("Music/Two/01.mp3", audio_);
#ifndef _WIN32
        // A link's target is read from the folder that holds the link, so `..` in Music/Alpha
        // leads to Music. A walk that followed it without remembering where it had been would go
        // round and round.
        fs::create_directory_symlink("..", path() / "Music/Alpha/loop");
#endif
    }

    const ByteVector audio_ = fakeAudio(3000);
    const ByteVector notAudio_ = bytes("Track list\n1. Intro\n");
    // What macOS leaves beside a song it copies: magic, version, no audio.
    const ByteVector appleDouble_ = concat({{0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00}, patternBytes(74)});
    // The leading zero byte is the text encoding, ISO-8859-1 in ID3v2.
    const ByteVector title_ = frame23("TIT2", concat({{0x00}, bytes("Song")}));
    // After the encoding byte and the MIME type, the three bytes are the zero that ends the MIME
    // type, picture type 4 (back cover) and the zero that ends an empty description. The picture
    // follows at once.
    const ByteVector backCover_ = frame23("APIC", concat({{0x00}, bytes("image/jpeg"), {0x00, 0x04, 0x00}, jpeg(30, 9)}));
    // The album covers differ from one another in length as well as in filler, so comparing a song
    // with its expected bytes also proves which folder's cover it got.
    const ByteVector alphaCover_ = jpeg(300, 1);
    const ByteVector betaCover_ = jpeg(310, 2);
    const ByteVector deltaCover_ = jpeg(320, 3);
    const ByteVector doneCover_ = png(330, 4);
    const ByteVector epsilonCover_ = jpeg(340, 5);
    const ByteVector gammaCover_ = png(350, 6);
    const ByteVector multiCover_ = png(360, 7);
    const ByteVector twoCover_ = png(370, 8);
    // Padding other than the library's, so that a rewrite would show.
    const ByteVector doneSong_ = concat({tag(3, frame23("APIC", coverPayload("image/png", doneCover_)), 100), audio_});

};

// The runs build on each other: the first fills the folders that have covers, the second adds the
// two discs, and the third must find nothing left to do. Moving one of them changes the counts the
// later ones expect.
TEST_F(CollectionTest, EachFolderGetsItsOwnCoverAndARerunRewritesNothing) {
    makeCollection();
    // The report is compared as one string although three jobs are asked for, so its lines must
    // keep the order of folders and songs, not the order in which songs are finished.
    const ToolRun first = run({"--folders", "--jobs", "3", "Music"});
    EXPECT_EQ(first.status, 1);  // broken.mp3
    // The ten files are those in the seven folders with a cover: three in Alpha, two in Done and
    // one each in Beta, Delta, Epsilon, Gamma and Two. Eight are embedded, Done/01.mp3 is done
    // already and broken.mp3 fails, which makes ten. Songs in skipped folders are not counted.
    EXPECT_EQ(first.out,
              native("folder    Music/Alpha: cover.jpg\n"
                     "embedded  Music/Alpha/01.mp3\n"
                     "embedded  Music/Alpha/02.mp3\n"
                     "FAILED    Music/Alpha/broken.mp3: ") + kNotAudio + "\n" +
                  native("folder    Music/Beta: Folder.JPG\n"
                         "embedded  Music/Beta/01.mp3\n"
                         "folder    Music/Delta: album.jpeg\n"
                         "embedded  Music/Delta/01.mp3\n"
                         "folder    Music/Done: cover.png\n"
                         "done      Music/Done/01.mp3: already has this cover\n"
                         "embedded  Music/Done/02.mp3\n"
                         "folder    Music/Epsilon: AlbumArt_{7D}_Large.jpg\n"
                         "embedded  Music/Epsilon/01.mp3\n"
                         "folder    Music/Gamma: FRONT.png\n"
                         "embedded  Music/Gamma/01.mp3\n"
                         "skipped   Music/Multi/CD1: no cover for its 1 MP3 file ") + kNoCover +
                  native("; --inherit would use Music/Multi/cover.png\n"
                         "skipped   Music/Multi/CD2: no cover for its 1 MP3 file ") + kNoCover +
                  native("; --inherit would use Music/Multi/cover.png\n"
                         "skipped   Music/None: no cover for its 2 MP3 files ") + kNoCover + "\n" +
                  native("folder    Music/Two: cover.png\n"
                         "embedded  Music/Two/01.mp3\n") +
                  "left out: 1 AppleDouble file (._*, what macOS writes beside the files it copies; no audio)\n"
                  "folders: 7 with a cover, 3 skipped\n"
                  "files:   embedded into 8 of 10 files, 1 already done, 1 failed\n");
    EXPECT_EQ(first.err, "");  // the back cover stays: nothing to warn about

    const ByteVector untagged = audio_;
    EXPECT_EQ(read("Music/Alpha/01.mp3"), embedded({}, alphaCover_, "image/jpeg", untagged));
    // The back cover was the only picture: it stays, behind the new front cover.
    EXPECT_EQ(read("Music/Alpha/02.mp3"),
              concat({writtenTag(concat({frame23("APIC", coverPayload("image/jpeg", alphaCover_)), backCover_, title_})),
                      audio_}));
    EXPECT_EQ(read("Music/Alpha/broken.mp3"), notAudio_);
    EXPECT_EQ(read("Music/Alpha/notes.txt"), notAudio_);
    EXPECT_EQ(read("Music/Beta/01.mp3"), embedded({}, betaCover_, "image/jpeg", untagged));
    EXPECT_EQ(read("Music/Beta/._01.mp3"), appleDouble_);
    EXPECT_EQ(read("Music/Delta/01.mp3"), embedded({}, deltaCover_, "image/jpeg", untagged));
    // The test tag's 100 bytes of padding must still be there, so this also catches a rewrite that
    // would put the very same picture back.
    EXPECT_EQ(read("Music/Done/01.mp3"), doneSong_);
    EXPECT_EQ(read("Music/Done/02.mp3"), embedded({}, doneCover_, "image/png", untagged));
    EXPECT_EQ(read("Music/Epsilon/01.mp3"), embedded({}, epsilonCover_, "image/jpeg", untagged));
    EXPECT_EQ(read("Music/Gamma/01.mp3"), embedded({}, gammaCover_, "image/png", untagged));
    EXPECT_EQ(read("Music/Multi/CD1/01.mp3"), untagged);
    EXPECT_EQ(read("Music/Multi/CD2/01.mp3"), untagged);
    EXPECT_EQ(read("Music/None/01.mp3"), untagged);
    EXPECT_EQ(read("Music/Two/01.mp3"), embedded({}, twoCover_, "image/png", untagged));

    // The discs take the album's cover; everything else holds its own already.
    const ToolRun inherited = run({"--folders", "--inherit", "Music"});
    // Still 1: broken.mp3 fails again, however much of the rest is done.
    EXPECT_EQ(inherited.status, 1);
    EXPECT_NE(inherited.out.find(native("folder    Music/Multi/CD1: Music/Multi/cover.png (inherited)\n"
                                        "embedded  Music/Multi/CD1/01.mp3\n"
                                        "folder    Music/Multi/CD2: Music/Multi/cover.png (inherited)\n"
                                        "embedded  Music/Multi/CD2/01.mp3\n")),
              std::string::npos)
        << inherited.out;
    // The back cover behind the new front cover does not stop the song from counting as done.
    EXPECT_NE(inherited.out.find(native("done      Music/Alpha/02.mp3: already has this cover\n")), std::string::npos);
    // The two discs raise the folders from 7 to 9 and the files from 10 to 12. The eight songs
    // embedded by the first run join the one done before it, so 2 embedded, 9 done and 1 failed
    // make 12. Only Music/None is still skipped.
    EXPECT_NE(inherited.out.find("folders: 9 with a cover, 1 skipped\n"
                                 "files:   embedded into 2 of 12 files, 9 already done, 1 failed\n"),
              std::string::npos)
        << inherited.out;
    EXPECT_EQ(inherited.err, "");  // nothing left to warn about
    EXPECT_EQ(read("Music/Multi/CD1/01.mp3"), embedded({}, multiCover_, "image/png", untagged));
    EXPECT_EQ(read("Music/Multi/CD2/01.mp3"), embedded({}, multiCover_, "image/png", untagged));

    // Taken after the inherited run, which still changed the discs; from here on no byte may
    // differ, in broken.mp3 either.
    const auto before = snapshot(path());
    const ToolRun again = run({"--folders", "--inherit", "Music"});
    EXPECT_NE(again.out.find("files:   embedded into 0 of 12 files, 11 already done, 1 failed\n"), std::string::npos)
        << again.out;
    EXPECT_EQ(snapshot(path()), before);
}

// The dry run is checked twice over: against fixed lines and totals, and then by turning its
// report into the one a real run should print and making that run on the same, still untouched
// collection.
TEST_F(CollectionTest, DryRunSaysWhatTheRunWillDoAndChangesNoByte) {
    makeCollection();
    const auto before = snapshot(path());
    const ToolRun dry = run({"--folders", "--inherit", "--dry-run", "Music"});
    EXPECT_EQ(dry.status, 1);  // as the real run, for broken.mp3
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(snapshot(path()), before);
    const std::vector<std::string> said = lines(dry.out);
    // An ASSERT, because the lines below index into `said`; an EXPECT would go on and read past
    // the end of a short report.
    ASSERT_GE(said.size(), 4u) << dry.out;
    EXPECT_EQ(said[0], native("folder       Music/Alpha: cover.jpg"));
    EXPECT_EQ(said[1], native("would embed  Music/Alpha/01.mp3: Music/Alpha/cover.jpg (it has no front cover)"));
    EXPECT_EQ(said[2], native("would embed  Music/Alpha/02.mp3: Music/Alpha/cover.jpg (it has no front cover)"));
    EXPECT_EQ(dry.out.find("warning"), std::string::npos);  // the back cover stays
    EXPECT_NE(dry.out.find(native("would fail   Music/Alpha/broken.mp3: ") + kNotAudio + "\n"), std::string::npos);
    EXPECT_NE(dry.out.find(native("would embed  Music/Multi/CD1/01.mp3: Music/Multi/cover.png (it has no front cover)\n")),
              std::string::npos);
    // From an untouched collection the two runs of the test above come together: 8 songs with a
    // cover beside them and 2 that inherit one make 10. With 1 done and 1 that would fail, that is
    // 12.
    EXPECT_NE(dry.out.find("folders: 9 with a cover, 1 skipped\n"
                           "files:   would be embedded into 10 of 12 files, 1 already done, 1 would fail\n"
                           "dry run: no file was changed\n"),
              std::string::npos)
        << dry.out;

    // Line for line what the real run then reports.
    std::string predicted;
    // Labels are 13 columns wide in a dry run and 10 in a real one, which is where the 13 and 10
    // below come from. Each line is recast by its label; a line with no rule here, such as the
    // `folders:` total, must be the same in both reports.
    for (const std::string& line : said) {
        // These two kinds of line are left out of the prediction, as the real run's standard
        // output is expected to hold neither.
        if (line.rfind("  warning: ", 0) == 0 || line.rfind("dry run: ", 0) == 0) continue;
        std::string real = line;
        // The real run names the song alone, so the text from the last `: ` on is cut. `would
        // embed  Music/Alpha/01.mp3: Music/Alpha/cover.jpg (it has no front cover)` becomes
        // `embedded  Music/Alpha/01.mp3`. This holds as long as neither the cover's path nor the
        // reason contains a colon and a space.
        if (line.rfind("would embed  ", 0) == 0) real = "embedded  " + line.substr(13, line.rfind(": ") - 13);
        // Here the reason stays, since a real failure gives it in the same words.
        if (line.rfind("would fail   ", 0) == 0) real = "FAILED    " + line.substr(13);
        for (const char* label : {"folder       ", "done         ", "skipped      "}) {
            // The first ten characters already hold the label and its narrower padding; the three
            // spaces after them are passed over.
            if (line.rfind(label, 0) == 0) real = line.substr(0, 10) + line.substr(13);
        }
        // Eighteen characters make up `files:   would be `, so the line goes on at `embedded into
        // 10 of 12 files`.
        if (line.rfind("files:   would be ", 0) == 0) real = "files:   " + line.substr(18);
        // This turns the count `1 would fail` in the total into `1 failed`. The space in front
        // keeps the search from matching a label at the start of a line.
        const std::size_t wouldFail = real.find(" would fail");
        if (wouldFail != std::string::npos) real.replace(wouldFail, 11, " failed");
        predicted += real + "\n";
    }
    // This run has to come last, since it changes the songs that the prediction was made from.
    const ToolRun real = run({"--folders", "--inherit", "Music"});
    EXPECT_EQ(real.status, dry.status);
    EXPECT_EQ(real.out, predicted);
}

TEST_F(CollectionTest, DryRunOfAPlainBatchNamesEachFilesFateAndKeepsTheExitStatus) {
    const ByteVector cover = png(400, 1);
    // A song whose only picture is a back cover: it still needs a front cover, and no warning is
    // expected for it.
    const ByteVector backFirst = concat({tag(3, backCover_), audio_});
    write("cover.png", cover);
    write("a.mp3", audio_);
    write("b.mp3", backFirst);
    write("done.mp3", embedded({}, cover, "image/png", audio_));
    write("notes.txt", notAudio_);
    const auto before = snapshot(path());

    // Six names for five different files, one of them missing. `./a.mp3` is another spelling of
    // a.mp3 and must be recognised as the same file, not by comparing the names as text.
    const ToolRun dry = run({"--dry-run", "cover.png", "a.mp3", "b.mp3", "done.mp3", "missing.mp3", "notes.txt", "./a.mp3"});
    EXPECT_EQ(dry.status, 1);
    // The total counts names, not files: 2 to embed, 1 done, 2 failing and 1 skipped make the 6
    // given.
    EXPECT_EQ(dry.out,
              "would embed  a.mp3: cover.png (it has no front cover)\n"
              "would embed  b.mp3: cover.png (it has no front cover)\n"
              "done         done.mp3: already has this cover\n"
              "would fail   missing.mp3: no such file\n"
              "would fail   notes.txt: " + kNotAudio + "\n" +
              "skipped      ./a.mp3: the same file as a.mp3\n"
              "cover.png: would be embedded into 2 of 6 files, 1 already done, 2 would fail, 1 skipped\n"
              "dry run: no file was changed\n");
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(snapshot(path()), before);

    // With the failing names left out the status is 0, so songs that would be changed or are done
    // already do not count as failures.
    const ToolRun fine = run({"--dry-run", "--quiet", "cover.png", "a.mp3", "b.mp3", "done.mp3"});
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.out.find("warning"), std::string::npos) << fine.out;

    // A cover that is refused is refused as in a real run.
    const ToolRun swapped = run({"--dry-run", "a.mp3", "cover.png"});
    // A refused cover ends with 1, like a song that fails; status 2 is kept for wrong options and
    // arguments.
    EXPECT_EQ(swapped.status, 1);
    EXPECT_NE(swapped.err.find("the cover comes first: mp3cover COVER MP3..."), std::string::npos) << swapped.err;
    EXPECT_EQ(snapshot(path()), before);
}

// One tag to try, and whether the tool should leave it alone; `what` names the case when a check
// fails.
struct DoneCase {
    std::string what;
    ByteVector firstPictures;  // the frames of the tag before any other
    bool done;
};

TEST_F(CollectionTest, OnlyExactlyTheSameFrontCoverCountsAsDone) {
    const ByteVector cover = png(500, 2);
    // Builds a picture frame with an empty description. Of the types used below, 3 is the front
    // cover, 4 the back cover and 0 any other picture.
    const auto apic = [](std::string_view mimeType, std::uint8_t type, const ByteVector& picture) {
        return frame23("APIC", concat({{0x00}, bytes(mimeType), {0x00, type, 0x00}, picture}));
    };
    // Only the last byte differs and the length stays the same, so a comparison of sizes, or of
    // just the beginning, would wrongly call it the same cover.
    ByteVector otherBytes = cover;
    otherBytes.back() ^= 0xFF;
    // To count as done, the first front cover in the tag must have the same label and exactly the
    // same bytes; its description does not matter. The longer picture begins with the whole cover
    // and adds one zero byte, so a match of the beginning is not enough.
    const DoneCase cases[] = {
        {"the same cover", apic("image/png", 3, cover), true},
        {"the same cover with a description", frame23("APIC", concat({{0x00}, bytes("image/png"), {0x00, 0x03},
                                                                      bytes("Front"), {0x00}, cover})),
         true},
        {"another type", apic("image/png", 0, cover), false},
        {"another label", apic("image/jpeg", 3, cover), false},
        {"one byte differs", apic("image/png", 3, otherBytes), false},
        {"a longer picture", apic("image/png", 3, concat({cover, {0x00}})), false},
        // The picture compared is the one an embed would replace, wherever it stands.
        {"a back cover first", concat({apic("image/png", 4, otherBytes), apic("image/png", 3, cover)}), true},
        {"a back cover of these bytes first", concat({apic("image/png", 4, cover), apic("image/png", 3, cover)}), true},
        {"behind another front cover", concat({apic("image/png", 3, otherBytes), apic("image/png", 3, cover)}), false},
        {"as a back cover only", apic("image/png", 4, cover), false},
    };
    write("cover.png", cover);
    for (const DoneCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The title behind the pictures and the ten bytes of padding are there to be kept: when
        // the song counts as done, they have to come back unchanged with the rest.
        const ByteVector song = concat({tag(3, concat({c.firstPictures, title_}), 10), audio_});
        // Written anew for each case, as the run before may have embedded the cover into it, and
        // the next case would then start from a finished song.
        write("song.mp3", song);
        const ToolRun result = run({"--quiet", "cover.png", "song.mp3"});
        EXPECT_EQ(result.status, 0);
        if (c.done) {
            // The line for the song is expected even with --quiet.
            EXPECT_EQ(result.out, "done      song.mp3: already has this cover\n"
                                  "cover.png: embedded into 0 of 1 file, 1 already done\n");
            EXPECT_EQ(read("song.mp3"), song);
        } else {
            EXPECT_EQ(result.out, "embedded  song.mp3\ncover.png: embedded into 1 of 1 file\n");
            EXPECT_NE(read("song.mp3"), song);
        }
    }
}

TEST_F(CollectionTest, FoldersThatCannotBeUsedAreNamedAndTheOthersStillGetTheirCovers) {
    // The name says JPEG but the content is GIF. The refusal has to come from the first bytes, not
    // from the extension.
    const ByteVector gif = concat({bytes("GIF89a"), patternBytes(60)});
    write("Music/Gif/cover.jpg", gif);
    write("Music/Gif/01.mp3", audio_);
    write("Music/Good/cover.jpg", jpeg(200, 3));
    write("Music/Good/01.mp3", audio_);
    write("song.mp3", audio_);
    // One PATH of each kind: a folder to walk, one that does not exist, a file, and a folder lying
    // inside the first. The last is reached twice and must not be counted or embedded twice.
    const ToolRun result = run({"--folders", "Music", "missing", "song.mp3", "Music/Good"});
    EXPECT_EQ(result.status, 1);
    // The three failures are Music/Gif, `missing` and song.mp3. The song in Music/Gif is never
    // tried, so the files total speaks of one song only.
    EXPECT_EQ(result.out,
              native("FAILED    Music/Gif: its cover Music/Gif/cover.jpg ") +
                  "is a GIF picture; a cover must be a PNG or JPEG; no file in it was changed; --force would embed it as "
                  "it is into this folder's MP3 files, labelled image/jpeg\n" +
                  native("folder    Music/Good: cover.jpg\n"
                         "embedded  Music/Good/01.mp3\n"
                         "FAILED    missing: no such folder\n"
                         "FAILED    song.mp3: is not a folder\n") +
                  // The PATH as given, the earlier name as the walk made it.
                  "skipped   Music/Good: the same folder as " + native("Music/Good") + ", walked already\n" +
                  "folders: 1 with a cover, 1 skipped, 3 failed\n"
                  "files:   embedded into 1 of 1 file\n");
    EXPECT_EQ(read("Music/Gif/01.mp3"), audio_);
    EXPECT_EQ(read("song.mp3"), audio_);

    const ToolRun forced = run({"--folders", "--force", "--quiet", "Music/Gif"});
    EXPECT_EQ(forced.status, 0) << forced.out;
    // With --force the GIF's bytes go in unchanged, and so does the label image/jpeg that the
    // refusal had announced.
    EXPECT_EQ(read("Music/Gif/01.mp3"), embedded({}, gif, "image/jpeg", audio_));
}

#ifndef _WIN32
TEST_F(CollectionTest, LinksAreNotFollowedAndAFileReachedTwiceGetsOneCover) {
    write("Music/A/cover.png", png(100, 1));
    write("Music/A/01.mp3", audio_);
    write("Music/B/cover.png", png(100, 2));
    // One file under two names, in folders with different covers. Embedding through both would let
    // the second cover replace the first, so the name reached first decides.
    fs::create_hard_link(path() / "Music/A/01.mp3", path() / "Music/B/same.mp3");
    // The target is read from Music/B, so this link too leads to Music/A/01.mp3.
    fs::create_symlink("../A/01.mp3", path() / "Music/B/linked.mp3");
    fs::create_directory_symlink("../A", path() / "Music/B/A again");
    const ToolRun result = run({"--folders", "Music"});
    // Skipped songs leave the status at 0; only failures raise it.
    EXPECT_EQ(result.status, 0) << result.out;
    // The linked folder `A again` gets no line, since Music/A was walked before it. The linked
    // song is named after same.mp3, although its name sorts first. Both count among the three
    // files, as skipped.
    EXPECT_EQ(result.out,
              "folder    Music/A: cover.png\n"
              "embedded  Music/A/01.mp3\n"
              "folder    Music/B: cover.png\n"
              "skipped   Music/B/same.mp3: the same file as Music/A/01.mp3\n"
              "skipped   Music/B/linked.mp3: a symbolic link, which --folders does not follow\n"
              "folders: 2 with a cover\n"
              "files:   embedded into 1 of 3 files, 2 skipped\n");
    EXPECT_EQ(read("Music/A/01.mp3"), embedded({}, png(100, 1), "image/png", audio_));

    // A PATH that is itself a link is walked.
    fs::create_directory_symlink("Music", path() / "Linked music");
    // The run above left the cover in this song, so finding it `done` under the link's own name
    // shows that the folder behind the link was really entered.
    const ToolRun throughLink = run({"--folders", "--dry-run", "Linked music"});
    EXPECT_NE(throughLink.out.find("done         Linked music/A/01.mp3: already has this cover\n"), std::string::npos)
        << throughLink.out;
}
#endif

// A folder below `base` whose path passes the system's limit for a name
// (4096 bytes on Linux, MAX_PATH under Windows), made and read here through
// names the system takes: an open folder (/proc/self/fd/N) on Linux, the
// \\?\ form on Windows.
class LongFolder {
public:
    LongFolder(const fs::path& base, std::size_t parts) {
        // Each part is one letter repeated 200 times, joined by `/`: 2 parts give 401 characters,
        // 22 parts give 4421. A single part stays below the usual limit of 255 for one name, so
        // only the whole path is too long.
        for (std::size_t i = 0; i < parts; ++i) relative_ += (i == 0 ? "" : "/") + std::string(200, char('a' + i % 26));
#ifdef _WIN32
        std::wstring full = fs::absolute(base).wstring() + L"\\" + fs::u8path(native(relative_)).wstring();
        system_ = L"\\\\?\\" + full;
        fs::create_directories(system_);
#else
        // The folder is opened only as a place to start from: O_PATH gives a descriptor that the
        // *at calls accept without opening the folder for reading. `base` itself must exist
        // already.
        int at = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        std::size_t start = 0;
        // Makes and enters one part at a time, each named from the folder just opened, so no call
        // is given a name longer than 200 bytes. If a step fails, `at` becomes -1 and the loop
        // ends.
        while (at >= 0 && start < relative_.size()) {
            std::size_t end = relative_.find('/', start);
            if (end == std::string::npos) end = relative_.size();
            const std::string part = relative_.substr(start, end - start);
            ::mkdirat(at, part.c_str(), 0755);
            // Opened before the parent is closed, because the name is looked up from there. This
            // call also decides whether the step worked; a part that existed already is simply
            // entered.
            const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(at);
            at = next;
            // Steps over the slash. After the last part `end` is the full length, so `start`
            // passes it and the loop ends.
            start = end + 1;
        }
        // The innermost folder stays open for the life of the object, since system_ leads through
        // this descriptor and means nothing once it is closed.
        folder_ = at;
        system_ = "/proc/self/fd/" + std::to_string(folder_);
#endif
    }
    ~LongFolder() {
#ifndef _WIN32
        if (folder_ >= 0) ::close(folder_);
#endif
    }
    // A copy would hold the same descriptor number and close it a second time, perhaps after the
    // number had been given to another file.
    LongFolder(const LongFolder&) = delete;
    LongFolder& operator=(const LongFolder&) = delete;

    // Parts are joined with `/` on each platform, so callers pass the result through native()
    // before they compare it with the tool's output.
    const std::string& relative() const { return relative_; }
    // Goes through system_, so the test can place and check files without relying on the tool's
    // own way with long paths.
    void write(const std::string& name, const ByteVector& bytes) const { writeFile(utf8Path(system_ / name), bytes); }
    ByteVector read(const std::string& name) const { return readFile(utf8Path(system_ / name)); }

private:
    std::string relative_;
    // The way to the folder that the system accepts; the tool is given the long path instead.
    fs::path system_;
#ifndef _WIN32
    int folder_ = -1;
#endif
};

// No song is passed over without a line: a folder past the path limit, a
// linked album folder (followed, once), a folder that cannot be read.
TEST_F(CollectionTest, LongPathsAndLinkedFoldersAreWalked) {
    // LongFolder opens its base but does not make it on Linux, so Music has to be there first.
    fs::create_directories(path() / "Music");
#ifdef _WIN32
    const LongFolder deep(path() / "Music", 2);  // 400 characters and more
#else
    const LongFolder deep(path() / "Music", 22);  // 4400 bytes and more
#endif
    deep.write("cover.png", png(100, 1));
    deep.write("01.mp3", audio_);
    const std::string song = native("Music/" + deep.relative() + "/01.mp3");
    const ToolRun walked = run({"--folders", "Music"});
    EXPECT_EQ(walked.status, 0) << walked.out << walked.err;
    EXPECT_EQ(walked.out, native("folder    Music/" + deep.relative()) + ": cover.png\nembedded  " + song +
                              "\nfolders: 1 with a cover\nfiles:   embedded into 1 of 1 file\n");
    EXPECT_EQ(deep.read("01.mp3"), embedded({}, png(100, 1), "image/png", audio_));
    // Named, and the way back.
    deep.write("01.mp3", audio_);
    // The same long folder in a plain batch, where both the cover and the song are named by paths
    // past the limit.
    const ToolRun named = run({native("Music/" + deep.relative() + "/cover.png"), song});
    EXPECT_EQ(named.out, "embedded  " + song + "\n" + native("Music/" + deep.relative() + "/cover.png") +
                             ": embedded into 1 of 1 file\n");
    const ToolRun removed = run({"--remove-cover", "--folders", "Music"});
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    // Removing the cover leaves a tag with no frames in front of the audio, not the bare audio the
    // song began as.
    EXPECT_EQ(deep.read("01.mp3"), concat({writtenTag({}), audio_}));
    // The long folder itself as the PATH.
    const ToolRun rooted = run({"--folders", "--dry-run", native("Music/" + deep.relative())});
    EXPECT_EQ(rooted.status, 0) << rooted.out << rooted.err;
    EXPECT_NE(rooted.out.find("would embed  " + song + ": "), std::string::npos) << rooted.out;

#ifndef _WIN32
    // A linked album from elsewhere is walked under the link's name; a link
    // back up or to a folder walked already gives no second line.
    write("Elsewhere/Album/folder.jpg", jpeg(90, 2));
    write("Elsewhere/Album/01.mp3", audio_);
    // Read from Music, the target is the album beside it. Elsewhere is not below the PATH given,
    // so its song can only be reached through this link.
    fs::create_directory_symlink("../Elsewhere/Album", path() / "Music/Linked");
    // Leads to the folder that holds both Music and Elsewhere, so walking it afresh would find the
    // two albums a second time. The total of 2 below, the long folder and the linked album, shows
    // that this does not happen.
    fs::create_directory_symlink("..", path() / "Music/Linked back");
    const ToolRun linked = run({"--folders", "--dry-run", "Music"});
    EXPECT_EQ(linked.status, 0) << linked.out;
    EXPECT_NE(linked.out.find("would embed  Music/Linked/01.mp3: Music/Linked/folder.jpg (it has no front cover)\n"),
              std::string::npos)
        << linked.out;
    EXPECT_NE(linked.out.find("folders: 2 with a cover\n"), std::string::npos) << linked.out;
#endif
}

#ifndef _WIN32
TEST_F(CollectionTest, AFolderThatCannotBeReadFailsWithALine) {
    write("Music/Open/cover.png", png(100, 1));
    write("Music/Open/01.mp3", audio_);
    write("Music/Shut/cover.png", png(100, 2));
    write("Music/Shut/01.mp3", audio_);
    write("Music/Listed only/01.mp3", audio_);
    // Another user has to be able to reach Music when the tool runs as nobody; without these
    // rights it would fail at the test folder and not at the two folders meant to fail.
    fs::permissions(path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path() / "Music/Shut", fs::perms::none);
    // Its names can be read, but not what they are.
    fs::permissions(path() / "Music/Listed only", fs::perms::owner_read | fs::perms::others_read);
    // Root reads every folder: the tool runs as nobody then.
    std::vector<std::string> arguments = {"--folders", "--dry-run", "Music"};
    // Run as an ordinary user, the test starts the tool directly and the permissions apply as they
    // are.
    std::string program = toolPath();
    if (::geteuid() == 0) {
        // util-linux's, in every Debian system.
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root, and no setpriv to run the tool as nobody";
        // setpriv's options go first, then the program it is to start, then that program's own
        // arguments, as in `setpriv --reuid=65534 ... mp3cover --folders --dry-run Music`.
        // `program` has to be inserted here, before the next line replaces it. Clearing the groups
        // takes away rights root's groups might still give.
        arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        program = "/usr/bin/setpriv";
    }
    const ToolRun result = runToolAt(program, arguments, path());
    // Given back before the checks, whatever they find: removing the songs inside needs write and
    // search rights on these folders.
    fs::permissions(path() / "Music/Shut", fs::perms::owner_all);
    fs::permissions(path() / "Music/Listed only", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("would fail   Music/Listed only: cannot be read (Permission denied)\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("would fail   Music/Shut: cannot be read (Permission denied)\n"), std::string::npos)
        << result.out;
    // The two closed folders are the only failures; Music/Open is still walked.
    EXPECT_NE(result.out.find("2 would fail"), std::string::npos) << result.out;
}
#endif

// One order for names on each platform: Explorer's on Windows (as the
// tool's own wildcards), the bytes of their names elsewhere.
TEST_F(CollectionTest, FoldersComeInThePlatformsOrderOfNames) {
    // `2` and `10` sort differently as numbers and as text, which is what tells the two orders
    // apart.
    for (const char* album : {"Music/2", "Music/10", "Music/b"}) {
        write(std::string(album) + "/cover.png", png(100, 1));
        write(std::string(album) + "/1.mp3", audio_);
    }
    write("Music/2/10.mp3", audio_);
    write("Music/2/9.mp3", audio_);
    const ToolRun result = run({"--folders", "--dry-run", "Music"});
    std::string order;
    // Collects the song from each `would embed` line: the text from the end of the 13-character
    // label to the next colon, so `would embed  Music/10/1.mp3: ...` adds `Music/10/1.mp3`. The
    // paths are relative and hold no colon of their own. The step of 13 moves past the label, so
    // that the search finds the next one.
    for (std::size_t at = 0; (at = result.out.find("would embed  ", at)) != std::string::npos; at += 13) {
        order += result.out.substr(at + 13, result.out.find(':', at) - at - 13) + "\n";
    }
#ifdef _WIN32
    // Digits count by their value here: folder 2 before 10, and song 9 before 10.
    EXPECT_EQ(order, native("Music/2/1.mp3\nMusic/2/9.mp3\nMusic/2/10.mp3\nMusic/10/1.mp3\nMusic/b/1.mp3\n"));
#else
    // By bytes `1` comes before `2`, so folder 10 leads. 1.mp3 stands before 10.mp3 because the
    // dot is a lower byte than `0`, and 9.mp3 comes last.
    EXPECT_EQ(order, "Music/10/1.mp3\nMusic/2/1.mp3\nMusic/2/10.mp3\nMusic/2/9.mp3\nMusic/b/1.mp3\n");
#endif
}

TEST_F(CollectionTest, FoldersWithNamesOutsideAscii) {
    // The names are written as UTF-8 bytes, so they do not depend on how the compiler reads the
    // source. A \x escape takes in each hex digit that follows, so a letter from a to f right
    // behind one would need the string to be split there.
    const std::string album = "M\xC3\xBAsica/Caf\xC3\xA9 \xE2\x99\xAB";  // "Música/Café ♫"
    const std::string song = album + "/01 \xE2\x98\x86.mp3";              // "01 ☆.mp3"
    // The capital C also checks that a cover's name is matched without regard to case.
    write(album + "/Cover.jpg", jpeg(250, 4));
    write(song, audio_);
    const ToolRun result = run({"--folders", "M\xC3\xBAsica"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, native("folder    " + album + ": Cover.jpg\n" + "embedded  " + song + "\n") +
                              "folders: 1 with a cover\nfiles:   embedded into 1 of 1 file\n");
    EXPECT_EQ(read(song), embedded({}, jpeg(250, 4), "image/jpeg", audio_));
}

// `message` is a part of what standard error must contain, so a case can give just the words that
// matter to it.
struct UsageCase {
    std::vector<std::string> arguments;
    std::string message;
};

TEST_F(CollectionTest, WrongUsageOfTheNewOptions) {
    write("song.mp3", audio_);
    // Neither cover.png nor run.txt exists in this test. The complaint has to be about the
    // arguments, and so must come before a missing file is noticed.
    const UsageCase cases[] = {
        {{"--folders"}, "--folders needs at least one folder"},
        {{"--inherit", "cover.png", "song.mp3"}, "--inherit applies only to --folders"},
        {{"--dry-run", "--show", "song.mp3"}, "--dry-run applies only to embedding, --remove-cover and --undo, not to --show"},
        {{"--dry-run"}, "name a cover and the MP3 files to embed it into"},
        {{"--folders", "--show", "."}, "cannot be combined"},
        {{"--max-bytes", "1MB", "cover.png", "song.mp3"},
         "--max-bytes wants the bytes a cover may have, a whole number from 10000 to 100000000, not '1MB'"},
        {{"--max-bytes", "9999", "cover.png", "song.mp3"}, "from 10000 to 100000000, not '9999'"},
        {{"--max-bytes", "200000", "--show", "song.mp3"}, "--max-bytes applies only to"},
        // A cover without songs stays wrong with a limit given: only songs alone are a batch.
        {{"--max-size", "500", "cover.png"}, "name the MP3 files after the cover cover.png"},
        {{"--remove-cover", "--folders"}, "--remove-cover --folders needs at least one folder"},
        {{"--record", "run.txt", "--dry-run", "--folders", "."}, "--record and --dry-run cannot be combined"},
        {{"--record", "run.txt", "--remove-cover", "song.mp3"}, "--record applies only to embedding"},
        {{"--undo", "run.txt", "song.mp3"}, "--undo takes no file names: the record names the songs"},
        {{"--undo", "run.txt", "--exclude", "x"}, "--exclude applies only to embedding and --remove-cover, not to --undo"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun result = run(c.arguments);
        // 2 marks wrong usage and sets it apart from 1, which the runs above give when a song,
        // folder or cover fails.
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Several cases name this song beside an option that would change it; a refused command must
    // not have begun its work.
    EXPECT_EQ(read("song.mp3"), audio_);
}

}  // namespace
}  // namespace zaver::test

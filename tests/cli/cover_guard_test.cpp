// What a collection's songs hold already decides what an embed may do: a
// larger front cover is kept, --if-missing leaves every cover alone, the
// dry run says what each holds, and --remove-cover takes a cover out again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/id3_bytes.h"
#include "cli_helpers.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace zaver::test {
namespace {

namespace fs = std::filesystem;


// Puts the picture in an APIC frame as a JPEG. The songs as they start and the songs as they
// should end both get their front covers here, so the two can be compared byte for byte.
ByteVector frontCover(const ByteVector& picture) { return frame23("APIC", coverPayload("image/jpeg", picture)); }


// The songs are built in memory first, and a test writes the ones it needs to the folder.
// GoogleTest makes a new fixture for each test, and the fields are const, so a test can change
// files but not the bytes it compares them with. The fields are initialised in the order they
// stand: `audio_`, the pictures and `title_` must stay above the songs that are joined from them.
class CoverGuardTest : public ToolFolderTest {
protected:

    // One album: songs with a larger, a smaller and the same cover, one
    // without, one with another cover of just as many pixels (not larger:
    // `>` it is, not `>=`) and one whose JPEG has no size header (a cover
    // all the same, for --if-missing).
    void makeAlbum() const {
        write("Music/Album/folder.jpg", cover_);
        write("Music/Album/1 larger.mp3", larger_);
        write("Music/Album/2 smaller.mp3", smaller_);
        write("Music/Album/3 same.mp3", same_);
        write("Music/Album/4 none.mp3", audio_);
        write("Music/Album/5 equal.mp3", equal_);
        write("Music/Album/6 headerless.mp3", headerless_);
    }

    // Each song ends with these bytes, so comparing a whole file also shows that the audio came
    // through a tag rewrite unchanged.
    const ByteVector audio_ = fakeAudio(3000);
    // 200 x 200 is 40,000 pixels, the number the others are measured against: `big_` has 1,960,000
    // and `tiny_` 14,400.
    const ByteVector cover_ = jpegOfSize(200, 200, 219, 0xC0, 1);
    const ByteVector big_ = jpegOfSize(1400, 1400, 219, 0xC0, 2);
    const ByteVector tiny_ = jpegOfSize(120, 120, 219, 0xC0, 3);
    const ByteVector title_ = frame23("TIT2", concat({{0x00}, bytes("Song")}));
    // The title frame is there to show that replacing a cover leaves the other frames in place;
    // see `withCover_` for the result.
    const ByteVector larger_ = concat({tag(3, concat({title_, frontCover(big_)}), 50), audio_});
    const ByteVector smaller_ = concat({tag(3, concat({title_, frontCover(tiny_)}), 50), audio_});
    // Built from the same parts as `onlyCover_`, so a bare song that has just been given the cover
    // is byte for byte one that a later run reports as done.
    const ByteVector same_ = concat({writtenTag(frontCover(cover_)), audio_});
    // 100 x 400 is 40,000 pixels, as many as 200 x 200 in another shape. It has no title, so once
    // its cover is replaced the song must equal `onlyCover_`.
    const ByteVector equal_ = concat({tag(3, frontCover(jpegOfSize(100, 400, 219, 0xC0, 4)), 50), audio_});
    // Begins as a JPEG does, then goes on with pattern bytes, so there is a picture but no size to
    // compare. Without a title here too, the replaced song equals `onlyCover_`.
    const ByteVector headerless_ =
        concat({tag(3, frontCover(concat({{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, patternBytes(60, 5)})), 50), audio_});
    // What songs 1 and 2 become when their cover is replaced: the title first, then the new cover,
    // under a newly written tag.
    const ByteVector withCover_ = concat({writtenTag(concat({title_, frontCover(cover_)})), audio_});
    const ByteVector onlyCover_ = concat({writtenTag(frontCover(cover_)), audio_});

};

// One row for each set of options: what the two runs print and what the songs hold afterwards.
struct GuardCase {
    // Put between the fixed options and the folder; empty stands for the default behaviour.
    std::vector<std::string> options;
    std::string dryRun;  // the lines of the dry run, then of the real run
    std::string run;
    ByteVector larger, smaller, none;  // the songs afterwards; `same` never changes
    bool coversReplaced;  // whether `equal` and `headerless` get the new cover
};

// Each row runs twice on a fresh album, dry and then for real, and both the printed text and the
// bytes of all six songs are checked.
TEST_F(CoverGuardTest, ALargerCoverIsKeptAndIfMissingLeavesEveryCoverAlone) {
    const std::string a = native("Music/Album");
    // 1400 x 1400 against 200 x 200 is 1,960,000 pixels against 40,000, so only song 1 is kept by
    // default. Both runs give the reason in the same words.
    const std::string kept = "its front cover of 1400 x 1400 pixels is larger than " + native("Music/Album/folder.jpg") +
                             " of 200 x 200 pixels, so it is kept; --replace-larger replaces it";
    // With no size there is nothing to find larger, so the default run replaces this cover;
    // --if-missing still skips it, because a cover is there.
    const std::string headerless = "it has a front cover of a pixel size its header does not give";
    // The totals account for all six songs: 4 embedded, 1 done and 1 kept by default; 1, 1 and 4
    // skipped with --if-missing; 5 and 1 with --replace-larger. Labels are padded to 13 columns in
    // the dry run and to 10 in the real one, and the comparison is exact, so the spaces count.
    const GuardCase cases[] = {
        {{},
         "folder       " + a + ": folder.jpg\n" +
             "would keep   " + a + "/1 larger.mp3: " + kept + "\n" +
             "would embed  " + a + "/2 smaller.mp3: " + a + "/folder.jpg (it has a front cover of 120 x 120 pixels)\n" +
             "done         " + a + "/3 same.mp3: already has this cover\n" +
             "would embed  " + a + "/4 none.mp3: " + a + "/folder.jpg (it has no front cover)\n" +
             "would embed  " + a + "/5 equal.mp3: " + a + "/folder.jpg (it has a front cover of 100 x 400 pixels)\n" +
             "would embed  " + a + "/6 headerless.mp3: " + a + "/folder.jpg (" + headerless + ")\n" +
             "folders: 1 with a cover\nfiles:   would be embedded into 4 of 6 files, 1 already done, 1 keeps its larger cover\n",
         "folder    " + a + ": folder.jpg\n" +
             "kept      " + a + "/1 larger.mp3: " + kept + "\n" +
             "embedded  " + a + "/2 smaller.mp3\n" +
             "done      " + a + "/3 same.mp3: already has this cover\n" +
             "embedded  " + a + "/4 none.mp3\n" +
             "embedded  " + a + "/5 equal.mp3\n" +
             "embedded  " + a + "/6 headerless.mp3\n" +
             "folders: 1 with a cover\nfiles:   embedded into 4 of 6 files, 1 already done, 1 keeps its larger cover\n",
         larger_, withCover_, onlyCover_, true},
        {{"--if-missing"},
         "folder       " + a + ": folder.jpg\n" +
             "skipped      " + a + "/1 larger.mp3: it has a front cover of 1400 x 1400 pixels already; --if-missing "
             "embeds only where there is none\n" +
             "skipped      " + a + "/2 smaller.mp3: it has a front cover of 120 x 120 pixels already; --if-missing "
             "embeds only where there is none\n" +
             "done         " + a + "/3 same.mp3: already has this cover\n" +
             "would embed  " + a + "/4 none.mp3: " + a + "/folder.jpg (it has no front cover)\n" +
             "skipped      " + a + "/5 equal.mp3: it has a front cover of 100 x 400 pixels already; --if-missing "
             "embeds only where there is none\n" +
             "skipped      " + a + "/6 headerless.mp3: " + headerless + " already; --if-missing embeds only where "
             "there is none\n" +
             "folders: 1 with a cover\nfiles:   would be embedded into 1 of 6 files, 1 already done, 4 have a cover already\n",
         "folder    " + a + ": folder.jpg\n" +
             "skipped   " + a + "/1 larger.mp3: it has a front cover of 1400 x 1400 pixels already; --if-missing embeds "
             "only where there is none\n" +
             "skipped   " + a + "/2 smaller.mp3: it has a front cover of 120 x 120 pixels already; --if-missing embeds "
             "only where there is none\n" +
             "done      " + a + "/3 same.mp3: already has this cover\n" +
             "embedded  " + a + "/4 none.mp3\n" +
             "skipped   " + a + "/5 equal.mp3: it has a front cover of 100 x 400 pixels already; --if-missing embeds "
             "only where there is none\n" +
             "skipped   " + a + "/6 headerless.mp3: " + headerless + " already; --if-missing embeds only where there "
             "is none\n" +
             "folders: 1 with a cover\nfiles:   embedded into 1 of 6 files, 1 already done, 4 have a cover already\n",
         larger_, smaller_, onlyCover_, false},
        {{"--replace-larger"},
         "folder       " + a + ": folder.jpg\n" +
             "would embed  " + a + "/1 larger.mp3: " + a + "/folder.jpg (it has a front cover of 1400 x 1400 pixels)\n" +
             "would embed  " + a + "/2 smaller.mp3: " + a + "/folder.jpg (it has a front cover of 120 x 120 pixels)\n" +
             "done         " + a + "/3 same.mp3: already has this cover\n" +
             "would embed  " + a + "/4 none.mp3: " + a + "/folder.jpg (it has no front cover)\n" +
             "would embed  " + a + "/5 equal.mp3: " + a + "/folder.jpg (it has a front cover of 100 x 400 pixels)\n" +
             "would embed  " + a + "/6 headerless.mp3: " + a + "/folder.jpg (" + headerless + ")\n" +
             "folders: 1 with a cover\nfiles:   would be embedded into 5 of 6 files, 1 already done\n",
         "folder    " + a + ": folder.jpg\n" +
             "embedded  " + a + "/1 larger.mp3\n" +
             "embedded  " + a + "/2 smaller.mp3\n" +
             "done      " + a + "/3 same.mp3: already has this cover\n" +
             "embedded  " + a + "/4 none.mp3\n" +
             "embedded  " + a + "/5 equal.mp3\n" +
             "embedded  " + a + "/6 headerless.mp3\n" +
             "folders: 1 with a cover\nfiles:   embedded into 5 of 6 files, 1 already done\n",
         withCover_, withCover_, onlyCover_, true},
    };
    for (const GuardCase& c : cases) {
        // Names the row in a failure message, as the checks below are the same lines for all rows.
        SCOPED_TRACE(c.options.empty() ? "default" : c.options.front());
        // The row before has rewritten songs, which would now be reported as done. On the first
        // pass there is no folder yet, and remove_all accepts that.
        fs::remove_all(path() / "Music");
        makeAlbum();
        std::vector<std::string> arguments = {"--folders", "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("Music");
        // A copy, so that --dry-run does not reach the real run.
        std::vector<std::string> dry = arguments;
        dry.push_back("--dry-run");
        // The dry run has to come first: the real run must meet the same untouched songs that were
        // foretold.
        const ToolRun foretold = run(dry);
        EXPECT_EQ(foretold.status, 0) << foretold.err;
        // The rows leave out this last line, as it is the same for all of them. native() goes over
        // the whole text, so the rows can write their separators as `/`.
        EXPECT_EQ(foretold.out, native(c.dryRun) + "dry run: no file was changed\n");
        // Song 4 is embedded into in all three rows and song 1 only with --replace-larger, so a
        // dry run that wrote would show here.
        EXPECT_EQ(read("Music/Album/1 larger.mp3"), larger_);
        EXPECT_EQ(read("Music/Album/4 none.mp3"), audio_);

        const ToolRun done = run(arguments);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, native(c.run));
        EXPECT_EQ(read("Music/Album/1 larger.mp3"), c.larger);
        EXPECT_EQ(read("Music/Album/2 smaller.mp3"), c.smaller);
        // Done in all three rows, and done means that the file keeps its exact bytes.
        EXPECT_EQ(read("Music/Album/3 same.mp3"), same_);
        EXPECT_EQ(read("Music/Album/4 none.mp3"), c.none);
        // Songs 5 and 6 had no other frame, so a replaced cover leaves just the bytes of
        // `onlyCover_`.
        EXPECT_EQ(read("Music/Album/5 equal.mp3"), c.coversReplaced ? onlyCover_ : equal_);
        EXPECT_EQ(read("Music/Album/6 headerless.mp3"), c.coversReplaced ? onlyCover_ : headerless_);
    }
}

// Three songs cover the cases: one with more frames than the cover, one with no tag at all and one
// with nothing but the cover.
TEST_F(CoverGuardTest, RemoveCoverTakesTheFrontCoverOutAndKeepsTheRest) {
    // Written out by hand because the picture type must differ: text encoding, MIME type and its
    // ending zero, then type 4, which is the back cover in ID3v2, and an empty description.
    const ByteVector back = frame23("APIC", concat({{0x00}, bytes("image/jpeg"), {0x00, 0x04, 0x00}, tiny_}));
    // The back cover stands before the front one, so taking out the first APIC frame would be
    // wrong. The sizes tell which was meant: 1400 x 1400 is the front, 120 x 120 the back.
    write("a.mp3", concat({tag(3, concat({title_, back, frontCover(big_)}), 50), audio_}));
    write("b.mp3", audio_);
    write("c.mp3", onlyCover_);
    const ByteVector before = read("a.mp3");

    const ToolRun dry = run({"--remove-cover", "--dry-run", "a.mp3", "b.mp3", "c.mp3"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "would remove  a.mp3: its front cover of 1400 x 1400 pixels\n"
                       "done          b.mp3: has no front cover\n"
                       "would remove  c.mp3: its front cover of 200 x 200 pixels\n"
                       "the front cover would be removed from 2 of 3 files, 1 had none\n"
                       "dry run: no file was changed\n");
    // The file with the most to lose is compared whole after the dry run.
    EXPECT_EQ(read("a.mp3"), before);

    const ToolRun removed = run({"--remove-cover", "a.mp3", "b.mp3", "c.mp3"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed   a.mp3: its front cover of 1400 x 1400 pixels\n"
                           "done      b.mp3: has no front cover\n"
                           "removed   c.mp3: its front cover of 200 x 200 pixels\n"
                           "front cover removed from 2 of 3 files, 1 had none\n");
    // The other frames in their order, a back cover too; the audio as it was.
    EXPECT_EQ(read("a.mp3"), concat({writtenTag(concat({title_, back})), audio_}));
    // A song without a tag is not given an empty one.
    EXPECT_EQ(read("b.mp3"), audio_);
    // Where the cover was the only frame, an empty tag stays; the file does not go back to bare
    // audio.
    EXPECT_EQ(read("c.mp3"), concat({writtenTag({}), audio_}));

    // A way back: embedding again, then removing, leaves the tag without it.
    write("cover.jpg", cover_);
    // Both steps are asserted, since the bytes below mean something only if the cover went in and
    // came out again. The song began as bare audio and ends with an empty tag.
    ASSERT_EQ(run({"cover.jpg", "b.mp3"}).status, 0);
    ASSERT_EQ(run({"--remove-cover", "b.mp3"}).status, 0);
    EXPECT_EQ(read("b.mp3"), concat({writtenTag({}), audio_}));

    // A picture named as a song is an error, unlike a song without a cover: the exit status is 1.
    const ToolRun picture = run({"--remove-cover", "cover.jpg"});
    EXPECT_EQ(picture.status, 1);
    EXPECT_NE(picture.out.find("FAILED    cover.jpg: is a JPEG picture, not an MP3"), std::string::npos) << picture.out;
}

// The way back from a whole run: --record writes down what it embedded,
// --undo takes out those covers, and only those, or puts back what they
// replaced; --remove-cover --folders takes every front cover out.
TEST_F(CoverGuardTest, ARecordedRunIsTakenBackAndOnlyThatRun) {
    // Songs 1 to 4 stay as the album has them, and song 5 gives way to one that is changed after
    // the run.
    makeAlbum();
    // The songs for the guard's slips have no part in a way back.
    fs::remove(path() / "Music/Album/5 equal.mp3");
    fs::remove(path() / "Music/Album/6 headerless.mp3");
    // Starts bare, so the run embeds into it and records it.
    write("Music/Album/5 later.mp3", audio_);
    // --replace-larger brings song 1 into the run, so that there is a larger cover to put back.
    // Songs 1, 2, 4 and 5 are embedded into and song 3 is done already, which makes the 4 files
    // that --undo counts below.
    const ToolRun embedded = run({"--folders", "--replace-larger", "--record", "run.txt", "Music"});
    ASSERT_EQ(embedded.status, 0) << embedded.out << embedded.err;
    EXPECT_NE(embedded.err.find("recorded in run.txt; mp3cover --undo run.txt takes it back"), std::string::npos)
        << embedded.err;
    // Changed by someone else after the run: not the run's to take back.
    const ByteVector later = concat({writtenTag(frontCover(tiny_)), audio_});
    // Now holds a 120 x 120 cover where the run had put its 200 x 200 one.
    write("Music/Album/5 later.mp3", later);
    // A record is never written over.
    const ToolRun again = run({"--folders", "--record", "run.txt", "Music"});
    // Song 5 now has a smaller cover than folder.jpg, so this run would replace it if it got that
    // far. That it still equals `later` at the end shows the refusal came before any embedding.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("the record run.txt exists already"), std::string::npos) << again.err;

    // The run was given the relative `Music`, but --undo names the songs by their absolute paths.
    const std::string full = utf8Path(fs::absolute(path() / "Music/Album"));
    const std::string kLeft = "its front cover is not the one the run embedded any more, so it is left as it is";
    const ToolRun dry = run({"--undo", "run.txt", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // Song 3 has no line: the run did not embed into it, so it is not the run's to undo.
    EXPECT_EQ(dry.out, "would remove  " + native(full + "/1 larger.mp3") +
                           ": the cover the run embedded; its front cover from before (1400 x 1400 pixels) is put back\n"
                           "would remove  " + native(full + "/2 smaller.mp3") +
                           ": the cover the run embedded; its front cover from before (120 x 120 pixels) is put back\n"
                           "would remove  " + native(full + "/4 none.mp3") +
                           ": the cover the run embedded (it had none before)\n"
                           "skipped       " + native(full + "/5 later.mp3") + ": " + kLeft + "\n"
                           "would be undone in 3 of 4 files, 1 changed since and left alone\n"
                           "dry run: no file was changed\n");
    // The real undo is checked by its totals and then by the bytes of each song.
    const ToolRun undone = run({"--undo", "run.txt"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_NE(undone.out.find("undone in 3 of 4 files, 1 changed since and left alone\n"), std::string::npos) << undone.out;
    // The replaced frames whole, where the cover stood; the song that held
    // this cover before the run keeps it.
    EXPECT_EQ(read("Music/Album/1 larger.mp3"), concat({writtenTag(concat({title_, frontCover(big_)})), audio_}));
    // The old cover is back behind the title, but under a newly written tag, so the file is
    // compared with writtenTag() and not with `smaller_`.
    EXPECT_EQ(read("Music/Album/2 smaller.mp3"), concat({writtenTag(concat({title_, frontCover(tiny_)})), audio_}));
    // Its cover is the very picture the run embedded elsewhere, so looking at the picture alone
    // would wrongly take it out.
    EXPECT_EQ(read("Music/Album/3 same.mp3"), same_);
    // It had no tag before the run; undoing takes the cover out and leaves the empty tag.
    EXPECT_EQ(read("Music/Album/4 none.mp3"), concat({writtenTag({}), audio_}));
    EXPECT_EQ(read("Music/Album/5 later.mp3"), later);

    // Removing goes by what a song holds now, not by the record, so the covers of songs 3 and 5 go
    // too. Only song 4, with its empty tag, has none: 4 of 5.
    const ToolRun removed = run({"--remove-cover", "--folders", "Music"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed   " + native("Music/Album/1 larger.mp3") + ": its front cover of 1400 x 1400 pixels\n" +
                               "removed   " + native("Music/Album/2 smaller.mp3") + ": its front cover of 120 x 120 pixels\n" +
                               "removed   " + native("Music/Album/3 same.mp3") + ": its front cover of 200 x 200 pixels\n" +
                               "done      " + native("Music/Album/4 none.mp3") + ": has no front cover\n" +
                               "removed   " + native("Music/Album/5 later.mp3") + ": its front cover of 120 x 120 pixels\n" +
                               "front cover removed from 4 of 5 files, 1 had none\n");
    // The restored cover is gone again and the title is still there.
    EXPECT_EQ(read("Music/Album/1 larger.mp3"), concat({writtenTag(title_), audio_}));
}

// Embedding and removing both rewrite the song, so --keep-times is tried with each.
TEST_F(CoverGuardTest, KeepTimesGivesEachSongItsTimesAgain) {
    write("cover.jpg", cover_);
    write("a.mp3", audio_);
    write("b.mp3", audio_);
    // As the file system keeps it, which may be coarser than the clock.
    for (const char* name : {"a.mp3", "b.mp3"}) {
        // 400 days back is far enough that a newly written file cannot be taken for an old one.
        fs::last_write_time(path() / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
    const auto old = fs::last_write_time(path() / "a.mp3");

    const ToolRun kept = run({"--keep-times", "cover.jpg", "a.mp3"});
    EXPECT_EQ(kept.status, 0) << kept.out << kept.err;
    EXPECT_EQ(kept.out, "embedded  a.mp3\ncover.jpg: embedded into 1 of 1 file\n");
    // Shows that the song was really rewritten; an untouched file would keep its time as well.
    EXPECT_EQ(read("a.mp3"), onlyCover_);
    EXPECT_EQ(fs::last_write_time(path() / "a.mp3"), old);
    const ToolRun removed = run({"--keep-times", "--remove-cover", "a.mp3"});
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(fs::last_write_time(path() / "a.mp3"), old);

    // Without the option a song is as new as its content.
    ASSERT_EQ(run({"cover.jpg", "b.mp3"}).status, 0);
    // `old` is 400 days ago, so adding 300 days gives a moment about 100 days ago, which a song
    // written just now is well past. The margin also covers the small gap between the times set
    // for the two songs.
    EXPECT_GT(fs::last_write_time(path() / "b.mp3"), old + std::chrono::hours(24 * 300));
#ifndef _WIN32
    // The access time too.
    write("c.mp3", audio_);
    // utimensat takes the access time first and the modification time second. They differ, so
    // swapping them would show.
    const struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (path() / "c.mp3").c_str(), times, 0), 0);
    ASSERT_EQ(run({"--keep-times", "cover.jpg", "c.mp3"}).status, 0);
    struct stat status {};
    // Looked up straight after the run, without reading the file in between, as reading could move
    // the access time.
    ASSERT_EQ(::stat((path() / "c.mp3").c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(status.st_mtim.tv_sec, 1100000000);
#endif
}

// First a folder run that fails without --exclude, then the same folders with it, then a batch of
// named files.
TEST_F(CoverGuardTest, ExcludeLeavesFilesAndFoldersOutOfARun) {
    write("Music/A/cover.jpg", cover_);
    write("Music/A/01.mp3", audio_);
    // Named as an MP3 but beginning with the FLAC marker, so a run that takes it in fails.
    write("Music/A/02.flac.mp3", concat({bytes("fLaC"), patternBytes(100)}));
    write("Music/A/Demos/01.mp3", audio_);
    write("Music/B/cover.jpg", cover_);
    write("Music/B/01.mp3", audio_);

    const ToolRun failing = run({"--folders", "Music"});
    EXPECT_EQ(failing.status, 1);  // the FLAC, every time, without --exclude
    // Takes out what the failing run may have embedded, so that the next one has a song to embed
    // into and does not report it as done.
    ASSERT_EQ(run({"--remove-cover", native("Music/A/01.mp3"), native("Music/A/Demos/01.mp3"), native("Music/B/01.mp3")})
                  .status,
              0);

    // Three kinds of pattern in one run: a wildcard on file names, a folder's name and a path. The
    // option is given both with a space and with `=`. Of all the songs only Music/A/01.mp3 is
    // left.
    const ToolRun result = run({"--folders", "--exclude", "*.flac.mp3", "--exclude=Demos", "--exclude", "Music/B", "Music"});
    EXPECT_EQ(result.status, 0) << result.out;
    // Exact text, so an excluded song or folder may not appear even as skipped, nor count in the
    // totals.
    EXPECT_EQ(result.out, native("folder    Music/A: cover.jpg\nembedded  Music/A/01.mp3\n") +
                              "folders: 1 with a cover\nfiles:   embedded into 1 of 1 file\n");
    EXPECT_EQ(read("Music/A/Demos/01.mp3"), audio_);

    // A plain batch, the pattern against the name.
    write("x.mp3", audio_);
    write("y.flac.mp3", concat({bytes("fLaC"), patternBytes(100)}));
    // Excluding also beats naming a file outright: y.flac.mp3 is on the command line, yet the
    // total is 1 of 1 and the exit status 0.
    const ToolRun plain = run({"--exclude", "*.flac.mp3", native("Music/A/cover.jpg"), "x.mp3", "y.flac.mp3"});
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(plain.out, "embedded  x.mp3\n" + native("Music/A/cover.jpg") + ": embedded into 1 of 1 file\n");
}

// Two ways of naming the wrong thing, each answered with a hint on what to name or use instead.
TEST_F(CoverGuardTest, AFolderThatIsNamedBelowItsCoverSaysSo) {
    write("Music/Album/folder.jpg", cover_);
    write("Music/Album/CD1/01.mp3", audio_);
    // --inherit hands a cover down from a walked folder, but the walk starts at CD1, below the
    // folder that holds the picture. That is no failure, so the status is 0 and the hint is all
    // the user gets.
    const ToolRun result = run({"--folders", "--inherit", native("Music/Album/CD1")});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("; the folder that holds it has the cover " + native("Music/Album/folder.jpg") +
                              ", which --folders takes only for the folders below the PATH it walks: name that folder\n"),
              std::string::npos)
        << result.out;
    // Here --folders is missing and a folder stands where a song should, so the message points to
    // that option.
    const ToolRun hint = run({native("Music/Album/folder.jpg"), native("Music/Album")});
    EXPECT_NE(hint.out.find("is a directory, not a file; --folders gives each folder below a PATH its own cover"),
              std::string::npos);
}

}  // namespace
}  // namespace zaver::test

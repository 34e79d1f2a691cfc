// `mp3cover COVER MP3...`: one picture into many MP3s through the library's
// one export, one line per file and a summary on standard output. Also the
// batch itself, which --folders runs with a cover per folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch_options.h"
#include "library.h"
#include "plan.h"

namespace mp3cover {

struct EmbedRequest {
    std::string cover;
    std::vector<std::string> mp3s;
    BatchOptions batch;
};

// 0 when every file got the cover (or had it already), 1 when any did not.
// In a dry run, 1 when any would be refused before the library is called.
int embedCover(const EmbedRequest& request);

struct CoverProblem {
    std::string message;
    std::string forceWould;  // what --force would do instead, when it would use the cover
    bool aboutCover = true;  // the message follows the cover's name
};

// `mp3cover song.mp3 cover.jpg`: a song where the cover belongs and a
// picture among the MP3s; --force must not make the picture a song.
std::optional<CoverProblem> swappedArguments(const std::string& cover, const std::vector<std::string>& mp3s);

// What is wrong with the cover, if anything; what its label will get wrong
// goes to `warnings`, unless `quiet`.
std::optional<CoverProblem> checkCover(const std::string& cover, bool force, bool quiet,
                                       std::vector<std::string>& warnings);

// The cover checked and made ready (scaled with --max-size), or none after
// saying why on standard error. Its warnings and notes go to the lists.
std::optional<Cover> coverForBatch(const std::string& cover, const BatchOptions& options,
                                   std::vector<std::string>& warnings, std::vector<std::string>& notes,
                                   std::optional<CoverProblem>& problem);

// Why the tool would not hand `mp3` to the library; none when it would.
// Only what the file is decides, so that the library's own cause is the one
// reported when it cannot open or write the file; a dry run, which cannot
// ask the library, also tries opening it for writing.
std::optional<std::string> refusalBeforeEmbedding(const std::string& mp3, bool force, bool dryRun);

// The same for --remove-cover, which needs a tag and never a forced file.
std::optional<std::string> refusalBeforeRewriting(const std::string& mp3, bool dryRun);

// `mp3s` without those that an --exclude pattern leaves out.
std::vector<std::string> withoutExcluded(const std::vector<std::string>& mp3s, const std::vector<std::string>& excludes);

// A file named before (under any name) is skipped, its cover itself refused.
void markRepeats(Plan& plan);

// What a batch does to one file of its plan, on some thread.
using FileAction = std::function<Outcome(const PlanItem& item)>;

// Runs `act` on what the plan holds, `jobs` files at a time (0: the
// default), with a progress line and the lines in plan order; Ctrl-C, a
// closed terminal or a termination request ends it early.
// `settle`, when given, is asked for each item's final outcome on the
// reporting thread, in plan order, before its line is printed; it may wait
// for later items' work.
Counts runPlan(Plan& plan, unsigned jobs, const FileAction& act,
               const std::function<void(PlanItem&)>& settle = {});

// The embed of a file of the plan through the library's export.
// With `staged` (POSIX), songs are made durable in groups, each line only
// once its song is on the disk (staged_embeds.h).
class StagedEmbeds;
FileAction embedAction(const Plan& plan, const BatchOptions& options, SetMp3CoverArt setCover,
                       StagedEmbeds* staged = nullptr);

// The embeds of a plan, run as runPlan runs them: in groups made durable
// together where the platform has them, else one call a song; with a
// `record`, recorded one call a song.
class RunRecord;
Counts runEmbeds(Plan& plan, const BatchOptions& options, SetMp3CoverArt setCover, RunRecord* record);

// With --keep-times, runs `rewrite` and gives the file its times again after
// it succeeded; the outcome says when they could not be kept.
Outcome keepingTimes(const PlanItem& item, bool keepTimes, const std::function<Outcome()>& rewrite);

// The library's export; none, with the reason said, when the tool cannot
// have it (on Windows, a tool copied without its DLL).
SetMp3CoverArt loadLibrary();

// "embedded into 3 of 4 files, 1 failed", as a summary says it.
std::string fileSummary(const Counts& counts, bool dryRun);

// ", 463 not done; run again to finish" after an interruption; else nothing.
std::string notDoneSummary(const Counts& counts);

// The lines above the summary: how many AppleDouble companions were left
// out, and each file left alone for what players would lose.
void printLeftAlone(const Counts& counts, std::size_t companions, bool dryRun);

// The jobs asked for, or (0) as many as there are cores, fewer for a big cover.
unsigned jobsFor(const Plan& plan, unsigned asked);

}  // namespace mp3cover

#include "embed.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "audio_kind.h"
#include "batch.h"
#include "companions.h"
#include "heap.h"
#include "opening_pass.h"
#include "file_times.h"
#include "name_patterns.h"
#include "console.h"
#include "dry_run.h"
#include "failure_reason.h"
#include "file_identity.h"
#include "files.h"
#include "id3/picture.h"
#include "inspect/file_kind.h"
#include "library.h"
#include "picture_kind.h"
#include "progress.h"
#include "signals.h"
#ifdef MP3COVER_STAGED_BATCHES
#include "staged_embeds.h"
#endif
#include "warnings.h"
#include "run_record.h"
#include "system_name.h"

namespace mp3cover {
namespace {

// Below this many files the per-file lines say enough.
constexpr std::size_t kProgressThreshold = 5;

// Each job holds a copy of the picture and an old tag; a 32-bit process
// must not run out of address space for a big cover.
constexpr std::uintmax_t kPictureMemoryBudget = std::uintmax_t{512} << 20;
constexpr std::uintmax_t kOldTagAllowance = std::uintmax_t{1} << 20;
// A song's own cover is decoded when its turn comes: a 4000 x 4000 picture
// and its scaled copy, as RGBA, take about this much.
constexpr std::uintmax_t kOwnCoverAllowance = std::uintmax_t{96} << 20;

// An empty result means neither PNG nor JPEG, and `checkCover` tests for just that.
std::string_view pictureFormat(zaver::inspect::FileKind kind) {
    switch (kind) {
    case zaver::inspect::FileKind::png:
        return "PNG";
    case zaver::inspect::FileKind::jpeg:
        return "JPEG";
    default:
        return {};
    }
}

// A tag at the start is enough, whatever follows it: only the first bytes are looked at.
bool isMp3(zaver::inspect::FileKind kind) {
    return kind == zaver::inspect::FileKind::id3Tag || kind == zaver::inspect::FileKind::mpegAudio;
}

// What a cover that is no PNG or JPEG is by its content, after its name.
std::string contentDescription(const Bytes& start) {
    using zaver::inspect::FileKind;
    const FileKind kind = zaver::inspect::sniffFileKind(start.data(), start.size());
    if (isMp3(kind)) return "looks like an MP3, not a picture";
    if (const auto picture = pictureKind(start.data(), start.size())) {
        return "is a " + std::string(*picture) + " picture, not a PNG or JPEG";
    }
    if (kind == FileKind::text) return "is a text file, not a picture";
    return "is neither a PNG nor a JPEG picture";
}

// Why a cover is refused by its content; none for a PNG or JPEG. The worst
// slip is a forgotten cover: `mp3cover *.mp3` would put the first song into
// every other file.
std::optional<std::string> contentRefusal(const Bytes& start) {
    using zaver::inspect::FileKind;
    const FileKind kind = zaver::inspect::sniffFileKind(start.data(), start.size());
    if (kind == FileKind::png || kind == FileKind::jpeg) return std::nullopt;
    if (isMp3(kind)) return "looks like an MP3, not a picture: did you forget the cover?";
    if (const auto picture = pictureKind(start.data(), start.size())) {
        return "is a " + std::string(*picture) + " picture; a cover must be a PNG or JPEG";
    }
    return contentDescription(start);
}

}  // namespace

std::optional<CoverProblem> checkCover(const std::string& cover, bool force, bool quiet,
                                       std::vector<std::string>& warnings) {
    if (auto problem = inputProblem(cover)) return CoverProblem{*problem, {}};
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(SystemName(cover).path(), error);
    if (error) return CoverProblem{"cannot be examined (" + error.message() + ")", {}};
    if (length == 0) return CoverProblem{"is empty", {}};
    const std::string_view mimeType = zaver::id3::mimeTypeForPath(cover);
    if (!zaver::id3::pictureFitsInTag(length, mimeType)) {
        return CoverProblem{"is too big for an ID3v2 tag (" + std::to_string(length) + " bytes)", {}};
    }
    std::string problem;
    const auto start = readPrefix(cover, zaver::inspect::kSniffLength, problem);
    if (!start) return CoverProblem{problem, {}};

    const zaver::inspect::FileKind kind = zaver::inspect::sniffFileKind(start->data(), start->size());
    // A song as the cover would go into every other song as its picture:
    // never, not even with --force.
    if (isMp3(kind)) return CoverProblem{*contentRefusal(*start), {}};
    if (const std::string_view audio = otherAudioInFile(cover, *start); !audio.empty()) {
        return CoverProblem{"is " + std::string(audio) + " audio, not a picture: did you forget the cover?", {}};
    }
    if (auto refusal = contentRefusal(*start); refusal && !force) {
        return CoverProblem{*refusal, "embed " + cover + " as it is into every MP3 named after it, labelled " +
                                          std::string(mimeType)};
    }
    if (quiet) return std::nullopt;
    // A PNG or JPEG gets its own label whatever its name (readyCover).
    if (pictureFormat(kind).empty()) {
        warnings.push_back(cover + " " + contentDescription(*start) + "; it is embedded as " + std::string(mimeType) +
                           " anyway");
    }
    return std::nullopt;
}

// Both signs are needed: the cover starts like an MP3 and one of the MP3s is a picture. A song as
// cover with no picture in the list is left to `checkCover`, which names the forgotten cover
// instead. Files that cannot be read are passed over here, since their own checks report them
// later.
std::optional<CoverProblem> swappedArguments(const std::string& cover, const std::vector<std::string>& mp3s) {
    std::string ignored;
    const auto coverStart = readPrefix(cover, zaver::inspect::kSniffLength, ignored);
    if (!coverStart || !isMp3(zaver::inspect::sniffFileKind(coverStart->data(), coverStart->size()))) return std::nullopt;
    for (const std::string& mp3 : mp3s) {
        const auto start = readPrefix(mp3, zaver::inspect::kSniffLength, ignored);
        if (!start) continue;
        if (const auto picture = pictureKind(start->data(), start->size())) {
            // The message names both files itself, hence `aboutCover` is false and the cover's
            // name is not put before it.
            return CoverProblem{"the cover comes first: mp3cover COVER MP3... (" + cover + " looks like an MP3, " +
                                    mp3 + " is a " + std::string(*picture) + " picture)",
                                {}, false};
        }
    }
    return std::nullopt;
}

namespace {

// What keeps the file from being a song by its content; none when it may be one.
std::optional<std::string> contentRefusal(const std::string& mp3, const Bytes& start) {
    // Refuses only what is recognised as something else. Unknown content gives none, and
    // `refusalBeforeEmbedding` then decides whether it needs --force.
    if (const auto picture = pictureKind(start.data(), start.size())) {
        return "is a " + std::string(*picture) + " picture, not an MP3; a picture is never tagged, not even with --force";
    }
    if (const std::string_view audio = otherAudioInFile(mp3, start); !audio.empty()) {
        return "is " + std::string(audio) + " audio, not MPEG audio; other kinds of audio are never tagged, not even "
               "with --force (--exclude leaves such files out)";
    }
    return std::nullopt;
}

// What only a dry run asks: whether the library could open the file for
// writing, in the system's words for what it would say.
std::optional<std::string> writeRefusal(const std::string& mp3) {
    // Asked last, after the checks of content, so that a file that is both a picture and
    // write-protected is reported as a picture.
    const auto code = writeOpenError(mp3);
    if (!code) return std::nullopt;
    return "cannot be opened for writing: " + openFailureReason(*code, mp3);
}

// A folder among the MP3s gets a hint at --folders added to the plain reason; other problems pass
// through unchanged.
std::optional<std::string> fileRefusal(const std::string& mp3) {
    if (auto problem = inputProblem(mp3)) {
        if (*problem == kIsDirectory) return *problem + "; --folders gives each folder below a PATH its own cover";
        return *problem;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> refusalBeforeEmbedding(const std::string& mp3, bool force, bool dryRun) {
    if (auto problem = fileRefusal(mp3)) return *problem;
    std::string problem;
    const auto start = readPrefix(mp3, zaver::inspect::kSniffLength, problem);
    if (start) {
        if (auto refusal = contentRefusal(mp3, *start)) return *refusal;
        // A tag alone would make it no song either.
        if (start->empty()) return std::string("is empty: there is no audio to give a cover, not even with --force");
        if (!force && !zaver::inspect::looksLikeMpegAudio(start->data(), start->size())) {
            return "does not look like MPEG audio (neither an ID3 tag nor an MPEG frame sync at its start); "
                   "--force tags it anyway";
        }
    }
    // A file the tool cannot read is the library's to explain.
    if (dryRun) return writeRefusal(mp3);
    return std::nullopt;
}

// Unlike `refusalBeforeEmbedding`, this does not ask whether the file looks like MPEG audio, so
// there is no `force` to pass: a file of unknown content gets through.
std::optional<std::string> refusalBeforeRewriting(const std::string& mp3, bool dryRun) {
    if (auto problem = fileRefusal(mp3)) return *problem;
    std::string problem;
    if (const auto start = readPrefix(mp3, zaver::inspect::kSniffLength, problem)) {
        if (auto refusal = contentRefusal(mp3, *start)) return *refusal;
    }
    if (dryRun) return writeRefusal(mp3);
    return std::nullopt;
}

// Keeps the order of the names, which becomes the order of the plan and of the lines printed.
// Repeated names stay in the list, for `markRepeats` to deal with.
std::vector<std::string> withoutExcluded(const std::vector<std::string>& mp3s, const std::vector<std::string>& excludes) {
    const NamePatterns patterns(excludes);
    if (patterns.empty()) return mp3s;
    std::vector<std::string> kept;
    for (const std::string& mp3 : mp3s) {
        if (!patterns.excludesPath(mp3)) kept.push_back(mp3);
    }
    return kept;
}

// The times are put back only after a rewrite: a file that failed or was done already returns at
// once. Times that cannot be kept do not make the outcome a failure, since the rewrite itself
// worked; its kind stays and the reason is extended. An empty reason becomes "its times could not
// be kept (...)", while an existing one is followed by "; " and the same words.
Outcome keepingTimes(const PlanItem& item, bool keepTimes, const std::function<Outcome()>& rewrite) {
    Outcome outcome = rewrite();
    if (!keepTimes || outcome.kind == Outcome::Kind::failed || outcome.kind == Outcome::Kind::done) return outcome;
    // Starts as the reason noted when the times were taken, which is what the message gives if
    // there are none to restore; otherwise `restore` is handed the same string for its own reason.
    std::string problem = item.timesProblem;
    if (!item.times || !item.times->restore(item.name, problem)) {
        outcome.reason = (outcome.reason.empty() ? "" : outcome.reason + "; ") + "its times could not be kept (" +
                         problem + ")";
    }
    return outcome;
}

namespace {

// Said before anything is embedded, in the order of the lines.
void warnBeforeEmbedding(const Plan& plan) {
    // A cover's warnings only where it will go into a song: a re-run that
    // changes nothing says nothing.
    std::vector<bool> folderChanges(plan.items.size(), false);
    for (const PlanItem& item : plan.items) {
        if (item.toEmbed && item.folder) folderChanges[*item.folder] = true;
    }
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const PlanItem& item = plan.items[i];
        if (item.isFolder ? !folderChanges[i] : !item.toEmbed) continue;
        for (const std::string& warning : item.warnings) {
            if (item.isFolder) {
                std::fprintf(stderr, "mp3cover: warning: %s\n", warning.c_str());
            } else {
                std::fprintf(stderr, "mp3cover: warning: %s: %s\n", item.name.c_str(), warning.c_str());
            }
        }
    }
}

}  // namespace

// More jobs than this gain nothing on a local disk: a first embed is the
// kernel filling a new file's pages and freeing the old one's, and more
// jobs only wait for each other's locks there (docs/performance.md); the
// waits for a slow disk are shared by the songs staged meanwhile instead.
// Each job also holds a picture and a copy buffer, which a batch's memory
// budget counts.
constexpr unsigned kMostDefaultJobs = 4;

unsigned jobsFor(const Plan& plan, unsigned asked) {
    if (asked != 0) return asked;
    const unsigned cores = std::min(kMostDefaultJobs, std::max(1u, std::thread::hardware_concurrency()));
    std::uintmax_t length = 0;
    for (const Cover& cover : plan.covers) length = std::max(length, cover.length);
    const bool ownCovers = std::any_of(plan.items.begin(), plan.items.end(), [](const PlanItem& item) {
        return item.ownCover && !item.isFolder;
    });
    if (ownCovers) length = std::max(length, kOwnCoverAllowance);
    const std::uintmax_t fitting = std::max<std::uintmax_t>(1, kPictureMemoryBudget / (length + kOldTagAllowance));
    return static_cast<unsigned>(std::min<std::uintmax_t>(cores, fitting));
}

namespace {

Outcome failure(std::string reason) { return {Outcome::Kind::failed, std::move(reason)}; }

}  // namespace

// The library must never work on one file from two threads, nor rewrite the
// picture it is reading: a file named before (under any name, hard links
// too) is skipped, the cover itself refused. Each file's identity is asked
// once, so that an album of songs alike to the byte costs no comparisons.
void markRepeats(Plan& plan) {
    std::vector<std::optional<FileIdentity>> covers;
    for (const Cover& cover : plan.covers) covers.push_back(fileIdentity(cover.path));
    std::map<FileIdentity, std::size_t> seen;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        PlanItem& item = plan.items[i];
        if (!item.toEmbed) continue;
        const auto identity = fileIdentity(item.name);
        if (!identity) continue;  // its own check will say what is wrong
        if (!item.ownCover && item.cover < covers.size() && covers[item.cover] == identity) {
            item.outcome = failure("is the cover picture itself");
            item.toEmbed = false;
            continue;
        }
        const auto [earlier, first] = seen.emplace(*identity, i);
        if (!first) {
            item.outcome = {Outcome::Kind::skipped, "the same file as " + plan.items[earlier->second].name};
            item.toEmbed = false;
        }
    }
}

namespace {

const char* label(Outcome::Kind kind) {
    switch (kind) {
    case Outcome::Kind::embedded:
        return "embedded";
    case Outcome::Kind::done:
        return "done    ";
    case Outcome::Kind::skipped:
        return "skipped ";
    case Outcome::Kind::folder:
        return "folder  ";
    case Outcome::Kind::notStarted:
        return "not done";
    case Outcome::Kind::kept:
        return "kept    ";
    case Outcome::Kind::hasCover:
        return "skipped ";
    case Outcome::Kind::removed:
        return "removed ";
    case Outcome::Kind::leftAlone:
        return "skipped ";
    case Outcome::Kind::failed:
        break;
    }
    return "FAILED  ";
}

// Tells the user, before anything is touched, what is wrong with the cover.
void reportCoverProblem(const std::string& cover, const CoverProblem& problem) {
    // Three forms: a message that names its own files, one that also tells what --force would do,
    // and the plain one with the cover's name in front. Each says that no file was changed, so
    // this may only be called before the batch starts.
    if (!problem.aboutCover) {
        std::fprintf(stderr, "mp3cover: %s; no file was changed\n", problem.message.c_str());
    } else if (!problem.forceWould.empty()) {
        std::fprintf(stderr, "mp3cover: %s: %s\nmp3cover: no file was changed; --force would %s\n", cover.c_str(),
                     problem.message.c_str(), problem.forceWould.c_str());
    } else {
        std::fprintf(stderr, "mp3cover: %s: %s; no file was changed\n", cover.c_str(), problem.message.c_str());
    }
}

}  // namespace

// The reason goes to standard error here, so a caller that gets null has only to return its
// failure code.
SetMp3CoverArt loadLibrary() {
    std::string problem;
    const SetMp3CoverArt setCover = libraryExport(problem);
    if (setCover == nullptr) std::fprintf(stderr, "mp3cover: %s; no file was changed\n", problem.c_str());
    return setCover;
}

FileAction embedAction(const Plan& plan, const BatchOptions& options, SetMp3CoverArt setCover, StagedEmbeds* staged) {
    return [&plan, &options, setCover, staged](const PlanItem& item) {
        if (auto refusal = refusalBeforeEmbedding(item.name, options.force, false)) return failure(*refusal);
        // A song's own cover is scaled when its turn comes, so that a
        // collection holds one such picture per job.
        std::unique_ptr<ScratchFile> own;
        if (item.ownCover) {
            std::string problem;
            own = ownCoverWithinLimits(item.name, options, problem);
            if (!own) return failure(problem + "; the file is unchanged");
        }
        const std::string& picture = own ? own->path() : plan.covers[item.cover].embedPath;
        // A song the library cannot open makes it print its own words, which
        // name no song; opened as it would, the song's line says why instead.
        if (const auto code = writeOpenError(item.name)) {
            return failure("the cover could not be embedded: " + openFailureReason(*code, item.name) +
                           "; the file is unchanged");
        }
#ifdef MP3COVER_STAGED_BATCHES
        // A song's own cover goes with its turn, and a name past the
        // system's limit lives only as long as its SystemName: neither is
        // left waiting. The others are settled, times and all, when their
        // line comes.
        // A song's own cover has no entry among the plan's covers.
        const Cover* cover = own ? nullptr : &plan.covers[item.cover];
        if (staged != nullptr && cover != nullptr && SystemName(item.name).string() == item.name &&
            SystemName(cover->embedPath).string() == cover->embedPath) {
            const std::optional<Outcome> outcome = staged->stage(item, cover->embedPath, cover->length);
            if (!outcome) return Outcome{Outcome::Kind::embedded, {}};
            return keepingTimes(item, options.keepTimes, [&] { return *outcome; });
        }
#endif
        return keepingTimes(item, options.keepTimes, [&] {
            const SystemName songName(item.name), pictureName(picture);
            if (!setCover(songName.utf8(), pictureName.utf8())) {
                const std::uint32_t error = libraryError();
                std::error_code ignored;
                const std::uintmax_t length = std::filesystem::file_size(SystemName(picture).path(), ignored);
                return failure("the cover could not be embedded: " + failureReason(error, item.name, picture, length) +
                               "; the file is unchanged");
            }
            return Outcome{Outcome::Kind::embedded, {}};
        });
    };
}

Counts runPlan(Plan& plan, unsigned jobs, const FileAction& act, const std::function<void(PlanItem&)>& settle) {
    const std::size_t count = plan.items.size();
    std::size_t fileCount = 0;
    // Files not yet finished in each folder, for the progress line.
    std::vector<std::atomic<std::size_t>> unfinished(count);
    std::size_t folderCount = 0;
    for (PlanItem& item : plan.items) {
        // What a file that never started is; its work overwrites it.
        if (item.toEmbed) item.outcome = {Outcome::Kind::notStarted, {}};
        if (!item.isFolder) ++fileCount;
        if (item.folder) ++unfinished[*item.folder];
        if (item.isFolder && item.outcome.kind == Outcome::Kind::folder) ++folderCount;
    }
    if (!interruptionRequested()) warnBeforeEmbedding(plan);

    std::atomic<std::size_t> filesDone{0}, foldersDone{0}, failedSoFar{0};
    Counts counts;
    ProgressLine progress(stderr, fileCount >= kProgressThreshold && isTerminal(stderr), fileCount, folderCount);

    BatchCallbacks callbacks;
    callbacks.work = [&](std::size_t i) {
        PlanItem& item = plan.items[i];
        if (item.isFolder) return;
        if (item.toEmbed) {
            try {
                item.outcome = act(item);
            } catch (const std::exception& error) {
                item.outcome = failure(std::string("stopped: ") + error.what() + "; the file is unchanged");
            }
        }
        if (item.outcome.kind == Outcome::Kind::failed) ++failedSoFar;
        ++filesDone;
        if (item.folder && --unfinished[*item.folder] == 0) ++foldersDone;
    };
    callbacks.progressed = [&](std::size_t) { progress.show(filesDone, failedSoFar, foldersDone); };
    callbacks.stopRequested = interruptionRequested;
    callbacks.finishedWaits = static_cast<bool>(settle);
    callbacks.finished = [&](std::size_t i) {
        if (settle) settle(plan.items[i]);
        const PlanItem& item = plan.items[i];
        const Outcome& outcome = item.outcome;
        counts.add(item, outcome.kind);
        // The summary counts them: a line each would bury the others.
        if (outcome.kind == Outcome::Kind::notStarted) return;
        progress.clear();
        if (outcome.reason.empty()) {
            std::printf("%s  %s\n", label(outcome.kind), item.name.c_str());
        } else {
            std::printf("%s  %s: %s\n", label(outcome.kind), item.name.c_str(), outcome.reason.c_str());
        }
        std::fflush(stdout);
        progress.redraw();
    };
    deferInterruptions();
    runBatch(count, jobsFor(plan, jobs), callbacks);
    progress.clear();
    if (interruptionRequested()) std::fprintf(stderr, "mp3cover: interrupted; the files in progress were finished\n");
    return counts;
}

Counts runEmbeds(Plan& plan, const BatchOptions& options, SetMp3CoverArt setCover, RunRecord* record) {
    giveFreedBlocksBack();
    // A record reads each song's tag right after its embed, which a song
    // left waiting does not have yet: recorded runs embed a song at a time.
    if (record != nullptr) return runPlan(plan, options.jobs, recorded(record, embedAction(plan, options, setCover)));
#ifdef MP3COVER_STAGED_BATCHES
    std::optional<StagedEmbeds> staged;
    try {
        staged.emplace(setCover);
    } catch (const std::system_error&) {
        // no thread to finish songs together: each embed finishes itself
    }
    if (staged) {
        return runPlan(plan, options.jobs, embedAction(plan, options, setCover, &*staged), [&](PlanItem& item) {
            if (staged->settle(item) && item.outcome.kind == Outcome::Kind::embedded) {
                item.outcome = keepingTimes(item, options.keepTimes, [&] { return item.outcome; });
            }
        });
    }
#endif
    return runPlan(plan, options.jobs, embedAction(plan, options, setCover));
}

std::string fileSummary(const Counts& counts, bool dryRun) {
    std::string summary = (dryRun ? "would be embedded into " : "embedded into ") + std::to_string(counts.embedded) +
                          " of " + std::to_string(counts.files) + (counts.files == 1 ? " file" : " files");
    if (counts.done != 0) summary += ", " + std::to_string(counts.done) + " already done";
    if (counts.failed != 0) summary += ", " + std::to_string(counts.failed) + (dryRun ? " would fail" : " failed");
    if (counts.kept != 0) {
        summary += ", " + std::to_string(counts.kept) + (counts.kept == 1 ? " keeps its larger cover" : " keep their larger covers");
    }
    if (counts.hasCover != 0) {
        summary += ", " + std::to_string(counts.hasCover) + (counts.hasCover == 1 ? " has a cover" : " have a cover") +
                   " already";
    }
    if (counts.leftAlone != 0) {
        summary += ", " + std::to_string(counts.leftAlone) + " left alone";
    }
    if (counts.skipped != 0) summary += ", " + std::to_string(counts.skipped) + " skipped";
    return summary + notDoneSummary(counts);
}

std::string notDoneSummary(const Counts& counts) {
    if (counts.notStarted == 0) return {};
    return ", " + std::to_string(counts.notStarted) + " not done; run again to finish";
}

void printLeftAlone(const Counts& counts, std::size_t companions, bool dryRun) {
    if (companions != 0) {
        std::printf("left out: %zu AppleDouble %s (._*, what macOS writes beside the files it copies; no audio)\n",
                    companions, companions == 1 ? "file" : "files");
    }
    if (counts.leftAloneLines.empty()) return;
    std::printf("%s alone, since players would lose what their tags show (--force embeds all the same):\n",
                dryRun ? "would be left" : "left");
    for (const std::string& line : counts.leftAloneLines) std::printf("  %s\n", line.c_str());
}

std::optional<Cover> coverForBatch(const std::string& path, const BatchOptions& options,
                                   std::vector<std::string>& warnings, std::vector<std::string>& notes,
                                   std::optional<CoverProblem>& problem) {
    problem = checkCover(path, options.force, options.quiet, warnings);
    if (problem) return std::nullopt;
    std::string why;
    auto cover = readyCover(path, options, warnings, notes, why);
    if (!cover) problem = CoverProblem{why, {}};
    return cover;
}

// In a dry run these lines are part of the report and go to standard output with the rest; in a
// real run they go to standard error, which leaves standard output to the result lines and the
// summary.
void printCoverNotes(const std::vector<std::string>& warnings, const std::vector<std::string>& notes, bool dryRun) {
    for (const std::string& note : notes) {
        if (dryRun) {
            std::printf("note: %s\n", note.c_str());
        } else {
            std::fprintf(stderr, "mp3cover: %s\n", note.c_str());
        }
    }
    for (const std::string& warning : warnings) {
        if (dryRun) {
            std::printf("warning: %s\n", warning.c_str());
        } else {
            std::fprintf(stderr, "mp3cover: warning: %s\n", warning.c_str());
        }
    }
}

namespace {

// `mp3cover --max-size 1000 *.mp3`: no cover, so each song's own is scaled.
bool songsAlone(const EmbedRequest& request) {
    const BatchOptions& options = request.batch;
    if (!options.maxSize && !options.maxBytes) return false;
    std::string ignored;
    const auto start = readPrefix(request.cover, zaver::inspect::kSniffLength, ignored);
    return start && isMp3(zaver::inspect::sniffFileKind(start->data(), start->size()));
}

}  // namespace

int embedCover(const EmbedRequest& request) {
    const BatchOptions& options = request.batch;
    // A picture among the songs is the arguments swapped, not songs alone.
    const bool ownCovers = !swappedArguments(request.cover, request.mp3s) && songsAlone(request);
    if (!ownCovers && request.mp3s.empty()) {
        std::fprintf(stderr, "mp3cover: name the MP3 files after the cover %s (with --max-size or --max-bytes and no "
                             "cover, name the songs alone)\n", request.cover.c_str());
        return 2;
    }
    bool stop = false;
    const auto record = recordFor(options, stop);
    if (stop) return 1;
    // From here on Ctrl-C ends the run with its summary, also in the opening pass.
    deferInterruptions();
    std::vector<std::string> named = request.mp3s;
    if (ownCovers) named.insert(named.begin(), request.cover);
    std::size_t companions = 0;
    const std::vector<std::string> mp3s = withoutCompanions(withoutExcluded(named, options.excludes), companions);
    Plan plan;
    std::vector<std::string> coverWarnings, coverNotes;
    for (const std::string& mp3 : mp3s) plan.items.push_back(ownCovers ? ownCoverItem(mp3) : fileItem(mp3, 0));
    takeTimes(plan, options.keepTimes);
    if (!ownCovers) {
        std::optional<CoverProblem> problem = swappedArguments(request.cover, mp3s);
        std::optional<Cover> cover;
        if (!problem) cover = coverForBatch(request.cover, options, coverWarnings, coverNotes, problem);
        if (problem) {
            reportCoverProblem(request.cover, *problem);
            return 1;
        }
        plan.covers.push_back(std::move(*cover));
    }

    markRepeats(plan);
    examineAll(plan, options, jobsFor(plan, options.jobs));
    Counts counts;
    const bool anyChange = std::any_of(plan.items.begin(), plan.items.end(), [](const PlanItem& item) { return item.toEmbed; });
    // Neither warnings nor "is embedded as" notes for a run that embeds nothing.
    if (!anyChange) {
        coverWarnings.clear();
        coverNotes.clear();
    }
    if (options.dryRun) {
        printCoverNotes(coverWarnings, coverNotes, true);
        counts = reportDryRun(plan, options.force);
    } else {
        const SetMp3CoverArt setCover = loadLibrary();
        if (setCover == nullptr) return 1;
        if (!interruptionRequested()) printCoverNotes(coverWarnings, coverNotes, false);
        counts = runEmbeds(plan, options, setCover, record.get());
    }
    const bool recordWhole = reportRecord(record.get());
    if (companions != 0 || !counts.leftAloneLines.empty()) printLeftAlone(counts, companions, options.dryRun);
    const std::string what = ownCovers ? std::string("own covers within ") + limitsInWords(options) : request.cover;
    std::printf("%s: %s\n", what.c_str(), fileSummary(counts, options.dryRun).c_str());
    if (options.dryRun) std::printf("dry run: no file was changed\n");
    std::fflush(stdout);
    return counts.failed == 0 && counts.notStarted == 0 && !interruptionRequested() && recordWhole ? 0 : 1;
}

}  // namespace mp3cover

#include "embed.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "audio_kind.h"
#include "batch.h"
#include "file_times.h"
#include "name_patterns.h"
#include "console.h"
#include "dry_run.h"
#include "failure_reason.h"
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

namespace mp3cover {
namespace {

// Below this many files the per-file lines say enough.
constexpr std::size_t kProgressThreshold = 5;

// Each job holds a copy of the picture and an old tag; a 32-bit process
// must not run out of address space for a big cover.
constexpr std::uintmax_t kPictureMemoryBudget = std::uintmax_t{512} << 20;
constexpr std::uintmax_t kOldTagAllowance = std::uintmax_t{1} << 20;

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

// `path` with its file name's extension, if any, replaced by `extension`.
std::string withExtension(const std::string& path, std::string_view extension) {
    const std::size_t nameStart = path.find_last_of("/\\") + 1;  // 0 when there is no folder
    const std::size_t dot = path.rfind('.');
    const std::size_t stem = dot != std::string::npos && dot > nameStart ? dot : path.size();
    return path.substr(0, stem) + std::string(extension);
}

}  // namespace

std::optional<CoverProblem> checkCover(const std::string& cover, bool force, bool quiet,
                                       std::vector<std::string>& warnings) {
    if (auto problem = inputProblem(cover)) return CoverProblem{*problem, {}};
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(pathFromUtf8(cover), error);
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
    if (auto refusal = contentRefusal(*start); refusal && !force) {
        return CoverProblem{*refusal, "embed " + cover + " as it is into every MP3 named after it, labelled " +
                                          std::string(mimeType)};
    }
    if (quiet) return std::nullopt;
    // The library labels a picture by its name alone.
    const std::string_view format = pictureFormat(kind);
    if (format.empty()) {
        warnings.push_back(cover + " " + contentDescription(*start) + "; it is embedded as " + std::string(mimeType) +
                           " anyway");
    } else if ((format == "PNG") != (mimeType == "image/png")) {
        const std::string rightName = withExtension(cover, format == "PNG" ? ".png" : ".jpg");
        warnings.push_back(cover + " is a " + std::string(format) + " picture but will be labelled " +
                           std::string(mimeType) + " by its name (only names ending in exactly \".png\" get "
                           "image/png); named " + rightName + " it would get " +
                           std::string(zaver::id3::mimeTypeForPath(rightName)));
    }
    return std::nullopt;
}

std::optional<CoverProblem> swappedArguments(const std::string& cover, const std::vector<std::string>& mp3s) {
    std::string ignored;
    const auto coverStart = readPrefix(cover, zaver::inspect::kSniffLength, ignored);
    if (!coverStart || !isMp3(zaver::inspect::sniffFileKind(coverStart->data(), coverStart->size()))) return std::nullopt;
    for (const std::string& mp3 : mp3s) {
        const auto start = readPrefix(mp3, zaver::inspect::kSniffLength, ignored);
        if (!start) continue;
        if (const auto picture = pictureKind(start->data(), start->size())) {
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
    const auto code = writeOpenError(mp3);
    if (!code) return std::nullopt;
    return "cannot be opened for writing: " + openFailureReason(*code, mp3);
}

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
        if (!force && !zaver::inspect::looksLikeMpegAudio(start->data(), start->size())) {
            return "does not look like MPEG audio (neither an ID3 tag nor an MPEG frame sync at its start); "
                   "--force tags it anyway";
        }
    }
    // A file the tool cannot read is the library's to explain.
    if (dryRun) return writeRefusal(mp3);
    return std::nullopt;
}

std::optional<std::string> refusalBeforeRewriting(const std::string& mp3, bool dryRun) {
    if (auto problem = fileRefusal(mp3)) return *problem;
    std::string problem;
    if (const auto start = readPrefix(mp3, zaver::inspect::kSniffLength, problem)) {
        if (auto refusal = contentRefusal(mp3, *start)) return *refusal;
    }
    if (dryRun) return writeRefusal(mp3);
    return std::nullopt;
}

std::vector<std::string> withoutExcluded(const std::vector<std::string>& mp3s, const std::vector<std::string>& excludes) {
    const NamePatterns patterns(excludes);
    if (patterns.empty()) return mp3s;
    std::vector<std::string> kept;
    for (const std::string& mp3 : mp3s) {
        if (!patterns.excludesPath(mp3)) kept.push_back(mp3);
    }
    return kept;
}

Outcome keepingTimes(const PlanItem& item, bool keepTimes, const std::function<Outcome()>& rewrite) {
    Outcome outcome = rewrite();
    if (!keepTimes || outcome.kind == Outcome::Kind::failed || outcome.kind == Outcome::Kind::done) return outcome;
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
    for (const PlanItem& item : plan.items) {
        if (!item.toEmbed && !item.isFolder) continue;
        for (const std::string& warning : item.warnings) {
            if (item.isFolder) {
                std::fprintf(stderr, "mp3cover: warning: %s\n", warning.c_str());
            } else {
                std::fprintf(stderr, "mp3cover: warning: %s: %s\n", item.name.c_str(), warning.c_str());
            }
        }
    }
}

// More jobs than this gain nothing on a local disk: a first embed is the
// kernel filling a new file's pages and freeing the old one's, and more
// jobs only wait for each other's locks there (docs/performance.md); the
// waits for a slow disk are shared by the songs staged meanwhile instead.
// Each job also holds a picture and a copy buffer, which a batch's memory
// budget counts.
constexpr unsigned kMostDefaultJobs = 4;

unsigned defaultJobs(const Plan& plan) {
    const unsigned cores = std::min(kMostDefaultJobs, std::max(1u, std::thread::hardware_concurrency()));
    std::uintmax_t length = 0;
    for (const Cover& cover : plan.covers) length = std::max(length, cover.length);
    const std::uintmax_t fitting = std::max<std::uintmax_t>(1, kPictureMemoryBudget / (length + kOldTagAllowance));
    return static_cast<unsigned>(std::min<std::uintmax_t>(cores, fitting));
}

Outcome failure(std::string reason) { return {Outcome::Kind::failed, std::move(reason)}; }

}  // namespace

// The library must never work on one file from two threads, nor rewrite the
// picture it is reading: a file named before (under any name, hard links
// too) is skipped, the cover itself refused. Only files of equal length can
// be one file, which keeps the comparisons few.
void markRepeats(Plan& plan) {
    std::unordered_map<std::uintmax_t, std::vector<std::size_t>> byLength;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        PlanItem& item = plan.items[i];
        if (!item.toEmbed) continue;
        const std::string& mp3 = item.name;
        if (!plan.covers.empty() && sameFile(mp3, plan.covers[item.cover].path)) {
            item.outcome = failure("is the cover picture itself");
            item.toEmbed = false;
            continue;
        }
        std::error_code error;
        const std::uintmax_t length = std::filesystem::file_size(pathFromUtf8(mp3), error);
        if (error) continue;  // its own check will say what is wrong
        std::vector<std::size_t>& sameLength = byLength[length];
        const auto earlier = std::find_if(sameLength.begin(), sameLength.end(),
                                          [&](std::size_t j) { return sameFile(plan.items[j].name, mp3); });
        if (earlier == sameLength.end()) {
            sameLength.push_back(i);
        } else {
            item.outcome = {Outcome::Kind::skipped, "the same file as " + plan.items[*earlier].name};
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
    case Outcome::Kind::failed:
        break;
    }
    return "FAILED  ";
}

// Tells the user, before anything is touched, what is wrong with the cover.
void reportCoverProblem(const std::string& cover, const CoverProblem& problem) {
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

SetMp3CoverArt loadLibrary() {
    std::string problem;
    const SetMp3CoverArt setCover = libraryExport(problem);
    if (setCover == nullptr) std::fprintf(stderr, "mp3cover: %s; no file was changed\n", problem.c_str());
    return setCover;
}

FileAction embedAction(const Plan& plan, const BatchOptions& options, SetMp3CoverArt setCover, StagedEmbeds* staged) {
    return [&plan, &options, setCover, staged](const PlanItem& item) {
        const Cover& cover = plan.covers[item.cover];
        if (auto refusal = refusalBeforeEmbedding(item.name, options.force, false)) return failure(*refusal);
#ifdef MP3COVER_STAGED_BATCHES
        if (staged != nullptr) {
            // What waits is settled, times and all, when its line comes.
            const std::optional<Outcome> outcome = staged->stage(item, cover.embedPath, cover.length);
            if (!outcome) return Outcome{Outcome::Kind::embedded, {}};
            return keepingTimes(item, options.keepTimes, [&] { return *outcome; });
        }
#endif
        return keepingTimes(item, options.keepTimes, [&] {
            if (!setCover(item.name.c_str(), cover.embedPath.c_str())) {
                const std::uint32_t error = libraryError();
                return failure("the cover could not be embedded: " +
                               failureReason(error, item.name, cover.embedPath, cover.length) + "; the file is unchanged");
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
        // What a file that never started says; its work overwrites it.
        if (item.toEmbed) {
            item.outcome = {Outcome::Kind::notStarted, "not started, since the run was interrupted; the file is unchanged"};
        }
        if (!item.isFolder) ++fileCount;
        if (item.folder) ++unfinished[*item.folder];
        if (item.isFolder && item.outcome.kind == Outcome::Kind::folder) ++folderCount;
    }
    warnBeforeEmbedding(plan);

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
        progress.clear();
        if (outcome.reason.empty()) {
            std::printf("%s  %s\n", label(outcome.kind), item.name.c_str());
        } else {
            std::printf("%s  %s: %s\n", label(outcome.kind), item.name.c_str(), outcome.reason.c_str());
        }
        std::fflush(stdout);
        progress.redraw();
        counts.add(item, outcome.kind);
    };
    deferInterruptions();
    runBatch(count, jobs != 0 ? jobs : defaultJobs(plan), callbacks);
    progress.clear();
    if (interruptionRequested()) std::fprintf(stderr, "mp3cover: interrupted; the files in progress were finished\n");
    return counts;
}

Counts runEmbeds(Plan& plan, const BatchOptions& options, SetMp3CoverArt setCover) {
#ifdef MP3COVER_STAGED_BATCHES
    std::optional<StagedEmbeds> staged;
    try {
        staged.emplace(setCover);
    } catch (const std::system_error&) {
        // no thread to finish songs together: each embed finishes itself
    }
    if (staged) {
        return runPlan(plan, options.jobs, embedAction(plan, options, setCover, &*staged), [&](PlanItem& item) {
            const bool waited = item.outcome.kind == Outcome::Kind::embedded;
            staged->settle(item);
            if (waited && item.outcome.kind == Outcome::Kind::embedded) {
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
    if (counts.skipped != 0) summary += ", " + std::to_string(counts.skipped) + " skipped";
    if (counts.notStarted != 0) summary += ", " + std::to_string(counts.notStarted) + " not started";
    return summary;
}

std::optional<Cover> coverForBatch(const std::string& path, const BatchOptions& options,
                                   std::vector<std::string>& warnings, std::vector<std::string>& notes,
                                   std::optional<CoverProblem>& problem) {
    problem = checkCover(path, options.force, options.quiet, warnings);
    if (problem) return std::nullopt;
    std::string why;
    auto cover = readyCover(path, options.maxSize, options.quiet, warnings, notes, why);
    if (!cover) problem = CoverProblem{why, {}};
    return cover;
}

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

int embedCover(const EmbedRequest& request) {
    const BatchOptions& options = request.batch;
    const std::vector<std::string> mp3s = withoutExcluded(request.mp3s, options.excludes);
    Plan plan;
    std::vector<std::string> coverWarnings, coverNotes;
    for (const std::string& mp3 : mp3s) plan.items.push_back(fileItem(mp3, 0));
    takeTimes(plan, options.keepTimes);
    std::optional<CoverProblem> problem = swappedArguments(request.cover, mp3s);
    std::optional<Cover> cover;
    if (!problem) cover = coverForBatch(request.cover, options, coverWarnings, coverNotes, problem);
    if (problem) {
        reportCoverProblem(request.cover, *problem);
        return 1;
    }
    plan.covers.push_back(std::move(*cover));

    markRepeats(plan);
    prepare(plan, options);
    Counts counts;
    if (options.dryRun) {
        printCoverNotes(coverWarnings, coverNotes, true);
        counts = reportDryRun(plan, options.force);
    } else {
        const SetMp3CoverArt setCover = loadLibrary();
        if (setCover == nullptr) return 1;
        printCoverNotes(coverWarnings, coverNotes, false);
        counts = runEmbeds(plan, options, setCover);
    }
    std::printf("%s: %s\n", request.cover.c_str(), fileSummary(counts, options.dryRun).c_str());
    if (options.dryRun) std::printf("dry run: no file was changed\n");
    std::fflush(stdout);
    return counts.failed == 0 && counts.notStarted == 0 ? 0 : 1;
}

}  // namespace mp3cover

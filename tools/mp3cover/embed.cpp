#include "embed.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <optional>
#include <thread>
#include <unordered_map>

#include "batch.h"
#include "console.h"
#include "failure_reason.h"
#include "files.h"
#include "id3/file_kind.h"
#include "id3/picture.h"
#include "library.h"
#include "picture_kind.h"
#include "progress.h"
#include "signals.h"
#include "warnings.h"

namespace mp3cover {
namespace {

// Below this many files the per-file lines say enough.
constexpr std::size_t kProgressThreshold = 5;

// Each job holds a copy of the picture and an old tag; a 32-bit process
// must not run out of address space for a big cover.
constexpr std::uintmax_t kPictureMemoryBudget = std::uintmax_t{512} << 20;
constexpr std::uintmax_t kOldTagAllowance = std::uintmax_t{1} << 20;

struct Outcome {
    enum class Kind { embedded, failed, skipped, notStarted };
    Kind kind = Kind::failed;
    std::string reason;
};

std::string_view pictureFormat(zaver::id3::FileKind kind) {
    switch (kind) {
    case zaver::id3::FileKind::png:
        return "PNG";
    case zaver::id3::FileKind::jpeg:
        return "JPEG";
    default:
        return {};
    }
}

bool isMp3(zaver::id3::FileKind kind) {
    return kind == zaver::id3::FileKind::id3Tag || kind == zaver::id3::FileKind::mpegAudio;
}

// What a cover that is no PNG or JPEG is by its content, after its name.
std::string contentDescription(const Bytes& start) {
    using zaver::id3::FileKind;
    const FileKind kind = zaver::id3::sniffFileKind(start.data(), start.size());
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
    using zaver::id3::FileKind;
    const FileKind kind = zaver::id3::sniffFileKind(start.data(), start.size());
    if (kind == FileKind::png || kind == FileKind::jpeg) return std::nullopt;
    if (isMp3(kind)) return "looks like an MP3, not a picture: did you forget the cover?";
    if (const auto picture = pictureKind(start.data(), start.size())) {
        return "is a " + std::string(*picture) + " picture; a cover must be a PNG or JPEG";
    }
    return contentDescription(start);
}

struct CoverProblem {
    std::string message;
    std::string forceWould;    // what --force would do instead, when it would use the cover
    bool aboutCover = true;    // the message follows the cover's name
};

// `mp3cover song.mp3 cover.jpg`: a song where the cover belongs and a
// picture among the MP3s. --force must not make the picture a song.
std::optional<CoverProblem> swappedArguments(const EmbedRequest& request) {
    for (const std::string& mp3 : request.mp3s) {
        std::string ignored;
        const auto start = readPrefix(mp3, zaver::id3::kSniffLength, ignored);
        if (!start) continue;
        if (const auto picture = pictureKind(start->data(), start->size())) {
            return CoverProblem{"the cover comes first: mp3cover COVER MP3... (" + request.cover +
                                    " looks like an MP3, " + mp3 + " is a " + std::string(*picture) + " picture)",
                                {}, false};
        }
    }
    return std::nullopt;
}

// `path` with its file name's extension, if any, replaced by `extension`.
std::string withExtension(const std::string& path, std::string_view extension) {
    const std::size_t nameStart = path.find_last_of("/\\") + 1;  // 0 when there is no folder
    const std::size_t dot = path.rfind('.');
    const std::size_t stem = dot != std::string::npos && dot > nameStart ? dot : path.size();
    return path.substr(0, stem) + std::string(extension);
}

// What is wrong with the cover, if anything; warnings about its label go
// straight to standard error.
std::optional<CoverProblem> checkCover(const EmbedRequest& request) {
    const std::string& cover = request.cover;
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
    const auto start = readPrefix(cover, zaver::id3::kSniffLength, problem);
    if (!start) return CoverProblem{problem, {}};

    const zaver::id3::FileKind kind = zaver::id3::sniffFileKind(start->data(), start->size());
    if (isMp3(kind)) {
        if (auto swapped = swappedArguments(request)) return swapped;
    }
    if (auto refusal = contentRefusal(*start); refusal && !request.force) {
        return CoverProblem{*refusal, "embed " + cover + " as it is into every MP3 named after it, labelled " +
                                          std::string(mimeType)};
    }
    if (request.quiet) return std::nullopt;
    // The library labels a picture by its name alone.
    const std::string_view format = pictureFormat(kind);
    if (format.empty()) {
        std::fprintf(stderr, "mp3cover: warning: %s %s; it is embedded as %s anyway\n", cover.c_str(),
                     contentDescription(*start).c_str(), std::string(mimeType).c_str());
    } else if ((format == "PNG") != (mimeType == "image/png")) {
        const std::string rightName = withExtension(cover, format == "PNG" ? ".png" : ".jpg");
        std::fprintf(stderr,
                     "mp3cover: warning: %s is a %s picture but will be labelled %s by its name (only names ending "
                     "in exactly \".png\" get image/png); named %s it would get %s\n",
                     cover.c_str(), std::string(format).c_str(), std::string(mimeType).c_str(), rightName.c_str(),
                     std::string(zaver::id3::mimeTypeForPath(rightName)).c_str());
    }
    return std::nullopt;
}

// Said before anything is embedded, in the order the files were named.
void warnBeforeEmbedding(const EmbedRequest& request, const std::vector<bool>& toEmbed) {
    for (std::size_t i = 0; i < request.mp3s.size(); ++i) {
        if (!toEmbed[i]) continue;
        for (const std::string& warning : embedWarnings(request.mp3s[i])) {
            std::fprintf(stderr, "mp3cover: warning: %s: %s\n", request.mp3s[i].c_str(), warning.c_str());
        }
    }
}

unsigned defaultJobs(const std::string& cover) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(pathFromUtf8(cover), error);
    if (error) return cores;
    const std::uintmax_t fitting = std::max<std::uintmax_t>(1, kPictureMemoryBudget / (length + kOldTagAllowance));
    return static_cast<unsigned>(std::min<std::uintmax_t>(cores, fitting));
}

Outcome failure(std::string reason) { return {Outcome::Kind::failed, std::move(reason)}; }

Outcome embedOne(SetMp3CoverArt setCover, const std::string& cover, std::uintmax_t coverLength, const std::string& mp3,
                 bool force) {
    if (auto problem = inputProblem(mp3)) return failure(*problem);
    std::string problem;
    const auto start = readPrefix(mp3, zaver::id3::kSniffLength, problem);
    if (!start) return failure(problem);
    if (const auto picture = pictureKind(start->data(), start->size())) {
        return failure("is a " + std::string(*picture) + " picture, not an MP3; a picture is never tagged, not even "
                       "with --force");
    }
    if (!force && !zaver::id3::looksLikeMpegAudio(start->data(), start->size())) {
        return failure("does not look like MPEG audio (neither an ID3 tag nor an MPEG frame sync at its start); "
                       "--force tags it anyway");
    }
    if (!canOpenForWriting(mp3, problem)) return failure(problem);
    if (!setCover(mp3.c_str(), cover.c_str())) {
        const auto reason = likelyFailureReason(mp3, coverLength);
        return failure(reason ? "the cover could not be embedded: " + *reason + "; the file is unchanged"
                              : "the cover could not be embedded; the file is unchanged");
    }
    return {Outcome::Kind::embedded, {}};
}

// The library must never work on one file from two threads, nor rewrite the
// picture it is reading: a file named before (under any name, hard links
// too) is skipped, the cover itself refused. Only files of equal length can
// be one file, which keeps the comparisons few.
void markRepeats(const EmbedRequest& request, std::vector<Outcome>& outcomes, std::vector<bool>& toEmbed) {
    std::unordered_map<std::uintmax_t, std::vector<std::size_t>> byLength;
    for (std::size_t i = 0; i < request.mp3s.size(); ++i) {
        const std::string& mp3 = request.mp3s[i];
        if (sameFile(mp3, request.cover)) {
            outcomes[i] = failure("is the cover picture itself");
            toEmbed[i] = false;
            continue;
        }
        std::error_code error;
        const std::uintmax_t length = std::filesystem::file_size(pathFromUtf8(mp3), error);
        if (error) continue;  // its own check will say what is wrong
        std::vector<std::size_t>& sameLength = byLength[length];
        const auto earlier = std::find_if(sameLength.begin(), sameLength.end(),
                                          [&](std::size_t j) { return sameFile(request.mp3s[j], mp3); });
        if (earlier == sameLength.end()) {
            sameLength.push_back(i);
        } else {
            outcomes[i] = {Outcome::Kind::skipped, "the same file as " + request.mp3s[*earlier]};
            toEmbed[i] = false;
        }
    }
}

const char* label(Outcome::Kind kind) {
    switch (kind) {
    case Outcome::Kind::embedded:
        return "embedded";
    case Outcome::Kind::skipped:
        return "skipped ";
    case Outcome::Kind::notStarted:
        return "not done";
    case Outcome::Kind::failed:
        break;
    }
    return "FAILED  ";
}

}  // namespace

int embedCover(const EmbedRequest& request) {
    if (auto problem = checkCover(request)) {
        if (!problem->aboutCover) {
            std::fprintf(stderr, "mp3cover: %s; no file was changed\n", problem->message.c_str());
        } else if (!problem->forceWould.empty()) {
            std::fprintf(stderr, "mp3cover: %s: %s\nmp3cover: no file was changed; --force would %s\n",
                         request.cover.c_str(), problem->message.c_str(), problem->forceWould.c_str());
        } else {
            std::fprintf(stderr, "mp3cover: %s: %s; no file was changed\n", request.cover.c_str(),
                         problem->message.c_str());
        }
        return 1;
    }
    std::string libraryProblem;
    const SetMp3CoverArt setCover = libraryExport(libraryProblem);
    if (setCover == nullptr) {
        std::fprintf(stderr, "mp3cover: %s; no file was changed\n", libraryProblem.c_str());
        return 1;
    }
    std::error_code sizeError;  // checked above; 0 would only weaken the reasons given after a failure
    const std::uintmax_t coverLength = std::filesystem::file_size(pathFromUtf8(request.cover), sizeError);
    const std::size_t count = request.mp3s.size();
    // What a file that never started says; its work overwrites it.
    std::vector<Outcome> outcomes(
        count, {Outcome::Kind::notStarted, "not started, since the run was interrupted; the file is unchanged"});
    std::vector<bool> toEmbed(count, true);

    markRepeats(request, outcomes, toEmbed);
    if (!request.quiet) warnBeforeEmbedding(request, toEmbed);

    std::atomic<std::size_t> failedSoFar{0};
    std::size_t embedded = 0, failed = 0, skipped = 0, notStarted = 0;
    ProgressLine progress(stderr, count >= kProgressThreshold && isTerminal(stderr), count);

    BatchCallbacks callbacks;
    callbacks.work = [&](std::size_t i) {
        if (toEmbed[i]) {
            try {
                outcomes[i] = embedOne(setCover, request.cover, coverLength, request.mp3s[i], request.force);
            } catch (const std::exception& error) {
                outcomes[i] = failure(std::string("stopped: ") + error.what() + "; the file is unchanged");
            }
        }
        if (outcomes[i].kind == Outcome::Kind::failed) ++failedSoFar;
    };
    callbacks.progressed = [&](std::size_t done) { progress.show(done, failedSoFar); };
    callbacks.stopRequested = interruptionRequested;
    callbacks.finished = [&](std::size_t i) {
        const Outcome& outcome = outcomes[i];
        progress.clear();
        if (outcome.reason.empty()) {
            std::printf("%s  %s\n", label(outcome.kind), request.mp3s[i].c_str());
        } else {
            std::printf("%s  %s: %s\n", label(outcome.kind), request.mp3s[i].c_str(), outcome.reason.c_str());
        }
        std::fflush(stdout);
        progress.redraw();
        switch (outcome.kind) {
        case Outcome::Kind::embedded:
            ++embedded;
            break;
        case Outcome::Kind::failed:
            ++failed;
            break;
        case Outcome::Kind::skipped:
            ++skipped;
            break;
        case Outcome::Kind::notStarted:
            ++notStarted;
            break;
        }
    };
    deferInterruptions();
    runBatch(count, request.jobs != 0 ? request.jobs : defaultJobs(request.cover), callbacks);
    progress.clear();
    if (interruptionRequested()) std::fprintf(stderr, "mp3cover: interrupted; the files in progress were finished\n");

    std::printf("%s: embedded into %zu of %zu file%s", request.cover.c_str(), embedded, count, count == 1 ? "" : "s");
    if (failed != 0) std::printf(", %zu failed", failed);
    if (skipped != 0) std::printf(", %zu skipped", skipped);
    if (notStarted != 0) std::printf(", %zu not started", notStarted);
    std::printf("\n");
    std::fflush(stdout);
    return failed == 0 && notStarted == 0 ? 0 : 1;
}

}  // namespace mp3cover

/*
 * Copies the front cover out of an MP3's ID3v2 tag into a file, or to standard output when the
 * name is "-". An existing target is examined first, before the tag is read, because a song there
 * must survive even --force. Only then is the picture looked for, compared with what the target
 * holds, and written. The exit code is 0 when the picture is in place, 2 when an existing file is
 * kept from being replaced, and 1 for other failures.
 */
#include "extract.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "audio_kind.h"
#include "console.h"
#include "cover_picture.h"
#include "files.h"
#include "inspect/file_kind.h"
#include "inspect/picture_frame.h"
#include "picture_kind.h"
#include "tag_file.h"

namespace mp3cover {
namespace {

// Returns the exit code, so that a caller can report and leave in one statement; `refuse` does the
// same with 2.
int fail(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "mp3cover: %s: %s\n", path.c_str(), message.c_str());
    return 1;
}

// Why OUT must never be replaced, not even with --force: `mp3cover --extract
// *.mp3` names a second song as OUT.
std::optional<std::string> songRefusal(const Bytes& start) {
    const std::string_view looks = lookalike(start.data(), start.size());
    // Other audio is looked for only when the start is not an MP3's already; an empty `audio` then
    // means that no song was recognised and nothing stands against --force.
    std::string_view audio = looks == "an MP3" ? std::string_view() : otherAudioKind(start.data(), start.size());
    if (looks != "an MP3" && audio.empty()) return std::nullopt;
    const std::string what = looks == "an MP3" ? "an MP3" : std::string(audio) + " audio";
    return "exists and looks like " + what + ", so it is not replaced, not even with --force: name a picture file to "
           "write";
}

// What an existing OUT is, for the message that keeps it.
std::string describeExisting(const Bytes& start, std::uintmax_t length) {
    // Goes from the most telling description to the least: the kind of picture with its size if
    // the header gives it, then what the content looks like, and the bare length when nothing is
    // recognised.
    if (const auto kind = pictureKind(start.data(), start.size())) {
        const auto pixels = zaver::inspect::pictureSize(start.data(), start.size());
        return "a " + std::string(*kind) + " picture" + (pixels ? " of " + inPixels(*pixels) : std::string());
    }
    const std::string_view looks = lookalike(start.data(), start.size());
    if (!looks.empty()) return std::string(looks);
    return "a file of " + std::to_string(length) + " bytes";
}

int refuse(const std::string& out, const std::string& message) {
    std::fprintf(stderr, "mp3cover: %s: %s; nothing was changed\n", out.c_str(), message.c_str());
    return 2;
}

}  // namespace

int extractCover(const std::string& mp3, const std::string& out, bool force) {
    const bool toStandardOutput = out == "-";
    // Writing over the MP3 itself would destroy it.
    if (!toStandardOutput && sameFile(mp3, out)) return fail(out, "is the MP3 itself; name another file");
    // An OUT that exists, as it is before anything is written.
    std::optional<Bytes> existing;
    std::uintmax_t existingLength = 0;
    // A problem with OUT, such as a file that does not exist yet, leaves `existing` empty; the
    // attempt to write it then settles the matter.
    if (!toStandardOutput && !inputProblem(out)) {
        std::error_code error;
        existingLength = std::filesystem::file_size(pathFromUtf8(out), error);
        std::string problem;
        // The first 64 KiB serve both to recognise a song and to find a picture's size, which in a
        // JPEG may stand behind long metadata.
        existing = readPrefix(out, 64 * 1024, problem);
        // What cannot be read might be a song, so it is kept without regard to `force`.
        if (!existing) return refuse(out, "exists and " + problem + ", so it is not replaced");
        if (auto refusal = songRefusal(*existing)) return refuse(out, *refusal);
    }
    const TagFile file = loadTag(mp3);
    switch (file.finding()) {
    case TagFile::Finding::unreadable:
        return fail(mp3, file.problem);
    case TagFile::Finding::untagged:
        return fail(mp3, "no ID3v2 tag, so no front cover");
    case TagFile::Finding::otherVersion:
    case TagFile::Finding::truncated:
        return fail(mp3, "no ID3v2 tag the library takes over, so no front cover");
    case TagFile::Finding::tagged:
        break;
    }
    std::optional<zaver::id3::ContentProblem> skipped;  // why a picture frame was passed over
    const auto cover = zaver::inspect::findFrontCover(*file.inspection.tag, skipped);
    if (!cover) {
        // Tells a tag whose picture frame was passed over as unreadable from one that has no front
        // cover at all.
        if (skipped) {
            return fail(mp3, "no front cover that can be read (a picture frame is " + std::string(describe(*skipped)) +
                                 ")");
        }
        return fail(mp3, "no front cover (no picture frame of type 3)");
    }
    const zaver::inspect::PictureFrame& picture = cover->fields;

    if (toStandardOutput) {
        // Standard output carries the picture alone.
        if (!writeStandardOutput(cover->bytes(), picture.pictureSize)) return fail(mp3, "cannot write to standard output");
        return 0;
    }
    // An empty file holds nothing to lose and is written over without --force.
    if (existing && existingLength != 0) {
        std::string problem;
        // Only a file of exactly the picture's length can equal it, so others are not read in
        // full. When the bytes match as well, nothing is written and the result is a success, with
        // or without --force.
        if (existingLength == picture.pictureSize) {
            const auto whole = readWhole(out, existingLength, problem);
            if (whole && std::equal(whole->begin(), whole->end(), cover->bytes())) {
                std::printf("%s: front cover (%s, %zu bytes) is in %s already; nothing was written\n", mp3.c_str(),
                            picture.mimeType.c_str(), picture.pictureSize, out.c_str());
                return 0;
            }
        }
        if (!force) {
            return refuse(out, "exists and holds another picture or file (" + describeExisting(*existing, existingLength) +
                                   "), so it is not replaced: --force replaces it, or name another file");
        }
    }
    std::string problem;
    if (!writeWhole(out, cover->bytes(), picture.pictureSize, problem)) {
        return fail(out, problem);
    }
    std::printf("%s: front cover (%s, %zu bytes) written to %s\n", mp3.c_str(), picture.mimeType.c_str(),
                picture.pictureSize, out.c_str());
    return 0;
}

}  // namespace mp3cover

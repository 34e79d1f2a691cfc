#include "extract.h"

#include <cstdio>

#include "console.h"
#include "files.h"
#include "inspect/file_kind.h"
#include "inspect/picture_frame.h"
#include "picture_kind.h"
#include "tag_file.h"

namespace mp3cover {
namespace {

int fail(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "mp3cover: %s: %s\n", path.c_str(), message.c_str());
    return 1;
}

// Why OUT must not be replaced: `mp3cover --extract *.mp3` names a second
// song as OUT. Only a picture, or an empty file, is written over.
std::optional<std::string> replacementRefusal(const std::string& out) {
    if (inputProblem(out)) return std::nullopt;  // missing, or something writing will name
    std::string problem;
    const auto start = readPrefix(out, zaver::inspect::kSniffLength, problem);
    if (!start) return "exists and " + problem + ", so it is not replaced";
    if (start->empty() || pictureKind(start->data(), start->size())) return std::nullopt;
    const std::string_view looks = lookalike(start->data(), start->size());
    return "exists and is not a picture" + (looks.empty() ? std::string() : " (it looks like " + std::string(looks) + ")") +
           ", so it is not replaced: --extract writes over a PNG, JPEG, GIF, WebP or BMP file only";
}

}  // namespace

int extractCover(const std::string& mp3, const std::string& out) {
    const bool toStandardOutput = out == "-";
    // Writing over the MP3 itself would destroy it.
    if (!toStandardOutput && sameFile(mp3, out)) return fail(out, "is the MP3 itself; name another file");
    if (!toStandardOutput) {
        if (const auto refusal = replacementRefusal(out)) {
            std::fprintf(stderr, "mp3cover: %s: %s; nothing was changed\n", out.c_str(), refusal->c_str());
            return 2;
        }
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
    std::string problem;
    if (!writeWhole(out, cover->bytes(), picture.pictureSize, problem)) {
        return fail(out, problem);
    }
    std::printf("%s: front cover (%s, %zu bytes) written to %s\n", mp3.c_str(), picture.mimeType.c_str(),
                picture.pictureSize, out.c_str());
    return 0;
}

}  // namespace mp3cover

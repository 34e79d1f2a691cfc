#include "extract.h"

#include <cstdio>

#include "console.h"
#include "files.h"
#include "inspect/picture_frame.h"
#include "tag_file.h"

namespace mp3cover {
namespace {

int fail(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "mp3cover: %s: %s\n", path.c_str(), message.c_str());
    return 1;
}

}  // namespace

int extractCover(const std::string& mp3, const std::string& out) {
    const TagFile file = loadTag(mp3);
    switch (file.status()) {
    case TagFile::Status::unreadable:
        return fail(mp3, file.problem);
    case TagFile::Status::untagged:
        return fail(mp3, "no ID3v2 tag, so no front cover");
    case TagFile::Status::otherVersion:
    case TagFile::Status::truncated:
        return fail(mp3, "no ID3v2 tag the library takes over, so no front cover");
    case TagFile::Status::tagged:
        break;
    }
    const bool toStandardOutput = out == "-";
    // Writing over the MP3 itself would destroy it.
    if (!toStandardOutput && sameFile(mp3, out)) return fail(out, "is the MP3 itself; name another file");

    std::optional<zaver::id3::ContentProblem> skipped;  // why a picture frame was passed over
    const auto cover = zaver::id3::findFrontCover(*file.inspection.tag, skipped);
    if (!cover) {
        if (skipped) {
            return fail(mp3, "no front cover that can be read (a picture frame is " + std::string(describe(*skipped)) +
                                 ")");
        }
        return fail(mp3, "no front cover (no picture frame of type 3)");
    }
    const zaver::id3::PictureFrame& picture = cover->fields;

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

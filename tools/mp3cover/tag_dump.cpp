#include "tag_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "id3/reader.h"
#include "id3/tag.h"
#include "inspect/embed_preview.h"
#include "inspect/file_kind.h"
#include "id3/id3v1.h"
#include "inspect/inspect.h"
#include "inspect/picture_frame.h"
#include "id3/text.h"
#include "embed.h"
#include "printable.h"
#include "tag_file.h"
#include "warnings.h"
#include "system_name.h"

namespace mp3cover {
namespace {

using zaver::id3::Bytes;
using zaver::id3::Frame;
using zaver::id3::Tag;
using zaver::id3::TagHeader;

std::string versionName(const TagHeader& header) {
    return "ID3v2." + std::to_string(header.major) + "." + std::to_string(header.revision);
}

std::string tagFlagNames(const TagHeader& header) {
    std::string names;
    auto add = [&](std::uint8_t bit, const char* name) {
        if ((header.flags & bit) == 0) return;
        names += names.empty() ? " (" : ", ";
        names += name;
    };
    add(zaver::id3::kTagFlagUnsynchronisation, "unsynchronised");
    add(zaver::id3::kTagFlagExtendedHeader, "extended header");
    add(zaver::id3::kTagFlagExperimental, "experimental");
    if (header.major == 4) add(zaver::id3::kTagFlagFooter, "footer");
    return names.empty() ? names : names + ")";
}

// A 2.2 tag's ids, as read, have three characters.
std::string frameId(const Frame& frame, std::uint8_t framesVersion) {
    std::string id;
    const std::size_t length = framesVersion == 2 ? 3 : frame.id.size();
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = frame.id[i];
        if (byte >= 0x20 && byte < 0x7F) {
            id.push_back(static_cast<char>(byte));
        } else {
            id += escapedByte(byte);
        }
    }
    return id;
}

// The values of a text frame, several of them separated by " / ".
std::string joinedTextValues(const Bytes& content) {
    const std::vector<std::string> values = zaver::id3::textValues(content);
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) joined += " / ";
        joined += values[i];
    }
    return joined;
}

// The picture's format and pixel size as its own header gives them.
std::string pictureFormat(const std::uint8_t* bytes, std::size_t count) {
    using zaver::inspect::FileKind;
    std::string name;
    switch (zaver::inspect::sniffFileKind(bytes, count)) {
    case FileKind::png:
        name = "PNG";
        break;
    case FileKind::jpeg:
        name = "JPEG";
        break;
    case FileKind::gif:
        return "GIF";
    case FileKind::webp:
        return "WebP";
    default:
        return "neither PNG nor JPEG";
    }
    const auto size = zaver::inspect::pictureSize(bytes, count);
    if (!size) return name + ", no pixel size in its header";
    return name + ", " + std::to_string(size->width) + " x " + std::to_string(size->height) + " pixels";
}

void printPicture(const Bytes& content, std::uint8_t framesVersion) {
    zaver::inspect::PictureProblem problem{};
    const auto picture = zaver::inspect::parsePictureFrame(content, framesVersion, problem);
    if (!picture) {
        std::printf("        unreadable picture frame: %s\n", std::string(describe(problem)).c_str());
        return;
    }
    std::printf(framesVersion == 2 ? "        image format:  %s\n" : "        MIME type:     %s\n",
                printable(picture->mimeType).c_str());
    std::printf("        picture type:  %u (%s)\n", picture->pictureType,
                std::string(zaver::inspect::pictureTypeName(picture->pictureType)).c_str());
    std::printf("        description:   \"%s\"%s\n", printable(picture->description).c_str(),
                zaver::id3::isKnownEncoding(picture->encoding) ? "" : " (unknown text encoding, read as Latin-1)");
    std::printf("        picture:       %zu bytes\n", picture->pictureSize);
    std::printf("        format:        %s\n", pictureFormat(content.data() + picture->pictureOffset,
                                                           picture->pictureSize).c_str());
}

// A text frame's values, quoted; empty for other frames.
std::string quotedText(const Tag& tag, const Frame& frame) {
    if (!zaver::id3::isTextFrameId(frame.id)) return {};
    zaver::id3::ContentProblem problem{};
    const auto content = zaver::id3::frameContent(tag, frame, problem);
    if (!content) return {};
    // Appended, not "\"" + ...: GCC 12 at -O3 (scripts/embed, bench) sees a false overlap there.
    std::string quoted = "\"";
    quoted += printable(joinedTextValues(*content));
    quoted += '"';
    return quoted;
}

// Comments and lyrics (COMM, USLT; COM, ULT in a 2.2 tag): their language,
// description and text, as a player shows them.
bool isCommentOrLyrics(const Frame& frame, std::uint8_t framesVersion) {
    const std::string id = frameId(frame, framesVersion);
    return id == "COMM" || id == "USLT" || id == "COM" || id == "ULT";
}

std::string commentText(const Bytes& content) {
    if (content.size() < 4) return "(shorter than its language)";
    const std::uint8_t encoding = content[0];
    std::string language;
    for (std::size_t i = 1; i < 4; ++i) {
        language += content[i] >= 0x20 && content[i] < 0x7F ? std::string(1, static_cast<char>(content[i]))
                                                            : escapedByte(content[i]);
    }
    const std::size_t end = zaver::id3::findTerminator(encoding, content.data(), 4, content.size());
    const std::string description = zaver::id3::decodeText(encoding, content.data() + 4, end - 4);
    const std::size_t textStart = std::min(content.size(), end + zaver::id3::terminatorLength(encoding));
    std::string text = zaver::id3::decodeText(encoding, content.data() + textStart, content.size() - textStart);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return "[" + language + "] \"" + printable(description) + "\": \"" + printable(text) + "\"";
}

void printFrame(const Tag& tag, const Frame& frame) {
    const std::string id = frameId(frame, tag.framesVersion);
    // A 2.2 frame has no flags.
    if (tag.framesVersion == 2) {
        std::printf("  %s  %" PRId32 " bytes", id.c_str(), frame.size);
    } else {
        std::printf("  %s  %" PRId32 " bytes  flags 0x%02X%02X", id.c_str(), frame.size, frame.flags[0],
                    frame.flags[1]);
    }
    const bool isPicture = zaver::inspect::isPictureFrame(tag, frame);
    const bool isText = zaver::id3::isTextFrameId(frame.id);
    const bool isComment = isCommentOrLyrics(frame, tag.framesVersion);
    if (!isPicture && !isText && !isComment) {
        std::printf("\n");
        return;
    }
    zaver::id3::ContentProblem problem{};
    const auto content = zaver::id3::frameContent(tag, frame, problem);
    if (!content) {
        std::printf("  (%s)\n", std::string(describe(problem)).c_str());
        return;
    }
    if (isText) {
        std::printf("  \"%s\"\n", printable(joinedTextValues(*content)).c_str());
        return;
    }
    if (isComment) {
        std::printf("  %s\n", commentText(*content).c_str());
        return;
    }
    std::printf("\n");
    printPicture(*content, tag.framesVersion);
}

void printTag(const Tag& tag) {
    const TagHeader& header = tag.header;
    std::printf("  tag:      %s, flags 0x%02X%s, size %" PRId32 " (%" PRId64 " bytes with its header)\n",
                versionName(header).c_str(), header.flags, tagFlagNames(header).c_str(), header.size,
                static_cast<std::int64_t>(zaver::id3::tagLength(header)));
    if (header.extSize != 0) std::printf("  extended header: %" PRId32 " bytes\n", header.extSize);

    const zaver::inspect::TagLayout layout = zaver::inspect::describeTag(tag);
    if (tag.body) {
        if (layout.restIsPadding) {
            std::printf("  padding:  %zu bytes\n", layout.restBytes);
        } else {
            std::printf("  padding:  none; %zu bytes after the frames are no frame the reader accepts\n",
                        layout.restBytes);
        }
    }
    std::printf("  frames:   %zu\n", layout.frameCount);
    zaver::id3::forEachFrame(tag.frames, [&](const Frame& frame) { printFrame(tag, frame); });
}

std::string obstacleText(const zaver::id3::Version22Obstacle& obstacle) {
    using Kind = zaver::id3::Version22Obstacle::Kind;
    switch (obstacle.kind) {
    case Kind::compressed:
        return "it is compressed";
    case Kind::noVersion23Form:
        return frameId(*obstacle.frame, 2) + " has no version 2.3 form";
    case Kind::unreadablePicture:
        return frameId(*obstacle.frame, 2) + " ends before its picture type";
    case Kind::notFrames:
        return "bytes behind its frames are neither frames nor padding";
    case Kind::none:
        break;
    }
    return {};
}

// What an embed would write, said apart from what the file holds.
void printPreview(const zaver::inspect::TagInspection& inspection, bool endsInId3v1, const char* left,
                  const char* lead = "") {
    const zaver::inspect::EmbedPreview preview = zaver::inspect::previewEmbed(inspection);
    if (!preview.takesOver) {
        // The library takes an ID3v1 tag's fields into a new tag.
        std::printf("  %san embed would put a new ID3v2.3.0 tag in front, %s%s", lead,
                    endsInId3v1 ? "the ID3v1 tag's fields and the cover its frames" : "the cover its only frame", left);
        if (preview.obstacle.kind != zaver::id3::Version22Obstacle::Kind::none) {
            std::printf(" (%s)", obstacleText(preview.obstacle).c_str());
        }
        std::printf("\n");
        return;
    }
    const Tag& written = *inspection.tag;
    std::printf("  an embed would write ID3v2.3.0 with %zu frame%s and %zu bytes of padding:\n", preview.frameCount,
                preview.frameCount == 1 ? "" : "s", preview.paddingLength);
    for (const auto& change : preview.renamed) {
        std::printf("    %s becomes %s\n", frameId(*change.held, 2).c_str(), frameId(*change.written, 3).c_str());
    }
    for (const auto& change : preview.reformed) {
        const Frame& held = *change.held;
        const Frame& now = *change.written;
        const bool sameFlags = held.flags == now.flags;
        const bool sameSize = held.size == now.size;
        // A 2.4 frame that is written as it stands changes nothing.
        if (sameFlags && sameSize && std::equal(held.data(), held.data() + held.size, now.data())) continue;
        std::string what;
        if (!sameFlags) {
            char flags[32];
            std::snprintf(flags, sizeof flags, "flags 0x%02X%02X -> 0x%02X%02X", held.flags[0], held.flags[1],
                          now.flags[0], now.flags[1]);
            what = flags;
        }
        if (!sameSize) {
            what += (what.empty() ? "" : ", ") + std::to_string(held.size) + " -> " + std::to_string(now.size) +
                    " bytes";
        }
        if (what.empty()) what = "its content rewritten";
        std::printf("    %s in its version 2.3 form: %s\n", frameId(now, 3).c_str(), what.c_str());
    }
    for (const Frame* frame : preview.added) {
        std::printf("    added for version 2.3 readers: %s %s\n", frameId(*frame, 3).c_str(),
                    quotedText(written, *frame).c_str());
    }
    if (preview.replaced == nullptr) {
        std::printf("    the cover: a new APIC frame, frame %zu, %s\n", preview.coverFrame,
                    preview.coverFrame == preview.frameCount ? "behind the others" : "in front of the other pictures");
        return;
    }
    std::string what = "its content";
    zaver::id3::ContentProblem problem{};
    if (const auto content = zaver::id3::frameContent(written, *preview.replaced, problem)) {
        zaver::inspect::PictureProblem unreadable{};
        if (const auto picture = zaver::inspect::parsePictureFrame(*content, 3, unreadable)) {
            what = "its picture (" + std::string(zaver::inspect::pictureTypeName(picture->pictureType)) + ", " +
                   std::to_string(picture->pictureSize) + " bytes)";
        }
    }
    std::printf("    the cover: frame %zu, first among the pictures, in place of %s\n", preview.coverFrame, what.c_str());
}

// An ID3v1 tag's fields, for a file without the tag players read first.
void printId3v1(const std::string& path, const zaver::id3::Id3v1Tag& tag) {
    std::printf("%s: no ID3v2 tag; an ID3v1 tag at its end:\n", path.c_str());
    const std::pair<const char*, const std::string*> fields[] = {
        {"title", &tag.title}, {"artist", &tag.artist}, {"album", &tag.album},
        {"year", &tag.year}, {"comment", &tag.comment}};
    for (const auto& [name, value] : fields) {
        std::printf("  %-8s \"%s\"\n", (std::string(name) + ":").c_str(), printable(*value).c_str());
    }
    if (tag.track) std::printf("  track:   %u\n", *tag.track);
    const std::string_view genre = zaver::id3::id3v1GenreName(tag.genre);
    if (tag.genre == 255) {
        std::printf("  genre:   none\n");
    } else if (genre.empty()) {
        std::printf("  genre:   %u\n", tag.genre);
    } else {
        std::printf("  genre:   %u (%s)\n", tag.genre, std::string(genre).c_str());
    }
}

}  // namespace

int showTags(const std::vector<std::string>& files) {
    int status = 0;
    bool first = true;
    for (const std::string& path : files) {
        const TagFile file = loadTag(path);
        const zaver::inspect::TagInspection& tag = file.inspection;
        if (file.finding() == TagFile::Finding::unreadable) {
            std::fflush(stdout);
            std::fprintf(stderr, "mp3cover: %s: %s\n", path.c_str(), file.problem.c_str());
            status = 1;
            continue;
        }
        if (!first) std::printf("\n");
        first = false;
        // Other audio, a picture, an empty file: what an embed would do is refuse it.
        const auto refusal = refusalBeforeEmbedding(path, false, false);
        const auto refused = [&] {
            if (refusal) std::printf("  an embed would refuse it: %s\n", refusal->c_str());
            return refusal.has_value();
        };
        // A tag that would stay behind the new one: without --force the song is left alone.
        const auto sayLeftAlone = [&] {
            if (const auto behind = tagLeftBehind(path, file)) {
                std::printf("  an embed leaves it alone unless --force: %s\n", behind->c_str());
            }
        };
        switch (file.finding()) {
        case TagFile::Finding::untagged:
            if (const auto v1 = zaver::id3::readId3v1File(SystemName(path).utf8())) {
                printId3v1(path, *v1);
                // The library takes the ID3v1 tag's fields into the new tag.
                if (!refused()) {
                    std::printf("  an embed would put a new ID3v2.3.0 tag in front, the ID3v1 tag's fields and the "
                                "cover its frames; the ID3v1 tag stays at the end\n");
                }
            } else {
                std::printf("%s: no ID3v2 tag\n", path.c_str());
                if (!refused()) printPreview(tag, false, "");
            }
            break;
        case TagFile::Finding::otherVersion:
            if (tag.held) {  // a 2.2 tag that version 2.3 cannot hold
                std::printf("%s:\n", path.c_str());
                printTag(*tag.held);
                if (!refused()) {
                    sayLeftAlone();
                    printPreview(tag, zaver::inspect::fileEndsInId3v1Tag(SystemName(path).utf8()),
                                 "; this tag stays behind it", "with --force, ");
                }
                break;
            }
            std::printf("%s: an %s tag, which the library does not take over: embedding puts a new tag in "
                        "front of it\n",
                        path.c_str(), versionName(tag.header).c_str());
            if (!refused()) sayLeftAlone();
            break;
        case TagFile::Finding::truncated:
            std::printf("%s: an %s tag of %" PRId64 " bytes in a file of %" PRIu64
                        " bytes: the library does not take it over\n",
                        path.c_str(), versionName(tag.header).c_str(),
                        static_cast<std::int64_t>(zaver::id3::tagLength(tag.header)), tag.fileLength);
            if (!refused()) sayLeftAlone();
            break;
        case TagFile::Finding::tagged:
            std::printf("%s:\n", path.c_str());
            printTag(*tag.held);
            if (!refused()) printPreview(tag, false, "");
            break;
        case TagFile::Finding::unreadable:
            break;
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace mp3cover

#include "tag_dump.h"

#include <cinttypes>
#include <cstdio>

#include "frame_content.h"
#include "id3/tag.h"
#include "picture_frame.h"
#include "tag_file.h"
#include "text.h"

namespace mp3cover {
namespace {

using zaver::id3::Frame;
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
    add(0x80, "unsynchronised");
    add(0x40, "extended header");
    add(0x20, "experimental");
    if (header.major == 4) add(0x10, "footer");
    return names.empty() ? names : names + ")";
}

std::string frameId(const Frame& frame) {
    std::string id;
    for (const std::uint8_t byte : frame.id) {
        if (byte >= 0x20 && byte < 0x7F) {
            id.push_back(static_cast<char>(byte));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            id += escaped;
        }
    }
    return id;
}

// The values of a text frame, several of them separated by " / ".
std::string textValues(const Bytes& content) {
    if (content.empty()) return {};
    const std::uint8_t encoding = content[0];
    std::string values;
    std::size_t at = 1;
    while (at < content.size()) {
        const std::size_t end = findTerminator(encoding, content.data(), at, content.size());
        if (at != 1) values += " / ";
        values += decodeText(encoding, content.data() + at, end - at);
        at = end + terminatorLength(encoding);
        if (at == content.size()) break;  // a terminator at the very end ends the last value
    }
    return values;
}

void printPicture(const Bytes& content) {
    std::string problem;
    const auto picture = parsePictureFrame(content, problem);
    if (!picture) {
        std::printf("        unreadable picture frame: %s\n", problem.c_str());
        return;
    }
    std::printf("        MIME type:     %s\n", printable(picture->mimeType).c_str());
    std::printf("        picture type:  %u (%s)\n", picture->pictureType,
                std::string(pictureTypeName(picture->pictureType)).c_str());
    std::printf("        description:   \"%s\"%s\n", printable(picture->description).c_str(),
                isKnownEncoding(picture->encoding) ? "" : " (unknown text encoding, read as Latin-1)");
    std::printf("        picture:       %zu bytes\n", picture->pictureSize);
}

void printFrame(const Frame& frame, const TagHeader& header) {
    const std::string id = frameId(frame);
    std::printf("  %s  %" PRId32 " bytes  flags 0x%02X%02X", id.c_str(), frame.size, frame.flags[0], frame.flags[1]);
    const bool isPicture = id == "APIC";
    const bool isText = !id.empty() && id[0] == 'T';
    if (!isPicture && !isText) {
        std::printf("\n");
        return;
    }
    std::string problem;
    const auto content = frameContent(frame, header, problem);
    if (!content) {
        std::printf("  (%s)\n", problem.c_str());
        return;
    }
    if (isText) {
        std::printf("  \"%s\"\n", printable(textValues(*content)).c_str());
        return;
    }
    std::printf("\n");
    printPicture(*content);
}

void printTag(const zaver::id3::Tag& tag) {
    const TagHeader& header = tag.header;
    std::printf("  tag:      %s, flags 0x%02X%s, size %" PRId32 " (%" PRId64 " bytes with its header)\n",
                versionName(header).c_str(), header.flags, tagFlagNames(header).c_str(), header.size,
                static_cast<std::int64_t>(header.size) + 10);
    if (header.extSize != 0) std::printf("  extended header: %" PRId32 " bytes\n", header.extSize);

    std::size_t frameCount = 0;
    zaver::id3::forEachFrame(tag.frames, [&](const Frame&) { ++frameCount; });
    if (tag.body) {
        const zaver::id3::TagBody& body = *tag.body;
        const std::size_t rest = body.length - body.framesLength;
        const std::uint8_t* restStart = body.area() + body.framesLength;
        std::size_t zeros = 0;
        while (zeros < rest && restStart[zeros] == 0) ++zeros;
        if (zeros == rest) {
            std::printf("  padding:  %zu bytes\n", rest);
        } else {
            // The reader stops at the first frame that does not fit; the rest is kept as it is.
            std::printf("  padding:  none; %zu bytes after the frames are no frame the reader accepts\n", rest);
        }
    }
    std::printf("  frames:   %zu\n", frameCount);
    zaver::id3::forEachFrame(tag.frames, [&](const Frame& frame) { printFrame(frame, header); });
}

}  // namespace

int showTags(const std::vector<std::string>& files) {
    int status = 0;
    bool first = true;
    for (const std::string& path : files) {
        const TagFile file = loadTag(path);
        if (file.status == TagFile::Status::unreadable) {
            std::fflush(stdout);
            std::fprintf(stderr, "mp3cover: %s: %s\n", path.c_str(), file.problem.c_str());
            status = 1;
            continue;
        }
        if (!first) std::printf("\n");
        first = false;
        switch (file.status) {
        case TagFile::Status::untagged:
            std::printf("%s: no ID3v2 tag\n", path.c_str());
            break;
        case TagFile::Status::otherVersion:
            std::printf("%s: an %s tag, which the library does not take over: embedding puts a new tag in "
                        "front of it\n",
                        path.c_str(), versionName(file.header).c_str());
            break;
        case TagFile::Status::truncated:
            std::printf("%s: an %s tag of %" PRId64 " bytes in a file of %" PRIu64
                        " bytes: the library does not take it over\n",
                        path.c_str(), versionName(file.header).c_str(),
                        static_cast<std::int64_t>(file.header.size) + 10, file.fileLength);
            break;
        case TagFile::Status::tagged:
            std::printf("%s:\n", path.c_str());
            printTag(*file.tag);
            break;
        case TagFile::Status::unreadable:
            break;
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace mp3cover

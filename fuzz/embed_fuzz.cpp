// Takes the input as a whole MP3 file, embeds a small cover into it through
// the exported function and checks the rewritten file against the rules: a
// version 2.3.0 header, the old tag's frames (as the reader gives them, their
// text in 2.3's form) in order with the cover put in by the picture frame's
// rules (or, without a tag, the ID3v1 tag's fields and the cover), 2048 bytes
// of padding, then the old content from behind the old tag, unchanged. A
// file that begins like a picture is refused and left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "ZaVerEr3EzoRavad.h"
#include "id3/id3v1.h"
#include "id3/id3v1_frames.h"
#include "id3/picture.h"
#include "id3/picture_signature.h"
#include "id3/reader.h"
#include "id3/version23_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void require(bool condition) {
    if (!condition) std::abort();
}

const Bytes kPicture = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x01, 0x02, 0x03};

// Encoding, MIME type and its end, front cover, empty description, picture.
Bytes coverPayload() {
    static const char head[] = "\x00" "image/png" "\x00" "\x03" "\x00";
    Bytes payload(sizeof head - 1 + kPicture.size());
    std::memcpy(payload.data(), head, sizeof head - 1);
    std::memcpy(payload.data() + sizeof head - 1, kPicture.data(), kPicture.size());
    return payload;
}

void writeBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(static_cast<bool>(out.flush()));
}

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    require(static_cast<bool>(in));
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Bytes(chars.begin(), chars.end());
}

// One folder per process, removed when it ends.
struct Workspace {
    std::filesystem::path dir;
    std::string mp3;
    std::string picture;

    Workspace() {
        dir = std::filesystem::temp_directory_path() / ("zaver-fuzz-" + std::to_string(std::rand()) + "-" +
                                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        mp3 = (dir / "audio.mp3").string();
        picture = (dir / "cover.png").string();
        writeBytes(picture, kPicture.data(), kPicture.size());
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

struct FrameCopy {
    std::uint8_t id[4];
    std::uint8_t flags[2];
    Bytes data;
    bool operator==(const FrameCopy& other) const {
        return std::memcmp(id, other.id, 4) == 0 && std::memcmp(flags, other.flags, 2) == 0 && data == other.data;
    }
};

std::vector<FrameCopy> framesOf(const zaver::id3::Tag* tag) {
    std::vector<FrameCopy> frames;
    if (tag == nullptr) return frames;
    zaver::id3::forEachFrame(tag->frames, [&](const zaver::id3::Frame& frame) {
        FrameCopy copy{};
        std::memcpy(copy.id, frame.id.data(), 4);
        std::memcpy(copy.flags, frame.flags.data(), 2);
        copy.data.assign(frame.data(), frame.data() + frame.size);
        frames.push_back(std::move(copy));
    });
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace workspace;
    writeBytes(workspace.mp3, data, size);

    const bool embedded = setMp3CoverArt(workspace.mp3.c_str(), workspace.picture.c_str());
    const Bytes after = readBytes(workspace.mp3);
    if (zaver::id3::pictureSignature(data, size) != zaver::id3::PictureSignature::none) {
        require(!embedded && after == Bytes(data, data + size));
        return 0;
    }
    if (!embedded) {
        require(after == Bytes(data, data + size));
        // A small writable file with a readable picture has no reason to fail.
        std::abort();
    }

    const auto oldTag = zaver::id3::parseTag(data, size);
    const std::size_t skip = oldTag ? 10 + static_cast<std::size_t>(oldTag->header.size) : 0;

    require(after.size() >= 10);
    require(std::memcmp(after.data(), "ID3\x03\x00\x00", 6) == 0);
    for (int i = 6; i < 10; ++i) require(after[static_cast<std::size_t>(i)] < 0x80);
    const std::size_t tagSize = (std::size_t{after[6]} << 21) | (std::size_t{after[7]} << 14) |
                                (std::size_t{after[8]} << 7) | std::size_t{after[9]};
    const std::size_t audioStart = 10 + tagSize;
    require(tagSize >= 2048 && after.size() == audioStart + (size - skip));
    for (std::size_t i = audioStart - 2048; i < audioStart; ++i) require(after[i] == 0);
    require(std::equal(after.begin() + static_cast<std::ptrdiff_t>(audioStart), after.end(), data + skip));

    // The new tag holds the old frames, or the ID3v1 tag's fields, and the cover.
    auto expectedTag = zaver::id3::parseTag(data, size);
    if (expectedTag) {
        require(zaver::id3::toVersion23Text(expectedTag->frames, expectedTag->header.major));
    } else {
        expectedTag = zaver::id3::newTag();
        require(expectedTag != nullptr);
        if (size >= zaver::id3::kId3v1Length) {
            const auto v1 = zaver::id3::parseId3v1(data + size - zaver::id3::kId3v1Length, zaver::id3::kId3v1Length);
            if (v1) require(zaver::id3::addId3v1Frames(expectedTag->frames, *v1));
        }
    }
    require(static_cast<bool>(zaver::id3::setCoverPicture(workspace.picture.c_str(), *expectedTag)));
    const std::vector<FrameCopy> expected = framesOf(expectedTag.get());
    const auto newTag = zaver::id3::parseTag(after.data(), audioStart);
    require(newTag != nullptr);
    require(framesOf(newTag.get()) == expected);
    // Whatever the pictures were, the cover stands first among them.
    const zaver::id3::Frame* first = zaver::id3::findFrame(newTag->frames, "APIC");
    require(first != nullptr && Bytes(first->data(), first->data() + first->size) == coverPayload());
    return 0;
}

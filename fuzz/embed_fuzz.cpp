// Takes the input as a whole MP3 file, embeds a small cover into it through
// the exported function and checks the rewritten file against the rules: a
// version 2.3.0 header, the old tag's frames (as the reader gives them and
// the conversion makes them) in order with the cover put in by the picture
// frame's rules (or, without a tag, the ID3v1 tag's fields and the cover),
// 2048 bytes of padding, then the old content from behind the old tag and
// its footer, unchanged. Lengths and forms come from the library's own
// rules. A file that begins like a picture is refused and left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ZaVerEr3EzoRavad.h"
#include "id3/convert.h"
#include "id3/id3v1.h"
#include "id3/picture.h"
#include "id3/picture_signature.h"
#include "id3/reader.h"
#include "id3/render.h"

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

    auto oldTag = zaver::id3::parseTag(data, size);
    require(zaver::id3::convertForWriting(oldTag).ok());
    const auto skip = static_cast<std::size_t>(oldTag ? zaver::id3::takenOverLength(*oldTag) : 0);

    const auto header = zaver::id3::parseTagHeader(after.data(), after.size());
    require(header && header->major == 3 && header->revision == 0 && header->flags == 0);
    for (int i = 6; i < 10; ++i) require(after[static_cast<std::size_t>(i)] < 0x80);
    const auto audioStart = static_cast<std::size_t>(zaver::id3::tagLength(*header));
    constexpr std::size_t padding = zaver::id3::kPaddingLength;
    require(audioStart >= zaver::id3::kTagHeaderLength + padding && after.size() == audioStart + (size - skip));
    for (std::size_t i = audioStart - padding; i < audioStart; ++i) require(after[i] == 0);
    require(std::equal(after.begin() + static_cast<std::ptrdiff_t>(audioStart), after.end(), data + skip));

    // The new tag holds the old frames, or the ID3v1 tag's fields, and the cover.
    auto& expectedTag = oldTag;
    if (!expectedTag) {
        std::optional<zaver::id3::Id3v1Tag> v1;
        if (size >= zaver::id3::kId3v1Length) {
            v1 = zaver::id3::parseId3v1(data + size - zaver::id3::kId3v1Length, zaver::id3::kId3v1Length);
        }
        require(zaver::id3::newTagForWriting(v1 ? &*v1 : nullptr, expectedTag).ok());
    }
    require(zaver::id3::setCoverPicture(workspace.picture.c_str(), *expectedTag).ok());
    const std::vector<FrameCopy> expected = framesOf(expectedTag.get());
    const auto newTag = zaver::id3::parseTag(after.data(), audioStart);
    require(newTag != nullptr);
    require(framesOf(newTag.get()) == expected);
    // Whatever the pictures were, the cover stands first among them.
    const zaver::id3::Frame* first = zaver::id3::findFrame(newTag->frames, "APIC");
    require(first != nullptr && Bytes(first->data(), first->data() + first->size) == coverPayload());
    return 0;
}

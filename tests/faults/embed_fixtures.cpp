#include "embed_fixtures.h"

#include <algorithm>

#include "ZaVerEr3EzoRavad.h"
#include "support/id3_bytes.h"

namespace zaver::faults {

bool embed(const std::string& mp3, const std::string& picture) { return setMp3CoverArt(mp3.c_str(), picture.c_str()); }

ByteVector taggedMp3Frames() {
    using namespace test;
    return concat({frame23("TIT2", concat({{0x00}, bytes("A title")})),
                   frame23("TPE1", concat({{0x00}, bytes("An artist")}), 0x0040)});
}

ByteVector taggedMp3(std::size_t audioBytes, std::uint8_t seed) {
    using namespace test;
    ByteVector audio = fakeAudio(audioBytes);
    for (auto& byte : audio) byte = static_cast<std::uint8_t>(byte ^ seed);
    return concat({tag(3, taggedMp3Frames(), 100), audio});
}

ByteVector embeddedMp3(const ByteVector& mp3, const ByteVector& picture) {
    using namespace test;
    const ByteVector frames = concat({taggedMp3Frames(), frame23("APIC", coverPayload("image/jpeg", picture))});
    const auto skip = static_cast<std::size_t>(tagLength(mp3));
    ByteVector out = writtenTag(frames);
    out.insert(out.end(), mp3.begin() + static_cast<std::ptrdiff_t>(skip), mp3.end());
    return out;
}

std::string layoutName(Layout layout) {
    switch (layout) {
        case Layout::Grows: return "Grows";
        case Layout::SameLength: return "SameLength";
        case Layout::Shrinks: return "Shrinks";
        default: return "Untagged";
    }
}

std::pair<ByteVector, ByteVector> layoutFixture(Layout layout, std::size_t audioBytes, std::size_t pictureBytes) {
    using namespace test;
    const ByteVector picture = patternBytes(pictureBytes, 3);
    const ByteVector audio = fakeAudio(audioBytes);
    switch (layout) {
        case Layout::Grows: return {taggedMp3(audioBytes), picture};
        case Layout::SameLength: {
            // Made by this library already: the same cover gives a tag as long.
            const ByteVector frames = concat({taggedMp3Frames(), frame23("APIC", coverPayload("image/jpeg", patternBytes(pictureBytes, 9)))});
            return {concat({writtenTag(frames), audio}), picture};
        }
        case Layout::Shrinks: return {concat({tag(3, taggedMp3Frames(), 200 * 1024), audio}), picture};
        case Layout::Untagged:
        default: return {audio, picture};
    }
}

std::uint64_t tagLength(const ByteVector& file) {
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3') return 0;
    std::uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) size = (size << 7) | file[i];
    return 10 + size;
}

std::vector<ByteRange> rangesWrittenBy(const ByteVector& original, const ByteVector& embedded) {
    const std::uint64_t oldLength = original.size();
    const std::uint64_t newLength = embedded.size();
    const std::uint64_t oldTag = tagLength(original);
    const std::uint64_t newTag = tagLength(embedded);
    // In place only the tag is written; otherwise the whole new file.
    const std::uint64_t writtenEnd = newLength == oldLength ? newTag : newLength;
    const std::uint64_t lastOld = std::min(oldLength, newLength);
    const std::uint64_t middle = (oldTag + oldLength) / 2;
    const ByteRange all[] = {
        {"in the tag", 30, 40},
        {"at the old tag's end", oldTag < 8 ? 0 : oldTag - 8, oldTag + 8},
        {"at the new tag's end", newTag - 8, newTag + 8},
        {"in the middle of the audio", middle, middle + 100},
        {"at the end", lastOld - 64, lastOld},
        {"past the old end", oldLength + 64, oldLength + 128},
        {"the whole file", 0, newLength + 1},
    };
    std::vector<ByteRange> ranges;
    for (const ByteRange& range : all) {
        if (range.from < writtenEnd) ranges.push_back(range);
    }
    return ranges;
}

std::string describe(const ByteRange& range) {
    return std::string(range.name) + ": bytes " + std::to_string(range.from) + " to " + std::to_string(range.to);
}

}  // namespace zaver::faults

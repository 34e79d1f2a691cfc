#include "embed_fixtures.h"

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
    // The old tag ends where its header says.
    const std::size_t skip = 10 + ((std::size_t{mp3[6]} << 21) | (std::size_t{mp3[7]} << 14) |
                                   (std::size_t{mp3[8]} << 7) | std::size_t{mp3[9]});
    ByteVector out = writtenTag(frames);
    out.insert(out.end(), mp3.begin() + static_cast<std::ptrdiff_t>(skip), mp3.end());
    return out;
}

}  // namespace zaver::faults

#include "sample.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "embed.h"
#include "files.h"

namespace mp3cover {
namespace {

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    putBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    putBigEndian32(png, crc32(png.data() + start, png.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        const bool last = pos + n == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                   raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian32(out, (b << 16) | a);
    return out;
}

}  // namespace

std::vector<std::uint8_t> sampleMp3() {
    // Frame header FF FB 90 C0: MPEG-1 Layer III, no CRC, 128 kbit/s, 44.1 kHz,
    // mono. 144 * 128000 / 44100 = 417 bytes a frame; all-zero side
    // information decodes as silence.
    constexpr std::size_t kFrameLength = 417;
    constexpr int kFrames = 38;
    std::vector<std::uint8_t> mp3;
    for (int i = 0; i < kFrames; ++i) {
        const std::array<std::uint8_t, 4> header = {0xFF, 0xFB, 0x90, 0xC0};
        mp3.insert(mp3.end(), header.begin(), header.end());
        mp3.resize(mp3.size() + kFrameLength - header.size(), 0);
    }
    return mp3;
}

std::vector<std::uint8_t> samplePng(unsigned side) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian32(header, side);
    putBigEndian32(header, side);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    putChunk(png, "IHDR", header);

    std::vector<std::uint8_t> raw;
    for (unsigned y = 0; y < side; ++y) {
        raw.push_back(0);  // filter: none
        for (unsigned x = 0; x < side; ++x) {
            raw.push_back(static_cast<std::uint8_t>(x * 255 / side));
            raw.push_back(static_cast<std::uint8_t>(y * 255 / side));
            raw.push_back(0x80);
        }
    }
    putChunk(png, "IDAT", zlibStored(raw));
    putChunk(png, "IEND", {});
    return png;
}

int runSampleJob(const std::string& command) {
    const std::string dir = "mp3cover-sample";
    const std::string mp3 = dir + "/sample.mp3";
    const std::string cover = dir + "/cover.png";
    const Bytes audio = sampleMp3();
    const Bytes picture = samplePng();
    std::error_code error;
    std::filesystem::create_directories(pathFromUtf8(dir), error);
    std::string problem;
    if (error || !writeWhole(mp3, audio.data(), audio.size(), problem) ||
        !writeWhole(cover, picture.data(), picture.size(), problem)) {
        std::fprintf(stderr, "mp3cover: cannot write the sample files in %s%s%s\n", dir.c_str(),
                     problem.empty() ? "" : ": ", problem.c_str());
        return 1;
    }
    std::printf("made %s and %s\n", mp3.c_str(), cover.c_str());
    EmbedRequest request;
    request.cover = cover;
    request.mp3s = {mp3};
    const int status = embedCover(request);
    // As the tool was started, which works where a bare "mp3cover" is no command.
    const bool quoted = command.find(' ') != std::string::npos;
    if (status == 0) {
        std::printf("look at its tag: %s%s%s --show %s\n", quoted ? "\"" : "", command.c_str(), quoted ? "\"" : "",
                    mp3.c_str());
    }
    return status;
}

}  // namespace mp3cover

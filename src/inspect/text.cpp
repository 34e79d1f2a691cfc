/*
 * Turns the text of a frame into UTF-8 strings. textValues takes the encoding from the first byte,
 * then alternates between finding a terminator and decoding the bytes before it. An encoding byte
 * above 3 is handled as Latin-1 throughout, with one-byte terminators, so the search and the
 * decoding agree.
 */
#include "text.h"

namespace zaver::id3 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate; the callers see to that. 0x20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string decodeUtf16(const std::uint8_t* bytes, std::size_t count, bool bigEndian) {
    std::size_t i = 0;
    // A byte order mark overrides the order passed in and is left out of the text.
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bigEndian = false;
        i = 2;
    } else if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        bigEndian = true;
        i = 2;
    }
    auto unit = [&](std::size_t at) -> char32_t {
        return bigEndian ? static_cast<char32_t>((bytes[at] << 8) | bytes[at + 1])
                         : static_cast<char32_t>((bytes[at + 1] << 8) | bytes[at]);
    };
    std::string out;
    for (; i + 1 < count; i += 2) {
        const char32_t first = unit(i);
        if (first >= 0xD800 && first < 0xDC00 && i + 3 < count) {
            const char32_t second = unit(i + 2);
            if (second >= 0xDC00 && second < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // skips the second unit, which is already used.
                appendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner has no UTF-8 form, so it is replaced; the unit after it
        // is still decoded on its own.
        appendUtf8(out, first >= 0xD800 && first < 0xE000 ? kReplacement : first);
    }
    if (i < count) appendUtf8(out, kReplacement);  // an odd byte left over
    return out;
}

}  // namespace

bool isKnownEncoding(std::uint8_t encoding) noexcept { return encoding <= 3; }

std::size_t terminatorLength(std::uint8_t encoding) noexcept {
    const auto known = static_cast<TextEncoding>(encoding);
    return known == TextEncoding::utf16 || known == TextEncoding::utf16be ? 2 : 1;
}

std::size_t findTerminator(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t start,
                           std::size_t end) noexcept {
    if (terminatorLength(encoding) == 1) {
        for (std::size_t i = start; i < end; ++i) {
            if (bytes[i] == 0) return i;
        }
        return end;
    }
    // Steps by whole units from `start`: in 41 00 00 42 the two zeros belong to different units
    // and end nothing.
    for (std::size_t i = start; i + 1 < end; i += 2) {
        if (bytes[i] == 0 && bytes[i + 1] == 0) return i;
    }
    return end;
}

std::string decodeText(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t count) {
    switch (static_cast<TextEncoding>(encoding)) {
    case TextEncoding::utf16:
        return decodeUtf16(bytes, count, false);
    case TextEncoding::utf16be:
        return decodeUtf16(bytes, count, true);
    case TextEncoding::utf8:
        return std::string(reinterpret_cast<const char*>(bytes), count);
    case TextEncoding::latin1:
    default:
        break;
    }
    std::string out;
    // Each Latin-1 byte is its own code point, so E9 becomes C3 A9.
    for (std::size_t i = 0; i < count; ++i) appendUtf8(out, bytes[i]);
    return out;
}

bool isTextFrameId(const std::array<std::uint8_t, 4>& id) noexcept { return id[0] == 'T'; }

std::vector<std::string> textValues(const Bytes& content) {
    std::vector<std::string> values;
    if (content.empty()) return values;
    const std::uint8_t encoding = content[0];
    std::size_t at = 1;
    while (at < content.size()) {
        const std::size_t end = findTerminator(encoding, content.data(), at, content.size());
        values.push_back(decodeText(encoding, content.data() + at, end - at));
        // May step past the end when the last value has no terminator, which the loop condition
        // allows for. After the encoding byte 00, both 41 00 42 and 41 00 42 00 give "A" and "B":
        // a final terminator adds no empty value, while two in a row do.
        at = end + terminatorLength(encoding);
    }
    return values;
}

}  // namespace zaver::id3

/*
 * Decodes the bytes of text frames to UTF-8 or to UTF-16 units, and writes units out again as
 * marked UTF-16. The two decoders differ in strictness: decodeText gives a string for whatever it
 * gets, with U+FFFD in place of broken UTF-16, while decodeUnits gives none as soon as something
 * cannot be carried over exactly. Both find the byte order through utf16Start. textValues splits a
 * frame's content by alternating findTerminator and decodeText.
 */
#include "text.h"

namespace zaver::id3 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Splits the code point into groups of six bits from the right: U+20AC becomes E2 82 AC.
// Surrogates are not checked here; decodeUtf16 replaces them before calling.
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

// Where the units of UTF-16 text start and in which order: behind a byte
// order mark, else from the start in the encoding's own order (encoding 1
// without a mark: little-endian, as the taggers that leave it out write it).
struct Utf16Start {
    std::size_t at = 0;
    bool bigEndian = false;
};

// A mark overrides the order passed in, even for the encoding that is big-endian by definition,
// and is itself left out of the text.
Utf16Start utf16Start(const std::uint8_t* bytes, std::size_t count, bool bigEndian) noexcept {
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {2, false};
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {2, true};
    return {0, bigEndian};
}

bool isHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit < 0xE000; }

// Reads two bytes, so the caller makes sure that `at + 1` is still inside the text.
char16_t unitAt(const std::uint8_t* bytes, std::size_t at, bool bigEndian) noexcept {
    return bigEndian ? static_cast<char16_t>((bytes[at] << 8) | bytes[at + 1])
                     : static_cast<char16_t>((bytes[at + 1] << 8) | bytes[at]);
}

std::string decodeUtf16(const std::uint8_t* bytes, std::size_t count, bool bigEndian) {
    const Utf16Start start = utf16Start(bytes, count, bigEndian);
    std::size_t i = start.at;
    auto unit = [&](std::size_t at) -> char32_t { return unitAt(bytes, at, start.bigEndian); };
    std::string out;
    for (; i + 1 < count; i += 2) {
        const char32_t first = unit(i);
        // A pair needs four bytes from `i`; with fewer left, the high surrogate counts as
        // unpaired.
        if (first >= 0xD800 && first < 0xDC00 && i + 3 < count) {
            const char32_t second = unit(i + 2);
            if (second >= 0xDC00 && second < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                appendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only the unpaired unit is replaced. The unit behind it is not consumed and gets decoded
        // on its own in the next round.
        appendUtf8(out, first >= 0xD800 && first < 0xE000 ? kReplacement : first);
    }
    if (i < count) appendUtf8(out, kReplacement);  // an odd byte left over
    return out;
}

std::optional<std::u16string> utf16Units(const std::uint8_t* bytes, std::size_t count, bool bigEndian) {
    const Utf16Start start = utf16Start(bytes, count, bigEndian);
    // The start is 2 only when at least two bytes are there, so the subtraction cannot wrap.
    if ((count - start.at) % 2 != 0) return std::nullopt;
    std::u16string units;
    units.reserve((count - start.at) / 2);
    for (std::size_t i = start.at; i < count; i += 2) units.push_back(unitAt(bytes, i, start.bigEndian));
    // A surrogate without its partner is no character: written anew, its
    // units would only be reordered bytes.
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The low half of a valid pair is skipped below, so one met here has no high surrogate in
        // front of it.
        if (isLowSurrogate(units[i])) return std::nullopt;
        if (!isHighSurrogate(units[i])) continue;
        if (i + 1 == units.size() || !isLowSurrogate(units[i + 1])) return std::nullopt;
        ++i;
    }
    return units;
}

// The reverse of the pairing in decodeUtf16: U+1F600 less 0x10000 is 0xF600, whose upper bits give
// D83D and whose lower ten give DE00.
void appendUnits(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut short.
std::optional<std::u16string> utf8Units(const std::uint8_t* bytes, std::size_t count) {
    std::u16string units;
    // Enough for any input, since a sequence never yields more units than it has bytes: four bytes
    // make two units.
    units.reserve(count);
    for (std::size_t i = 0; i < count;) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        char32_t c = 0;
        // The smallest code point that needs this many bytes; a smaller result means an overlong
        // form.
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            c = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            c = lead & 0x0Fu;
            least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            c = lead & 0x07u;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        // Has to come before the loop, which reads the continuation bytes without looking at
        // `count`.
        if (count - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3Fu);
        }
        // Catches what the lead byte alone cannot show: E0 80 80 decodes to 0, below 0x800, and F4
        // 90 80 80 to 0x110000, past the last code point.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
        appendUnits(units, c);
        i += length;
    }
    return units;
}

}  // namespace

bool isKnownEncoding(std::uint8_t encoding) noexcept { return encoding <= 3; }

std::size_t terminatorLength(std::uint8_t encoding) noexcept {
    const auto known = static_cast<TextEncoding>(encoding);
    return known == TextEncoding::utf16 || known == TextEncoding::utf16be ? 2 : 1;
}

// Returns `end` when there is no terminator. Two-byte encodings are searched in whole units from
// `start`: in 41 00 00 42 the two zeros belong to different units and do not count.
std::size_t findTerminator(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t start,
                           std::size_t end) noexcept {
    if (terminatorLength(encoding) == 1) {
        for (std::size_t i = start; i < end; ++i) {
            if (bytes[i] == 0) return i;
        }
        return end;
    }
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
    // An unknown encoding byte is read as Latin-1 here, whereas decodeUnits refuses it.
    default:
        break;
    }
    std::string out;
    // Latin-1 bytes equal their code points, so E9 goes out as C3 A9.
    for (std::size_t i = 0; i < count; ++i) appendUtf8(out, bytes[i]);
    return out;
}

std::optional<std::u16string> decodeUnits(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t count) {
    switch (encoding) {
    case static_cast<std::uint8_t>(TextEncoding::latin1):
        // Widens each byte to a unit of the same value, which is all that Latin-1 needs.
        return std::u16string(bytes, bytes + count);
    case static_cast<std::uint8_t>(TextEncoding::utf16):
        return utf16Units(bytes, count, false);
    case static_cast<std::uint8_t>(TextEncoding::utf16be):
        return utf16Units(bytes, count, true);
    case static_cast<std::uint8_t>(TextEncoding::utf8):
        return utf8Units(bytes, count);
    default:
        return std::nullopt;
    }
}

// Appends behind what `out` already holds, always low byte first to match the FF FE mark.
void appendUtf16WithBom(Bytes& out, std::u16string_view units) {
    out.reserve(out.size() + 2 + 2 * units.size());
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (const char16_t unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

bool isTextFrameId(const std::array<std::uint8_t, 4>& id) noexcept { return id[0] == 'T'; }

// The first byte is the encoding, the rest values with terminators between them. In encoding 3, 41
// 00 42 gives "A" and "B"; 41 00 00 42 has an empty value between them; a single terminator at the
// very end adds none.
std::vector<std::string> textValues(const Bytes& content) {
    std::vector<std::string> values;
    if (content.empty()) return values;
    const std::uint8_t encoding = content[0];
    std::size_t at = 1;
    while (at < content.size()) {
        const std::size_t end = findTerminator(encoding, content.data(), at, content.size());
        values.push_back(decodeText(encoding, content.data() + at, end - at));
        // Without a terminator `end` is the content's size and this steps past it, which is why
        // the loop tests with less-than.
        at = end + terminatorLength(encoding);
    }
    return values;
}

}  // namespace zaver::id3

#include "printable.h"

#include <cstdio>

namespace mp3cover {

std::string escapedByte(std::uint8_t byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    return escaped;
}

std::string printable(std::string_view utf8) {
    std::string out;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            out += escapedByte(byte);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace mp3cover

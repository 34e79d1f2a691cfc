#include "frame_layout.h"

#include <cstring>

namespace zaver::id3 {
namespace {

constexpr Field latin1{FieldKind::latin1};
constexpr Field string{FieldKind::string};
constexpr Field values{FieldKind::values};
constexpr Field text{FieldKind::text};
constexpr Field syncedText{FieldKind::syncedText};
constexpr Field binary{FieldKind::binary};
constexpr Field fixed(std::uint8_t length) { return {FieldKind::fixed, length}; }

struct Entry {
    char id[5];
    FrameLayout layout;
};

constexpr Entry kLayouts[] = {
    {"TXXX", {{string, values}, 2}},                    // description, value
    {"WXXX", {{string, binary}, 2}},                    // description, URL (ISO-8859-1)
    {"COMM", {{fixed(3), string, text}, 3}},            // language, description, text
    {"USLT", {{fixed(3), string, text}, 3}},            // language, descriptor, lyrics
    {"USER", {{fixed(3), text}, 2}},                    // language, terms of use
    {"SYLT", {{fixed(3), fixed(2), string, syncedText}, 4}},  // language, time format, type, descriptor
    {"APIC", {{latin1, fixed(1), string, binary}, 4}},  // MIME type, picture type, description, picture
    {"GEOB", {{latin1, string, string, binary}, 4}},    // MIME type, file name, description, object
    {"OWNE", {{latin1, fixed(8), text}, 3}},            // price, date of purchase, seller
    {"COMR", {{latin1, fixed(8), latin1, fixed(1), string, string, binary}, 7}},  // price, valid until, contact
                                                        // URL, received as, seller, description, logo
    {"IPLS", {{text}, 1}},                              // involved people: names and roles, NUL-separated
    // 2.4's involved people and musicians: role and name pairs like IPLS's,
    // which joined values would run together.
    {"TIPL", {{text}, 1}},
    {"TMCL", {{text}, 1}},
};

// Every other "T" frame: the encoding, then the text.
constexpr FrameLayout kTextFrame{{values}, 1};

}  // namespace

const FrameLayout* encodedFrameLayout(const std::array<std::uint8_t, 4>& id) noexcept {
    for (const Entry& entry : kLayouts) {
        if (std::memcmp(entry.id, id.data(), 4) == 0) return &entry.layout;
    }
    return id[0] == 'T' ? &kTextFrame : nullptr;
}

}  // namespace zaver::id3

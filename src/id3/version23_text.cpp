#include "version23_text.h"

#include <new>
#include <optional>
#include <string>

#include "frame_content.h"
#include "frame_layout.h"
#include "text.h"

namespace zaver::id3 {
namespace {

constexpr std::uint8_t kLatin1 = static_cast<std::uint8_t>(TextEncoding::latin1);
constexpr std::uint8_t kUtf16 = static_cast<std::uint8_t>(TextEncoding::utf16);
constexpr std::uint8_t kUtf16be = static_cast<std::uint8_t>(TextEncoding::utf16be);
constexpr std::uint8_t kUtf8 = static_cast<std::uint8_t>(TextEncoding::utf8);
constexpr char16_t kValueSeparator = u'/';

// One frame's content rewritten field by field; `failed` once a field is not
// as its layout says, or its text cannot be decoded: the frame then stays.
class Rewrite {
public:
    Rewrite(const std::uint8_t* content, std::size_t size, std::uint8_t encoding, bool joinValues)
        : in_(content), size_(size), from_(encoding), to_(encoding == kUtf16be || encoding == kUtf8 ? kUtf16 : encoding),
          joinValues_(joinValues) {
        out_.push_back(to_);
    }

    bool failed() const noexcept { return failed_; }
    Bytes take() { return std::move(out_); }

    void field(const Field& field) {
        if (failed_) return;
        switch (field.kind) {
            case FieldKind::latin1: copyThrough(findTerminator(kLatin1, in_, at_, size_), 1); break;
            case FieldKind::fixed: copy(field.length); break;
            case FieldKind::string: string(); break;
            case FieldKind::values: strings(joinValues_); break;
            case FieldKind::text: strings(false); break;
            case FieldKind::syncedText:
                while (!failed_ && at_ < size_) {
                    string();
                    copy(4);  // the time stamp
                }
                break;
            case FieldKind::binary: copy(size_ - at_); break;
        }
    }

    // Whatever follows the last field (nothing, in a frame as laid out).
    void rest() {
        if (!failed_) copy(size_ - at_);
    }

private:
    void copy(std::size_t count) {
        if (size_ - at_ < count) {
            failed_ = true;
            return;
        }
        out_.insert(out_.end(), in_ + at_, in_ + at_ + count);
        at_ += count;
    }

    void copyThrough(std::size_t terminator, std::size_t terminatorLength) {
        if (terminator == size_) {
            failed_ = true;
            return;
        }
        copy(terminator - at_ + terminatorLength);
    }

    std::optional<std::u16string> decode(std::size_t end) {
        auto units = decodeUnits(from_, in_ + at_, end - at_);
        if (!units) failed_ = true;
        return units;
    }

    void put(std::u16string_view units) {
        if (to_ == kUtf16) {
            appendUtf16WithBom(out_, units);
        } else {  // ISO-8859-1 read back: every unit below 256
            for (const char16_t unit : units) out_.push_back(static_cast<std::uint8_t>(unit));
        }
    }

    void putTerminator() { out_.insert(out_.end(), terminatorLength(to_), 0x00); }

    // One string with its terminator, which must be there.
    void string() {
        const std::size_t end = findTerminator(from_, in_, at_, size_);
        if (end == size_) {
            failed_ = true;
            return;
        }
        const auto units = decode(end);
        if (!units) return;
        put(*units);
        putTerminator();
        at_ = end + terminatorLength(from_);
    }

    // Strings to the end, terminators between them and perhaps one behind
    // the last; joined with "/" into one when `join` says so.
    void strings(bool join) {
        std::u16string joined;
        std::size_t count = 0;
        bool terminated = false;
        while (at_ < size_) {
            const std::size_t end = findTerminator(from_, in_, at_, size_);
            const auto units = decode(end);
            if (!units) return;
            terminated = end < size_;
            at_ = terminated ? end + terminatorLength(from_) : size_;
            if (!join) {
                put(*units);
                if (terminated) putTerminator();
                continue;
            }
            if (count++ != 0) joined.push_back(kValueSeparator);
            joined += *units;
        }
        if (join && count != 0) {
            put(joined);
            if (terminated) putTerminator();
        }
    }

    const std::uint8_t* in_;
    std::size_t size_;
    std::size_t at_ = 1;  // behind the encoding byte
    std::uint8_t from_;
    std::uint8_t to_;
    bool joinValues_;
    bool failed_ = false;
    Bytes out_;
};

bool hasValuesField(const FrameLayout& layout) noexcept {
    for (std::size_t i = 0; i < layout.count; ++i) {
        if (layout.fields[i].kind == FieldKind::values) return true;
    }
    return false;
}

}  // namespace

Status toVersion23Text(Frame& frame, bool severalValues) noexcept {
    const FrameLayout* layout = encodedFrameLayout(frame.id);
    if (layout == nullptr) return {};
    ContentProblem ignored{};
    const auto span = version23ContentSpan(frame, ignored);
    if (!span || span->size == 0) return {};
    const auto content = contentBytes(frame, *span);
    const std::uint8_t encoding = content[0];
    if (!isKnownEncoding(encoding)) return {};
    const bool reencode = encoding == kUtf16be || encoding == kUtf8;
    const bool join = severalValues && hasValuesField(*layout);
    if (!reencode && !join) return {};

    try {
        Rewrite rewrite(content.data(), content.size(), encoding, join);
        for (std::size_t i = 0; i < layout->count; ++i) rewrite.field(layout->fields[i]);
        rewrite.rest();
        if (rewrite.failed()) return {};  // kept as it stands
        Bytes converted = rewrite.take();
        if (converted.size() == content.size() && std::equal(converted.begin(), converted.end(), content.begin())) {
            return {};  // one value already, in 2.3's encodings
        }
        // What the flags put in front of the content (a group id) stays in front.
        converted.insert(converted.begin(), frame.data(), frame.data() + span->offset);
        // Never past 2 GiB: at most twice the bytes of a frame of a tag.
        return frame.setData(std::move(converted));
    } catch (const std::bad_alloc&) {
        return Cause::outOfMemory;
    }
}

Status toVersion23Text(FrameNode& frames, std::uint8_t version) noexcept {
    const bool severalValues = version == 4;
    Status status;
    forEachFrame(frames, [&](Frame& frame) {
        if (status) status = toVersion23Text(frame, severalValues);
    });
    return status;
}

}  // namespace zaver::id3

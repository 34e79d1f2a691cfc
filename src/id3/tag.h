// The in-memory ID3v2 tag: header, frames in file order, and the frame area
// as read. Frame contents are carried, never interpreted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/status.h"

namespace zaver::id3 {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

struct TagHeader {
    std::array<std::uint8_t, 3> id{};
    std::uint8_t major = 0;
    std::uint8_t revision = 0;
    std::uint8_t flags = 0;
    std::int32_t size = 0;     // bytes after the 10-byte header
    std::int32_t extSize = 0;  // decoded extended-header size, 0 without one
};

inline constexpr std::size_t kTagHeaderLength = 10;
inline constexpr std::size_t kTagFooterLength = 10;
inline constexpr std::size_t kFrameHeaderLength = 10;
inline constexpr std::size_t kFrameV22HeaderLength = 6;

// The versions whose tags are read and taken over: 2.2, 2.3 and 2.4. Any
// other tag stays whole behind the new one.
inline bool isVersionTakenOver(const TagHeader& header) noexcept { return header.major >= 2 && header.major <= 4; }

// The frame header's length in a tag of `version` (the major version).
constexpr std::size_t frameHeaderLength(std::uint8_t version) noexcept {
    return version == 2 ? kFrameV22HeaderLength : kFrameHeaderLength;
}

// Tag header flags (TagHeader::flags).
inline constexpr std::uint8_t kTagFlagUnsynchronisation = 0x80;
inline constexpr std::uint8_t kTagFlagExtendedHeader = 0x40;
inline constexpr std::uint8_t kTagFlagExperimental = 0x20;
inline constexpr std::uint8_t kTagFlagFooter = 0x10;  // 2.4 only

// Frame flags: Frame::flags[0] is the status byte, flags[1] the format byte.
// Version 2.3:
inline constexpr std::uint8_t kFrameV23StatusTagAlterPreservation = 0x80;
inline constexpr std::uint8_t kFrameV23StatusFileAlterPreservation = 0x40;
inline constexpr std::uint8_t kFrameV23StatusReadOnly = 0x20;
inline constexpr std::uint8_t kFrameV23FormatCompression = 0x80;
inline constexpr std::uint8_t kFrameV23FormatEncryption = 0x40;
inline constexpr std::uint8_t kFrameV23FormatGrouping = 0x20;
// Version 2.4:
inline constexpr std::uint8_t kFrameV24StatusTagAlterPreservation = 0x40;
inline constexpr std::uint8_t kFrameV24StatusFileAlterPreservation = 0x20;
inline constexpr std::uint8_t kFrameV24StatusReadOnly = 0x10;
inline constexpr std::uint8_t kFrameV24FormatGrouping = 0x40;
inline constexpr std::uint8_t kFrameV24FormatCompression = 0x08;
inline constexpr std::uint8_t kFrameV24FormatEncryption = 0x04;
inline constexpr std::uint8_t kFrameV24FormatUnsynchronisation = 0x02;
inline constexpr std::uint8_t kFrameV24FormatDataLengthIndicator = 0x01;

// Why a frame's content cannot be read (frame_content.h).
enum class ContentProblem { compressed, encrypted, shorterThanFlags };

struct Frame {
    // Four characters; a frame of a 2.2 tag has three, and a zero behind them.
    std::array<std::uint8_t, 4> id{};
    std::int32_t size = 0;
    std::array<std::uint8_t, 2> flags{};  // as they stand in the file
    // The data is `size` bytes at `offset` in `storage`. Frames read from a
    // file share the tag's one buffer instead of each holding a copy, which
    // keeps a call's memory at one old tag plus one picture.
    SharedBytes storage;
    std::size_t offset = 0;
    // Set when a frame of a 2.4 tag stays in its 2.4 form, flags included,
    // in the tag that is written, since 2.3 has no form for it
    // (frame_form.h): why its content cannot be read. Nothing reads it then.
    std::optional<ContentProblem> keptAsRead;

    const std::uint8_t* data() const noexcept { return storage ? storage->data() + offset : nullptr; }
    // Replaces the data whole; the size follows it. Too large when it exceeds
    // a signed 32-bit size, out of memory when its buffer cannot be made; the
    // frame is unchanged then.
    Status setData(Bytes bytes) noexcept;
};

// The ordered frame list. The handle is the first node: an empty list is a
// handle whose head is null; the first frame is stored in the handle itself.
struct FrameNode {
    std::unique_ptr<Frame> item;
    FrameNode* head = nullptr;
    FrameNode* tail = nullptr;  // kept current in the first node only
    std::unique_ptr<FrameNode> next;

    FrameNode() = default;
    ~FrameNode();  // unlinks iteratively: hostile tags can hold millions of frames
    FrameNode(const FrameNode&) = delete;
    FrameNode& operator=(const FrameNode&) = delete;
};

// The frame area of a tag taken over from a file.
struct TagBody {
    SharedBytes storage;  // the whole tag as read, header and footer included
    // The frame area is `length` bytes at `offset` in `resynchronised` when
    // the whole tag was unsynchronised, else in `storage`.
    SharedBytes resynchronised;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t framesLength = 0;  // bytes of the frame area that the frames took up, as read
    std::size_t footerLength = 0;  // kTagFooterLength when the tag's 2.4 footer follows it in `storage`

    const std::uint8_t* area() const noexcept { return (resynchronised ? *resynchronised : *storage).data() + offset; }
};

struct Tag {
    std::optional<TagBody> body;  // absent in a new tag
    TagHeader header;             // as read from the file; a new tag has none (all zero)
    // The version whose form the frames have: the tag's own as read, 3 once
    // convert.h has made them what is written (and in a new tag).
    std::uint8_t framesVersion = 3;
    FrameNode frames;
};

// Constructors in the engine's "none on failure" style: null when memory runs out.
std::unique_ptr<Tag> newTag() noexcept;
std::unique_ptr<Frame> newFrame() noexcept;
std::unique_ptr<FrameNode> newFrameNode() noexcept;

// Takes ownership of `frame`; out of memory (and the frame is gone) when a
// node cannot be allocated.
Status appendFrame(FrameNode& list, std::unique_ptr<Frame> frame) noexcept;

// Puts `frame` right behind the node `at` of `list`; out of memory (and the
// frame is gone) when a node cannot be allocated.
Status insertFrameAfter(FrameNode& list, FrameNode& at, std::unique_ptr<Frame> frame) noexcept;

// A tag with the same header, body and frames, each frame's data shared with
// `tag`'s: what the read-only side converts while it keeps the tag as read.
// Null when memory runs out.
std::unique_ptr<Tag> copyTag(const Tag& tag) noexcept;

// Puts `frame` right in front of the node `at` of `list`; out of memory (and
// the frame is gone) when a node cannot be allocated.
Status insertFrameBefore(FrameNode& list, FrameNode& at, std::unique_ptr<Frame> frame) noexcept;

// Moves the frame of node `from` in front of the frame of node `to`, which
// comes first in the list; the frames between move one place back.
void moveFrameBefore(FrameNode& to, FrameNode& from) noexcept;

// The first frame in list order whose id is the four bytes of `id`.
Frame* findFrame(const FrameNode& list, const char* id) noexcept;

// Calls `visit(const Frame&)` for each frame in list order.
template <typename Visit>
void forEachFrame(const FrameNode& list, Visit&& visit) {
    if (list.head == nullptr) return;
    for (const FrameNode* node = &list; node != nullptr && node->item; node = node->next.get()) visit(*node->item);
}
// Calls `visit(Frame&)` for each frame in list order.
template <typename Visit>
void forEachFrame(FrameNode& list, Visit&& visit) {
    if (list.head == nullptr) return;
    for (FrameNode* node = &list; node != nullptr && node->item; node = node->next.get()) visit(*node->item);
}

}  // namespace zaver::id3

/*
 * Builds, copies and reorders the frame list of a tag and replaces frame data. The handle is
 * itself the first node, so a change at the front moves frames between nodes instead of relinking
 * the handle. Nodes own their successors through `next`, while `head` and `tail` are plain
 * pointers; appendFrame goes straight to the handle's `tail`, so an insertion behind the last node
 * has to update it.
 */
#include "tag.h"

#include <cstring>
#include <limits>
#include <new>

namespace zaver::id3 {

Status Frame::setData(Bytes bytes) noexcept {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return Cause::tooLarge;
    SharedBytes shared;
    try {
        shared = std::make_shared<const Bytes>(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return Cause::outOfMemory;
    }
    // The size is read before `shared` is moved away. The offset goes back to 0 because the new
    // buffer holds this frame's data alone.
    size = static_cast<std::int32_t>(shared->size());
    storage = std::move(shared);
    offset = 0;
    return {};
}

FrameNode::~FrameNode() {
    // Each step detaches the successor before the old node is deleted, so that node's own
    // destructor finds an empty `next` and the depth of calls stays constant.
    std::unique_ptr<FrameNode> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

std::unique_ptr<Tag> newTag() noexcept { return std::unique_ptr<Tag>(new (std::nothrow) Tag()); }

std::unique_ptr<Frame> newFrame() noexcept { return std::unique_ptr<Frame>(new (std::nothrow) Frame()); }

std::unique_ptr<FrameNode> newFrameNode() noexcept {
    return std::unique_ptr<FrameNode>(new (std::nothrow) FrameNode());
}

Status appendFrame(FrameNode& list, std::unique_ptr<Frame> frame) noexcept {
    if (list.head == nullptr) {
        list.item = std::move(frame);
        list.head = &list;
        list.tail = &list;
        return {};
    }
    auto node = newFrameNode();
    if (!node) return Cause::outOfMemory;
    node->item = std::move(frame);
    node->head = &list;
    FrameNode* added = node.get();
    list.tail->next = std::move(node);
    list.tail = added;
    return {};
}

Status insertFrameAfter(FrameNode& list, FrameNode& at, std::unique_ptr<Frame> frame) noexcept {
    auto node = newFrameNode();
    if (!node) return Cause::outOfMemory;
    node->item = std::move(frame);
    node->head = &list;
    // The new node takes the rest of the chain before `at.next` is overwritten; the other order
    // would destroy the frames behind `at`.
    node->next = std::move(at.next);
    FrameNode* added = node.get();
    at.next = std::move(node);
    if (list.tail == &at) list.tail = added;
    return {};
}

std::unique_ptr<Tag> copyTag(const Tag& tag) noexcept {
    auto copy = newTag();
    if (!copy) return nullptr;
    copy->body = tag.body;
    copy->header = tag.header;
    copy->framesVersion = tag.framesVersion;
    bool copied = true;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        if (!copied) return;
        auto same = std::unique_ptr<Frame>(new (std::nothrow) Frame(frame));
        copied = same && appendFrame(copy->frames, std::move(same));
    });
    return copied ? std::move(copy) : nullptr;
}

// Inserting X before A in A, B leaves X in A's old node and A in the new one. A caller that holds
// `at` finds its former frame in `at.next`.
Status insertFrameBefore(FrameNode& list, FrameNode& at, std::unique_ptr<Frame> frame) noexcept {
    // The node `at` takes the new frame, and its own moves into a new node
    // behind it; a new node that cannot be made leaves `at` as it was.
    auto node = newFrameNode();
    if (!node) return Cause::outOfMemory;
    node->item = std::move(at.item);
    node->head = &list;
    node->next = std::move(at.next);
    FrameNode* added = node.get();
    at.next = std::move(node);
    if (list.tail == &at) list.tail = added;
    at.item = std::move(frame);
    return {};
}

void moveFrameBefore(FrameNode& to, FrameNode& from) noexcept {
    std::unique_ptr<Frame> carried = std::move(from.item);
    // No node moves, so `head` and `tail` stay right. With A B C D, `to` at B and `from` at D, the
    // swaps give A D B C. `from` must be `to` or lie behind it, or the walk runs off the end.
    for (FrameNode* node = &to; node != &from; node = node->next.get()) std::swap(carried, node->item);
    from.item = std::move(carried);
}

Frame* findFrame(const FrameNode& list, const char* id) noexcept {
    if (list.head == nullptr) return nullptr;
    for (const FrameNode* node = &list; node != nullptr && node->item; node = node->next.get()) {
        // Four bytes are compared, so `id` must have four; for a 2.2 frame the fourth is the zero
        // behind its three characters.
        if (std::memcmp(node->item->id.data(), id, 4) == 0) return node->item.get();
    }
    return nullptr;
}

}  // namespace zaver::id3

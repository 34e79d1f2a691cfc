#include "writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec.h"
#include "reader.h"
#include "platform/platform.h"

namespace zaver::id3 {
namespace {

// Large enough that system calls do not dominate the copy, small enough to
// keep a call's memory constant whatever the audio's length (measurements in
// docs/performance.md).
constexpr std::size_t kCopyChunk = 512 * 1024;

// A tag written in place moves no audio, and its large frames bypass the
// buffer anyway; a block this small comes from the heap's free lists instead
// of fresh pages on every call (see docs/performance.md).
constexpr std::size_t kInPlaceChunk = 64 * 1024;

// The one copy buffer of a call. Page-aligned: the kernel copies between
// its pages and ours, and a destination that straddles page boundaries
// slows every read (see docs/performance.md).
// Left uninitialised: a tag written in place touches only the part it fills.
class CopyBuffer {
public:
    CopyBuffer() = default;
    ~CopyBuffer() {
        if (bytes_ != nullptr) ::operator delete[](bytes_, kAlignment);
    }
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;

    bool allocate(std::size_t size) noexcept {
        bytes_ = static_cast<std::uint8_t*>(::operator new[](size, kAlignment, std::nothrow));
        size_ = bytes_ != nullptr ? size : 0;
        return bytes_ != nullptr;
    }
    static std::size_t roundedToPages(std::uint64_t size) noexcept {
        constexpr auto page = static_cast<std::uint64_t>(kAlignment);
        return static_cast<std::size_t>((size + page - 1) / page * page);
    }
    std::uint8_t* data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }

private:
    static constexpr std::align_val_t kAlignment{4096};
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// How far a run of writes from offset 0 got: the bytes before `written` went
// in; the request that failed may have changed bytes up to `attempted`.
struct Progress {
    std::uint64_t written = 0;
    std::uint64_t attempted = 0;
};

bool trackedWrite(File& out, const std::uint8_t* bytes, std::size_t count, Progress& progress) noexcept {
    progress.attempted = progress.written + count;
    if (!out.write(bytes, count)) return false;
    progress.written = progress.attempted;
    return true;
}

// Collects small pieces (headers, padding) into the copy buffer and passes
// large ones straight through, so a tag of many frames costs few writes.
class ChunkWriter {
public:
    ChunkWriter(File& out, CopyBuffer& buffer, Progress& progress) noexcept
        : out_(out), buffer_(buffer), progress_(progress) {}

    bool put(const std::uint8_t* bytes, std::size_t count) noexcept {
        if (count > buffer_.size() - used_) {
            if (!drain()) return false;
            if (count > buffer_.size()) return trackedWrite(out_, bytes, count, progress_);
        }
        if (count != 0) std::memcpy(buffer_.data() + used_, bytes, count);
        used_ += count;
        return true;
    }

    bool putZeros(std::size_t count) noexcept {
        while (count > 0) {
            if (used_ == buffer_.size() && !drain()) return false;
            const std::size_t n = std::min(count, buffer_.size() - used_);
            std::memset(buffer_.data() + used_, 0, n);
            used_ += n;
            count -= n;
        }
        return true;
    }

    bool drain() noexcept {
        const bool ok = trackedWrite(out_, buffer_.data(), used_, progress_);
        used_ = 0;
        return ok;
    }

private:
    File& out_;
    CopyBuffer& buffer_;
    Progress& progress_;
    std::size_t used_ = 0;
};

std::uint64_t frameBytes(const Tag& tag) {
    std::uint64_t total = 0;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        total += kFrameHeaderLength + static_cast<std::uint32_t>(frame.size);
    });
    return total;
}

TagHeader headerForSize(std::int32_t size) noexcept {
    TagHeader header;
    header.id = {'I', 'D', '3'};
    header.major = 3;
    header.size = size;
    return header;
}

std::array<std::uint8_t, kTagHeaderLength> renderTagHeader(const TagHeader& h) noexcept {
    const std::array<std::uint8_t, 4> size = toBigEndian32(encodeSynchsafe(h.size));
    return {h.id[0], h.id[1], h.id[2], h.major, h.revision, h.flags, size[0], size[1], size[2], size[3]};
}

// Header, frames and padding, from the current position of `out`.
bool writeWholeTag(const Tag& tag, File& out, CopyBuffer& buffer, Progress& progress) {
    ChunkWriter writer(out, buffer, progress);
    const auto header = renderTagHeader(tag.header);
    bool ok = writer.put(header.data(), header.size());
    forEachFrame(tag.frames, [&](const Frame& frame) {
        if (!ok) return;
        const std::array<std::uint8_t, 4> frameSize = toBigEndian32(frame.size);
        const std::uint8_t frameHeader[kFrameHeaderLength] = {
            frame.id[0],  frame.id[1],  frame.id[2],  frame.id[3],    frameSize[0],
            frameSize[1], frameSize[2], frameSize[3], frame.flags[0], frame.flags[1]};
        ok = writer.put(frameHeader, sizeof frameHeader) &&
             writer.put(frame.data(), static_cast<std::size_t>(frame.size));
    });
    return ok && writer.putZeros(kPaddingLength) && writer.drain();
}

// Copies exactly `count` bytes from the current positions; a source that ends
// early is a failure.
bool copyBytes(File& from, File& to, std::uint64_t count, CopyBuffer& buffer, Progress& progress) noexcept {
    while (count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        std::size_t got = 0;
        if (!from.read(buffer.data(), want, got) || got != want) return false;
        if (!trackedWrite(to, buffer.data(), got, progress)) return false;
        count -= got;
    }
    return true;
}

// Whether a copy goes inside the operating system or through our buffer is
// the platform's choice, made per destination; the caller only learns how
// far it got.
bool copyAcross(File& from, File& to, std::uint64_t count, CopyBuffer& buffer, Progress& progress) noexcept {
    const std::uint64_t before = progress.written;
    std::uint64_t copied = 0;
    const File::KernelCopy outcome = to.copyFrom(from, count, copied);
    progress = {before + copied, before + copied};
    switch (outcome) {
        case File::KernelCopy::Done: return true;
        // The request that failed may have written part of what it was given.
        case File::KernelCopy::Failed: progress.attempted = before + count; return false;
        case File::KernelCopy::Unsupported: break;
    }
    return copyBytes(from, to, count - copied, buffer, progress);
}

// Flushed at once, so that a refusal shows at the block it belongs to.
void writeAt(File& mp3, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) noexcept {
    if (mp3.seek(offset) && mp3.write(bytes, count)) mp3.flush();
}

// The old content of the MP3 and where to find it: the old tag (its first
// `skip` bytes) in memory, the rest in the temporary file behind the new tag.
struct OldContent {
    const std::uint8_t* tag;
    std::uint64_t skip;
    File* temporary;
    std::uint64_t newTagLength;
    std::uint64_t length;
};

// Puts the old content back after a rewrite failed part way, over every
// byte the rewrite could have changed, then gives the file its old length.
// Every step is tried: a block that cannot be read or written is skipped.
// Blocks break where the rewrite's sure part ends, so that a range that
// refuses writes refuses only the block of the write it refused, which
// changed nothing there or as much as the restore's own write puts back.
void restoreOriginal(File& mp3, const OldContent& old, const Progress& progress, bool lengthChanged,
                     CopyBuffer& buffer) noexcept {
    const std::uint64_t end = std::min(old.length, progress.attempted);
    std::uint64_t offset = 0;
    while (offset < end) {
        std::uint64_t blockEnd = std::min(end, (offset / buffer.size() + 1) * buffer.size());
        for (const std::uint64_t split : {old.skip, progress.written}) {
            if (offset < split) blockEnd = std::min(blockEnd, split);
        }
        const auto count = static_cast<std::size_t>(blockEnd - offset);
        if (offset < old.skip) {
            writeAt(mp3, offset, old.tag + offset, count);
        } else {
            std::size_t got = 0;
            if (old.temporary != nullptr && old.temporary->seek(old.newTagLength + (offset - old.skip)) &&
                old.temporary->read(buffer.data(), count, got) && got == count) {
                writeAt(mp3, offset, buffer.data(), count);
            }
        }
        offset = blockEnd;
    }
    if (lengthChanged) mp3.truncate(old.length);
    mp3.flush();
}

// The new tag is exactly as long as the old one: the audio already stands
// where it must, so only the tag is written, in place.
bool rewriteTagInPlace(File& mp3, const Tag& tag, std::uint64_t oldLength, CopyBuffer& buffer) {
    Progress progress;
    if (mp3.seek(0) && writeWholeTag(tag, mp3, buffer, progress) && mp3.flush()) return mp3.close();
    const std::uint64_t skip = tag.body->storage->size();
    restoreOriginal(mp3, {tag.body->storage->data(), skip, nullptr, skip, oldLength}, progress, false, buffer);
    return false;
}

bool rewriteThroughTemporary(File& mp3, const Tag& tag, std::uint64_t skip, std::uint64_t oldLength,
                             CopyBuffer& buffer) {
    auto temporary = openTemporaryFile();
    if (!temporary) return false;
    const std::uint64_t newTagLength = kTagHeaderLength + static_cast<std::uint64_t>(tag.header.size);
    const std::uint64_t audioLength = oldLength - skip;
    const std::uint64_t newLength = newTagLength + audioLength;

    // Nothing in the MP3 changes until the temporary file holds all of it.
    Progress intoTemporary;
    if (!writeWholeTag(tag, *temporary, buffer, intoTemporary)) return false;
    if (!mp3.seek(skip) || !copyAcross(mp3, *temporary, audioLength, buffer, intoTemporary) || !temporary->flush()) {
        return false;
    }

    // Room first, so that a full disk cannot leave a cut-off MP3 behind.
    if (newLength > oldLength && !mp3.reserve(newLength)) {
        mp3.truncate(oldLength);
        return false;
    }
    Progress progress;
    if (temporary->seek(0) && mp3.seek(0) && copyAcross(*temporary, mp3, newLength, buffer, progress)) {
        // Cutting a shorter file takes old bytes away; a flush that fails
        // may have lost any of the copy back.
        progress.attempted = std::max(newLength, oldLength);
        if (mp3.truncate(newLength) && mp3.flush()) return mp3.close();
    }
    const std::uint8_t* oldTag = tag.body ? tag.body->storage->data() : nullptr;
    restoreOriginal(mp3, {oldTag, skip, temporary.get(), newTagLength, oldLength}, progress, true, buffer);
    return false;
}

}  // namespace

bool writeTagHeader(const TagHeader& header, File& stream) {
    const auto bytes = renderTagHeader(header);
    return stream.write(bytes.data(), bytes.size());
}

bool writeTag(const char* mp3Path, Tag& tag) {
    // A tag taken over from the file is replaced whole; a new one goes in
    // front of everything.
    const std::uint64_t skip = takenOverLength(tag);
    const std::uint64_t size = frameBytes(tag) + kPaddingLength;
    if (size > static_cast<std::uint64_t>(kMaxSynchsafe)) return false;  // the size field cannot hold it
    tag.header = headerForSize(static_cast<std::int32_t>(size));

    auto mp3 = openUtf8(mp3Path, "r+b");
    if (!mp3) return false;
    std::uint64_t oldLength = 0;
    if (!mp3->size(oldLength) || oldLength < skip) return false;
    // Another program's lock on the MP3 stops the call now, before anything
    // has changed, rather than part way through the rewrite.
    if (!mp3->freeOfLocks()) return false;

    const bool inPlace = kTagHeaderLength + size == skip;
    CopyBuffer buffer;
    if (!buffer.allocate(inPlace ? CopyBuffer::roundedToPages(std::min<std::uint64_t>(skip, kInPlaceChunk))
                                 : kCopyChunk)) {
        return false;
    }
    if (inPlace) return rewriteTagInPlace(*mp3, tag, oldLength, buffer);
    return rewriteThroughTemporary(*mp3, tag, skip, oldLength, buffer);
}

}  // namespace zaver::id3

#include "writer.h"

#include <algorithm>
#include <memory>

#include "codec.h"
#include "file_copy.h"
#include "reader.h"
#include "platform/platform.h"
#include "render.h"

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

// The rendered tag goes out through the copy buffer.
class ChunkSink final : public TagSink {
public:
    explicit ChunkSink(ChunkWriter& writer) noexcept : writer_(writer) {}
    bool put(const std::uint8_t* bytes, std::size_t count) override { return writer_.put(bytes, count); }
    bool putZeros(std::size_t count) override { return writer_.putZeros(count); }

private:
    ChunkWriter& writer_;
};

// Header, frames and padding, from the current position of `out`.
bool writeWholeTag(const Tag& tag, File& out, CopyBuffer& buffer, Progress& progress) {
    ChunkWriter writer(out, buffer, progress);
    ChunkSink sink(writer);
    return renderTag(tag, sink) && writer.drain();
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

// Keeps a second writer of ours out until the MP3 is closed.
bool lockForRewrite(File& mp3) { return mp3.lockForUpdate(); }

// Whether the MP3 begins with exactly `expected`; false with the read's
// reason when reading fails.
bool beginsWith(File& mp3, const std::uint8_t* expected, std::size_t length, CopyBuffer& buffer, bool& same) {
    same = true;
    if (!mp3.seek(0)) return false;
    for (std::size_t offset = 0; same && offset < length;) {
        const std::size_t want = std::min(length - offset, buffer.size());
        std::size_t got = 0;
        if (!mp3.read(buffer.data(), want, got)) return false;
        same = got == want && std::equal(buffer.data(), buffer.data() + got, expected + offset);
        offset += got;
    }
    return true;
}

// The file opened for update is the one the tag was read from, and its tag
// (or, without one, what said there was none) is still what was read: a
// new version renamed over it, or another call's rewrite, would otherwise
// have the old tag's length and frames applied to it. Checked once the lock
// is held, since the call that held it before may just have changed it.
bool sameFileAsRead(File& mp3, const Tag& tag, const ReadSnapshot& seen, std::uint64_t length, CopyBuffer& buffer) {
    FileIdentity identity;
    if (!mp3.identity(identity)) return false;
    bool same = identity == seen.identity;
    if (same && tag.body) {
        const Bytes& read = *tag.body->storage;
        if (!beginsWith(mp3, read.data(), read.size(), buffer, same)) return false;
    } else if (same) {
        same = length == seen.length;
        if (same && !beginsWith(mp3, seen.lead.data(), seen.leadLength, buffer, same)) return false;
    }
    if (!same) reportFileChanged();
    return same;
}

// On a disk that copies on write, every block the rewrite overwrites takes a
// free one, and so does every block a restore writes back: both must fit
// before anything changes.
bool roomForRewrite(File& mp3, std::uint64_t overwritten, std::uint64_t restored) {
    return mp3.roomToOverwrite(overwritten + restored);
}

// The new tag is exactly as long as the old one: the audio already stands
// where it must, so only the tag is written, in place.
bool rewriteTagInPlace(File& mp3, const Tag& tag, std::uint64_t oldLength, CopyBuffer& buffer) {
    const std::uint64_t tagBytes = tag.body->storage->size();
    if (!roomForRewrite(mp3, tagBytes, tagBytes)) return false;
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
    if (!roomForRewrite(mp3, newLength, oldLength)) return false;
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

bool writeTag(const char* mp3Path, Tag& tag, const ReadSnapshot& seen) {
    // A tag taken over from the file is replaced whole; a new one goes in
    // front of everything.
    const std::uint64_t skip = takenOverLength(tag);
    const std::uint64_t size = renderedTagSize(tag);
    if (size > static_cast<std::uint64_t>(kMaxSynchsafe)) return false;  // the size field cannot hold it
    tag.header = headerForSize(static_cast<std::int32_t>(size));

    auto mp3 = openUtf8(mp3Path, "r+b");
    if (!mp3 || !lockForRewrite(*mp3)) return false;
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
    if (!sameFileAsRead(*mp3, tag, seen, oldLength, buffer)) return false;
    if (inPlace) return rewriteTagInPlace(*mp3, tag, oldLength, buffer);
    return rewriteThroughTemporary(*mp3, tag, skip, oldLength, buffer);
}

}  // namespace zaver::id3

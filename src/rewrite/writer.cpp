#include "writer.h"

#include <algorithm>
#include <memory>

#include "file_copy.h"
#include "replace_beside.h"
#include "staged_replacement.h"
#include "same_file.h"
#include "whole_tag.h"
#include "id3/render.h"
#include "platform/platform.h"

namespace zaver::rewrite {

using id3::RenderedTag;

namespace {

// Large enough that system calls do not dominate the copy, small enough to
// keep a call's memory constant whatever the audio's length (measurements in
// docs/performance.md).
constexpr std::size_t kCopyChunk = 512 * 1024;

// A tag written in place moves no audio, and its large frames bypass the
// buffer anyway; a block this small comes from the heap's free lists instead
// of fresh pages on every call (see docs/performance.md).
constexpr std::size_t kInPlaceChunk = 64 * 1024;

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
// What fails here is not reported: the caller answers with what made the
// rewrite fail in the first place.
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
Status lockForRewrite(File& mp3) { return mp3.lockForUpdate(); }

// The rewritten MP3, closed. A new version renamed over its path while it
// was rewritten (POSIX lets a rename replace an open file) stands there now,
// untouched: the song the host named did not get the cover, so the call
// ends in false and the host may try again on the new version.
Status handOver(File& mp3, const char* mp3Path) {
    const bool stillThere = mp3.namedBy(mp3Path);
    if (const Status closed = mp3.close(); !closed) return closed;
    return stillThere ? Status() : Status(Cause::changed);
}

// On a disk that copies on write, every block the rewrite overwrites takes a
// free one, and so does every block a restore writes back: both must fit
// before anything changes.
Status roomForRewrite(File& mp3, std::uint64_t overwritten, std::uint64_t restored) {
    return mp3.roomToOverwrite(overwritten + restored);
}

// Header, frames and padding from the start of the MP3, on the disk.
Status writeInPlace(File& mp3, const RenderedTag& tag, CopyBuffer& buffer, Progress& progress) {
    if (const Status sought = mp3.seek(0); !sought) return sought;
    if (const Status written = writeWholeTag(tag, mp3, buffer, progress); !written) return written;
    if (const Status flushed = mp3.flush(); !flushed) return flushed;
    return mp3.sync();
}

// The new tag is exactly as long as the old one: the audio already stands
// where it must, so only the tag is written, in place.
Status rewriteTagInPlace(File& mp3, const char* mp3Path, const RenderedTag& tag, std::uint64_t oldLength,
                         CopyBuffer& buffer) {
    const id3::Bytes& old = *tag.old().bytes;
    const std::uint64_t tagBytes = old.size();
    if (const Status room = roomForRewrite(mp3, tagBytes, tagBytes); !room) return room;
    Progress progress;
    const Status written = writeInPlace(mp3, tag, buffer, progress);
    if (written) return handOver(mp3, mp3Path);
    const std::uint64_t skip = old.size();
    restoreOriginal(mp3, {old.data(), skip, nullptr, skip, oldLength}, progress, false, buffer);
    return written;
}

// The new content, whole, in the temporary file, on its disk and read back
// as it was written, before the copy back trusts it; nothing in the MP3
// changes. A file system that acknowledges writes it has not kept (a network
// mount) shows it here.
Status fillTemporary(File& mp3, File& temporary, const RenderedTag& tag, std::uint64_t skip, std::uint64_t audioLength,
                     CopyBuffer& buffer) {
    Digest written;
    Progress intoTemporary;
    intoTemporary.digest = &written;
    if (const Status put = writeWholeTag(tag, temporary, buffer, intoTemporary); !put) return put;
    if (const Status sought = mp3.seek(skip); !sought) return sought;
    if (const Status copied = copyAcross(mp3, temporary, audioLength, buffer, intoTemporary); !copied) return copied;
    if (const Status flushed = temporary.flush(); !flushed) return flushed;
    if (const Status synced = temporary.sync(); !synced) return synced;
    bool same = false;
    if (const Status read = readsBackAs(temporary, intoTemporary.written, written, buffer, same); !read) return read;
    return same ? Status() : Status(Cause::endedEarly);
}

// The temporary file's content over the MP3, which is cut to `newLength`
// and handed over.
Status copyBack(File& mp3, File& temporary, std::uint64_t newLength, std::uint64_t oldLength, CopyBuffer& buffer,
                Progress& progress) {
    if (const Status sought = temporary.seek(0); !sought) return sought;
    if (const Status sought = mp3.seek(0); !sought) return sought;
    if (const Status copied = copyAcross(temporary, mp3, newLength, buffer, progress); !copied) return copied;
    // Cutting a shorter file takes old bytes away; a flush that fails
    // may have lost any of the copy back.
    progress.attempted = std::max(newLength, oldLength);
    if (const Status cut = mp3.truncate(newLength); !cut) return cut;
    if (const Status flushed = mp3.flush(); !flushed) return flushed;
    return mp3.sync();
}

Status rewriteThroughTemporary(File& mp3, const char* mp3Path, const RenderedTag& tag, std::uint64_t newTagLength,
                               std::uint64_t skip, std::uint64_t oldLength, CopyBuffer& buffer) {
    Status why;
    auto temporary = openTemporaryFile(why);
    if (!temporary) return why;
    const std::uint64_t audioLength = oldLength - skip;
    const std::uint64_t newLength = newTagLength + audioLength;

    if (const Status filled = fillTemporary(mp3, *temporary, tag, skip, audioLength, buffer); !filled) return filled;

    // Room first, so that a full disk cannot leave a cut-off MP3 behind.
    if (const Status room = roomForRewrite(mp3, newLength, oldLength); !room) return room;
    if (newLength > oldLength) {
        if (const Status reserved = mp3.reserve(newLength); !reserved) {
            mp3.truncate(oldLength);
            return reserved;
        }
    }
    Progress progress;
    const Status copied = copyBack(mp3, *temporary, newLength, oldLength, buffer, progress);
    if (copied) return handOver(mp3, mp3Path);
    const std::uint8_t* oldTag = tag.old().bytes ? tag.old().bytes->data() : nullptr;
    restoreOriginal(mp3, {oldTag, skip, temporary.get(), newTagLength, oldLength}, progress, true, buffer);
    return copied;
}

}  // namespace

namespace {

// The way beside the MP3 stopped before the replacement, for a batch.
Status stageBeside(std::unique_ptr<File>& mp3, const char* mp3Path, const RenderedTag& tag, const ReadSnapshot& seen,
                   std::uint64_t newTagLength, std::uint64_t skip, std::uint64_t oldLength, CopyBuffer& buffer,
                   std::unique_ptr<StagedReplacement>& staged, bool& declined) {
    std::unique_ptr<Replacement> replacement;
    ReplacementFacts facts;
    const BesideOutcome written =
        writeBeside(*mp3, mp3Path, tag, newTagLength, skip, oldLength, buffer, replacement, facts);
    declined = written.declined;
    if (!written.status || written.declined) return written.status;
    // All of the new file before the batch syncs it.
    if (const Status finished = replacement->finishContent(*mp3, facts); !finished) {
        declined = isRefusal(finished);
        return finished;
    }
    replacement->leaveSyncsToCaller();
    auto made = std::make_unique<StagedReplacement>();
    made->facts = facts;
    made->oldTag = tag.old();
    made->seen = seen;
    made->oldLength = oldLength;
    const std::string path(mp3Path);
    const std::size_t slash = path.rfind('/');
    made->folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    made->mp3 = std::move(mp3);
    made->replacement = std::move(replacement);
    staged = std::move(made);
    return {};
}

Status writeTagOrStage(const char* mp3Path, const RenderedTag& tag, const ReadSnapshot& seen,
                       std::unique_ptr<StagedReplacement>* staged) {
    // A tag taken over from the file is replaced whole; a new one goes in
    // front of everything.
    const std::uint64_t skip = tag.old().takenOverLength;
    if (!tag.fits()) return Cause::tooLarge;

    Status why;
    auto mp3 = openUtf8(mp3Path, "r+b", why);
    if (!mp3) return why;
    if (const Status locked = lockForRewrite(*mp3); !locked) return locked;
    std::uint64_t oldLength = 0;
    if (const Status sized = mp3->size(oldLength); !sized) return sized;
    // Shorter than the tag that was read from it a moment ago: not the file
    // that was read any more.
    if (oldLength < skip) return Cause::changed;
    // Another program's lock on the MP3 stops the call now, before anything
    // has changed, rather than part way through the rewrite.
    if (const Status free = mp3->freeOfLocks(); !free) return free;

    const bool inPlace = tag.length() == skip;
    CopyBuffer buffer;
    if (!buffer.allocate(inPlace ? CopyBuffer::roundedToPages(std::min<std::uint64_t>(skip, kInPlaceChunk))
                                 : kCopyChunk)) {
        return Cause::outOfMemory;
    }
    if (const Status same = sameFileAsRead(*mp3, tag.old(), seen, oldLength, buffer); !same) return same;
    // What killed calls left beside the MP3 goes, whichever way this call
    // takes: only names of ours that no live call holds.
    if (const Status swept = removeLeftoverReplacement(mp3Path); !swept) return swept;
    if (inPlace) return rewriteTagInPlace(*mp3, mp3Path, tag, oldLength, buffer);
    const std::uint64_t newTagLength = tag.length();
    if (staged != nullptr) {
        bool declined = false;
        const Status written = stageBeside(mp3, mp3Path, tag, seen, newTagLength, skip, oldLength, buffer, *staged,
                                           declined);
        if (!declined) return written;
    } else {
        const BesideOutcome beside = replaceBeside(*mp3, mp3Path, tag, seen, newTagLength, skip, oldLength, buffer);
        if (!beside.declined) return beside.status;
    }
    return rewriteThroughTemporary(*mp3, mp3Path, tag, newTagLength, skip, oldLength, buffer);
}

}  // namespace

Status writeTag(const char* mp3Path, const RenderedTag& tag, const ReadSnapshot& seen) {
    return writeTagOrStage(mp3Path, tag, seen, nullptr);
}

Status writeTag(const char* mp3Path, const RenderedTag& tag, const ReadSnapshot& seen,
                std::unique_ptr<StagedReplacement>& staged) {
    staged.reset();
    return writeTagOrStage(mp3Path, tag, seen, &staged);
}

}  // namespace zaver::rewrite

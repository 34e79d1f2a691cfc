/*
 * Reads a tag from a path or from bytes, then hands it to one shared conversion step, which first
 * copies the tag when the held form is wanted too.
 */
#include "take_over.h"

#include "convert.h"
#include "reader.h"

namespace zaver::id3 {
namespace {

Status convertParsed(std::unique_ptr<Tag> parsed, KeepHeld keep, SongTag& song) {
    if (keep == KeepHeld::yes && parsed) {
        // The written form shares each frame's data with the tag as held.
        song.tag = copyTag(*parsed);
        if (!song.tag) return Cause::outOfMemory;
        song.held = std::move(parsed);
    } else {
        // A read that found no tag also lands here, even with KeepHeld::yes, so convertForWriting
        // is called with null as well.
        song.tag = std::move(parsed);
    }
    return convertForWriting(song.tag);
}

}  // namespace

Status readSongTag(const char* path, const TagHeader& header, KeepHeld keep, SongTag& song) {
    song = {};
    std::unique_ptr<Tag> parsed;
    if (const Status read = readTag(path, header, parsed); !read) return read;
    return convertParsed(std::move(parsed), keep, song);
}

Status takeOverTag(SharedBytes bytes, KeepHeld keep, SongTag& song) {
    song = {};
    std::unique_ptr<Tag> parsed;
    if (const Status read = parseTag(std::move(bytes), parsed); !read) return read;
    return convertParsed(std::move(parsed), keep, song);
}

}  // namespace zaver::id3

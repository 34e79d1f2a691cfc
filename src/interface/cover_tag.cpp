#include "interface/cover_tag.h"

#include "id3/convert.h"
#include "id3/id3v1.h"
#include "id3/picture.h"
#include "id3/picture_signature.h"
#include "id3/reader.h"
#include "id3/take_over.h"
#include "platform/platform.h"

namespace zaver {

Status tagWithCover(const char* mp3Path, const char* picturePath, rewrite::ReadSnapshot& seen,
                    std::unique_ptr<id3::Tag>& tag) {
    // The picture is tested only when the MP3 is there.
    if (const Status found = pathExists(mp3Path); !found) return found;
    if (const Status found = pathExists(picturePath); !found) return found;

    // A tag that cannot be taken over is no failure: the MP3 gets a new one.
    // A file that cannot be opened or read, or a tag without the memory to
    // hold it, is: its old tag would end up behind the new one, taken for
    // audio, or lose frames.
    if (const Status taken = rewrite::takeSnapshot(mp3Path, seen); !taken) return taken;
    // A picture given as the MP3 (the arguments swapped) is never tagged.
    static_assert(rewrite::kLeadLength >= id3::kPictureSignatureLength);
    if (id3::pictureSignature(seen.lead.data(), seen.leadLength) != id3::PictureSignature::none) {
        return Cause::invalidArgument;
    }
    id3::SongTag song;
    static_assert(rewrite::kLeadLength >= id3::kTagHeaderLength);
    if (const auto header = id3::parseTagHeader(seen.lead.data(), seen.leadLength)) {
        if (const Status read = id3::readSongTag(mp3Path, *header, id3::KeepHeld::no, song); !read) return read;
    }
    tag = std::move(song.tag);
    if (!tag) {
        // No ID3v2 tag taken over: the new one begins with the ID3v1 tag's fields, if any.
        Status why;
        const auto v1 = id3::readId3v1File(mp3Path, why);
        if (!why) return why;
        if (const Status made = id3::newTagForWriting(v1 ? &*v1 : nullptr, tag); !made) return made;
    }

    // The picture is read whole before the MP3 is touched, and is not the MP3.
    return id3::setCoverPicture(picturePath, *tag, seen.identity, seen.length);
}

}  // namespace zaver

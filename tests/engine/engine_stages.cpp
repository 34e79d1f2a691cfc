#include "engine_stages.h"

#include "id3/reader.h"
#include "id3/take_over.h"

namespace zaver::test {

zaver::Status readForWriting(const char* path, zaver::rewrite::ReadSnapshot& seen,
                             std::unique_ptr<zaver::id3::Tag>& tag) {
    tag.reset();
    if (const zaver::Status taken = zaver::rewrite::takeSnapshot(path, seen); !taken) return taken;
    zaver::id3::SongTag song;
    if (const auto header = zaver::id3::parseTagHeader(seen.lead.data(), seen.leadLength)) {
        const zaver::Status read = zaver::id3::readSongTag(path, *header, zaver::id3::KeepHeld::no, song);
        if (!read) return read;
    }
    tag = std::move(song.tag);
    return {};
}

}  // namespace zaver::test

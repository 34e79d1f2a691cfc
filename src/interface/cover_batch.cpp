/*
 * Embeds covers in two steps, so that many songs can share the waits for the disk. stageCover
 * builds a song's tag and has the writer leave the complete new file beside the MP3; finishCovers
 * later hands a whole group to finishTogether and translates its results. Between the two the
 * caller owns each StagedCover, and letting one go discards its new file.
 */
#include "interface/cover_batch.h"

#include <new>

#include "id3/render.h"
#include "interface/cover_tag.h"
#include "rewrite/batch_replace.h"
#include "rewrite/writer.h"

namespace zaver {

struct StagedSong {
    std::unique_ptr<rewrite::StagedReplacement> staged;
};

// The deletion is here because the header only declares StagedSong, and delete needs the complete
// type.
void StagedSongRelease::operator()(StagedSong* song) const noexcept { delete song; }

namespace {

Status stage(const char* mp3Path, const char* picturePath, StagedCover& staged) {
    rewrite::ReadSnapshot seen;
    std::unique_ptr<id3::Tag> tag;
    if (const Status made = tagWithCover(mp3Path, picturePath, seen, tag); !made) return made;
    // Allocated before writeTag, so that running out of memory here comes before the MP3 can be
    // rewritten.
    StagedCover song(new StagedSong);
    const id3::RenderedTag rendered(*tag);
    if (const Status written = rewrite::writeTag(mp3Path, rendered, seen, song->staged); !written) return written;
    if (song->staged) staged = std::move(song);
    return {};
}

}  // namespace

Status stageCover(const char* mp3Path, const char* picturePath, StagedCover& staged) noexcept {
    staged.reset();
    try {
        return stage(mp3Path, picturePath, staged);
    } catch (...) {
        // Only memory runs out with a throw, before the MP3 is touched.
        return Cause::outOfMemory;
    }
}

std::vector<FinishedCover> finishCovers(std::vector<StagedCover>& songs) noexcept {
    std::vector<FinishedCover> finished;
    try {
        std::vector<std::unique_ptr<rewrite::StagedReplacement>> staged;
        staged.reserve(songs.size());
        finished.resize(songs.size());
        // Each entry must hold a song: leave out those that stageCover returned empty. The reserve
        // above keeps push_back from throwing halfway through the moves.
        for (StagedCover& song : songs) staged.push_back(std::move(song->staged));
        songs.clear();
        const std::vector<rewrite::StagedResult> results = rewrite::finishTogether(staged);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const rewrite::StagedResult& result = results[i];
            finished[i].kind = result.kind == rewrite::StagedResult::Kind::done       ? FinishedCover::Kind::done
                               : result.kind == rewrite::StagedResult::Kind::declined ? FinishedCover::Kind::declined
                                                                                        : FinishedCover::Kind::failed;
            finished[i].status = result.status;
            finished[i].inPlace = result.inPlace;
        }
    } catch (...) {
        // Memory ran out before any song was touched: each is as it was, its
        // new file removed as it is let go.
        songs.clear();
        for (FinishedCover& cover : finished) cover = {FinishedCover::Kind::failed, Cause::outOfMemory, false};
    }
    return finished;
}

}  // namespace zaver

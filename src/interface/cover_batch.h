// A way into the engine for mp3cover's batches alone, beside the export:
// each song's new file made beside it as the export makes it, then many of
// them made durable and put in place together, so that a batch waits for the
// disk once a group of songs and once a folder rather than three times a
// song. Not exported: neither the shared library nor the DLL contains it;
// the tool links it statically, on POSIX only.
#pragma once

#include <memory>
#include <vector>

#include "platform/status.h"

namespace zaver {

struct StagedSong;  // a song's complete new file, waiting beside it
struct StagedSongRelease {
    void operator()(StagedSong* song) const noexcept;
};
using StagedCover = std::unique_ptr<StagedSong, StagedSongRelease>;

// What setMp3CoverArt does, up to the moment its new file would be synced
// and put in the MP3's place: then that file, complete, comes back in
// `staged`, and the MP3 is as it was (open and locked against our other
// calls until finishCovers or until `staged` is let go, which removes the
// new file). Success with `staged` empty: the song was rewritten another way
// (in place) and is on the disk, as after the export's true. After a
// failure the MP3 is as it was.
Status stageCover(const char* mp3Path, const char* picturePath, StagedCover& staged) noexcept;

struct FinishedCover {
    // `done`: the new song at its path and on the disk. `failed`: the song
    // as it was, unless `inPlace` (the new song at the path, its folder's
    // sync failed). `declined`: the system refused the replacement and
    // nothing changed; setMp3CoverArt, which then rewrites in place, is the
    // way for that song.
    enum class Kind { done, failed, declined };
    Kind kind = Kind::failed;
    Status status;
    bool inPlace = false;
};

// Syncs the staged songs' new files at once, puts each in its MP3's place
// (each still the file that was read), then syncs each of their folders
// once; one result a song, in order. Every song is let go.
std::vector<FinishedCover> finishCovers(std::vector<StagedCover>& songs) noexcept;

}  // namespace zaver

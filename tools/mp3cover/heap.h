// How the process's heap treats the big blocks a batch asks for again and
// again: every song's tag holds its cover, often megabytes.
#pragma once

namespace mp3cover {

// From now on a freed big block is kept for the next song's instead of
// being given back to the system and faulted in afresh, which cost a
// re-run of 300 songs with a 12.7 MB cover most of its time. Nothing where
// the C library has no such setting.
void keepFreedBlocksForReuse() noexcept;

// Undoes keepFreedBlocksForReuse and gives back what the heap holds free.
// For the embeds after the opening pass: kept blocks, spread over the arenas
// of the jobs and of the threads that finish songs together, made a batch of
// 300 songs of 5 MB peak at 17 to 35 MiB, against 8.3 MiB without. Nothing
// where the C library has no such setting.
void giveFreedBlocksBack() noexcept;

}  // namespace mp3cover

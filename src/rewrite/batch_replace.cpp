#include "batch_replace.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "file_copy.h"
#include "replace_beside.h"

namespace zaver::rewrite {

namespace {

// Syncs issued at once let the disk (and the file system's journal) take
// them as one; a slow disk then costs one wait, not one a file. Enough
// threads for a group, few enough to stay cheap.
constexpr std::size_t kMostAtOnce = 32;

// Runs `each(i, slot)` for every i below `count`, on up to kMostAtOnce
// threads, `slot` telling the thread (below slots(count)); on this thread
// alone when no other can be started.
std::size_t slots(std::size_t count) { return std::min(count, kMostAtOnce); }

template <typename Each>
void atOnce(std::size_t count, const Each& each) {
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t slot) {
        for (std::size_t i = next++; i < count; i = next++) each(i, slot);
    };
    std::vector<std::thread> threads;
    try {
        for (std::size_t slot = 1; slot < slots(count); ++slot) threads.emplace_back(work, slot);
    } catch (...) {
        // fewer threads than asked for (or no memory for more): the ones
        // there take all of it
    }
    work(0);
    for (std::thread& thread : threads) thread.join();
}

// The last look compares the tag that was read, through a small buffer a
// thread.
constexpr std::size_t kLookChunk = 64 * 1024;

}  // namespace

std::vector<StagedResult> finishTogether(std::vector<std::unique_ptr<StagedReplacement>>& songs) {
    const std::size_t count = songs.size();
    // All that is needed, before any song is touched.
    std::vector<StagedResult> results(count);
    std::vector<Status> synced(count);
    std::vector<std::size_t> folderOf(count);  // the first song of its folder that stands in place
    std::vector<std::size_t> folders;          // those first songs
    folders.reserve(count);
    std::vector<Status> folderSynced(count);
    std::vector<CopyBuffer> buffers(slots(count));
    const bool haveBuffers =
        std::all_of(buffers.begin(), buffers.end(), [](CopyBuffer& buffer) { return buffer.allocate(kLookChunk); });

    atOnce(count, [&](std::size_t i, std::size_t) { synced[i] = songs[i]->replacement->file().sync(); });

    // Each song's own steps at once as well: closing an old song gives its
    // blocks back, which takes the file system a while for a large one.
    atOnce(count, [&](std::size_t i, std::size_t slot) {
        StagedReplacement& song = *songs[i];
        StagedResult& result = results[i];
        if (!synced[i]) {
            result.status = synced[i];
        } else if (!haveBuffers) {
            result.status = Cause::outOfMemory;
        } else if (const Status same =
                       unchangedSinceRead(*song.mp3, song.oldTag, song.seen, song.oldLength, buffers[slot]);
                   !same) {
            result.status = same;
        } else {
            const BesideOutcome put = putBeside(*song.replacement, *song.mp3, song.facts);
            result.status = put.status;
            result.inPlace = song.replacement->inPlace();
            // Refused every way before anything changed: the song is as it was.
            if (put.declined) result.kind = StagedResult::Kind::declined;
        }
        // The lock goes with the old file: a call of ours that waits for it
        // meets the new file now.
        song.mp3.reset();
    });
    for (std::size_t i = 0; i < count; ++i) {
        if (!results[i].inPlace) continue;
        const auto first = std::find_if(folders.begin(), folders.end(),
                                        [&](std::size_t f) { return songs[f]->folder == songs[i]->folder; });
        folderOf[i] = first != folders.end() ? *first : i;
        if (first == folders.end()) folders.push_back(i);
    }

    atOnce(folders.size(), [&](std::size_t f, std::size_t) {
        folderSynced[folders[f]] = songs[folders[f]]->replacement->syncFolder();
    });
    for (std::size_t i = 0; i < count; ++i) {
        StagedResult& result = results[i];
        if (result.inPlace) {
            const Status& folder = folderSynced[folderOf[i]];
            if (!folder) {
                result.status = folder;
            } else if (result.status) {
                result.kind = StagedResult::Kind::done;
            }
        }
        songs[i].reset();
    }
    return results;
}

}  // namespace zaver::rewrite

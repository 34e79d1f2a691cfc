// A batch's embeds made durable together (POSIX): each song's new file is
// made beside it on the jobs, and a thread of its own syncs whatever has
// been made meanwhile at once, puts it in place and syncs each folder once,
// so that a slow disk costs a wait a group of songs, not three a song. A
// song's line comes only once its new version is on the disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "interface/cover_batch.h"
#include "library.h"
#include "plan.h"

namespace mp3cover {

class StagedEmbeds {
public:
    // `setCover` rewrites a song the system would not let the batch replace.
    explicit StagedEmbeds(SetMp3CoverArt setCover);
    // Finishes every song handed over, then returns.
    ~StagedEmbeds();
    StagedEmbeds(const StagedEmbeds&) = delete;
    StagedEmbeds& operator=(const StagedEmbeds&) = delete;

    // On a job: makes the song's new file beside it. The outcome when the
    // song is finished already (failed, or rewritten in place); none when it
    // waits for `settle`. Waits while too many songs wait, so that the files
    // and memory held stay bounded.
    std::optional<Outcome> stage(const PlanItem& item, const std::string& picture, std::uintmax_t pictureLength);
    // On the reporting thread: waits until the song `stage` left waiting is
    // finished and puts its outcome into `item` (true); leaves any other item
    // alone (false).
    bool settle(PlanItem& item);

private:
    struct Waiting {
        const PlanItem* item;
        zaver::StagedCover song;
        std::string picture;
        std::uintmax_t pictureLength;
    };
    void finishLoop();
    Outcome finished(const Waiting& waiting, const zaver::FinishedCover& result) const;

    SetMp3CoverArt setCover_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Waiting> waiting_;
    std::unordered_map<const PlanItem*, std::optional<Outcome>> outcomes_;  // none while not finished
    bool closing_ = false;
    std::thread finisher_;
};

}  // namespace mp3cover

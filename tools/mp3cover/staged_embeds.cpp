#include "staged_embeds.h"

#include <new>

#include "failure_reason.h"

namespace mp3cover {
namespace {

// Songs waiting to be finished, at most: each holds three files open (the
// song, its new file, its folder) and the old tag, and as many more may be
// in the finishing thread's hands. Enough that a slow disk's wait is shared
// by many songs.
constexpr std::size_t kMostWaiting = 64;

Outcome failure(std::string reason) { return {Outcome::Kind::failed, std::move(reason)}; }

Outcome libraryFailure(std::uint32_t code, const PlanItem& item, const std::string& picture, std::uintmax_t length) {
    return failure("the cover could not be embedded: " + failureReason(code, item.name, picture, length) +
                   "; the file is unchanged");
}

}  // namespace

StagedEmbeds::StagedEmbeds(SetMp3CoverArt setCover) : setCover_(setCover), finisher_([this] { finishLoop(); }) {}

StagedEmbeds::~StagedEmbeds() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    finisher_.join();
}

std::optional<Outcome> StagedEmbeds::stage(const PlanItem& item, const std::string& picture,
                                           std::uintmax_t pictureLength) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
    }
    zaver::StagedCover song;
    if (const zaver::Status staged = zaver::stageCover(item.name.c_str(), picture.c_str(), song); !staged) {
        return libraryFailure(staged.code(), item, picture, pictureLength);
    }
    if (!song) return Outcome{Outcome::Kind::embedded, {}};
    {
        // Both or neither: settle waits only for what the finisher will end.
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back({&item, std::move(song), picture, pictureLength});
        try {
            outcomes_.emplace(&item, std::nullopt);
        } catch (...) {
            waiting_.pop_back();  // its new file goes with it, the song as it was
            throw;
        }
    }
    changed_.notify_all();
    return std::nullopt;
}

bool StagedEmbeds::settle(PlanItem& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = outcomes_.find(&item);
    if (found == outcomes_.end()) return false;
    changed_.wait(lock, [&] { return found->second.has_value(); });
    item.outcome = std::move(*found->second);
    outcomes_.erase(found);
    return true;
}

Outcome StagedEmbeds::finished(const Waiting& waiting, const zaver::FinishedCover& result) const {
    using Kind = zaver::FinishedCover::Kind;
    const PlanItem& item = *waiting.item;
    switch (result.kind) {
    case Kind::done:
        return {Outcome::Kind::embedded, {}};
    case Kind::declined:
        // Nothing changed; the library's own call finds another way.
        if (setCover_(item.name.c_str(), waiting.picture.c_str())) return {Outcome::Kind::embedded, {}};
        return libraryFailure(libraryError(), item, waiting.picture, waiting.pictureLength);
    case Kind::failed:
        break;
    }
    if (!result.inPlace) return libraryFailure(result.status.code(), item, waiting.picture, waiting.pictureLength);
    return failure("its folder could not be synced after the new version took its place (" +
                   failureReason(result.status.code(), item.name, waiting.picture, waiting.pictureLength) +
                   "): the file holds the new cover, but it may not be on the disk yet");
}

void StagedEmbeds::finishLoop() {
    for (;;) {
        std::vector<Waiting> taken;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            taken.swap(waiting_);
        }
        changed_.notify_all();  // room for the jobs again
        std::vector<Outcome> outcomes(taken.size(), failure("stopped: out of memory; the file is unchanged"));
        try {
            std::vector<zaver::StagedCover> songs;
            songs.reserve(taken.size());
            for (Waiting& waiting : taken) songs.push_back(std::move(waiting.song));
            const std::vector<zaver::FinishedCover> results = zaver::finishCovers(songs);
            for (std::size_t i = 0; i < results.size(); ++i) outcomes[i] = finished(taken[i], results[i]);
        } catch (const std::bad_alloc&) {
            // before any song was handed to the library: each is as it was
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < taken.size(); ++i) outcomes_.at(taken[i].item) = std::move(outcomes[i]);
        }
        changed_.notify_all();
    }
}

}  // namespace mp3cover

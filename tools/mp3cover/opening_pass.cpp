#include "opening_pass.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "batch.h"
#include "console.h"
#include "progress.h"
#include "signals.h"

namespace mp3cover {
namespace {

// Below this many files the per-file lines say enough.
constexpr std::size_t kProgressThreshold = 5;

// A cover's picture, read by the first song that needs it and let go once
// the last song that has it as its cover has been examined, so that a
// collection holds about one picture per job.
class CoverBytes {
public:
    explicit CoverBytes(std::size_t users) : users_(users) {}

    const Bytes* get(const Cover& cover) {
        std::call_once(read_, [&] {
            std::string ignored;  // unreadable now: not done, and embedding will say why
            bytes_ = readWhole(cover.embedPath, cover.length, ignored);
        });
        return bytes_ ? &*bytes_ : nullptr;
    }
    void release() {
        if (--users_ == 0) bytes_.reset();
    }

private:
    std::once_flag read_;
    std::optional<Bytes> bytes_;
    std::atomic<std::size_t> users_;
};

}  // namespace

void examineAll(Plan& plan, const BatchOptions& options, unsigned jobs) {
    std::vector<std::size_t> users(plan.covers.size(), 0);
    std::size_t toExamine = 0;
    for (const PlanItem& item : plan.items) {
        if (!item.toEmbed) continue;
        ++toExamine;
        if (!item.ownCover) ++users[item.cover];
    }
    std::vector<std::unique_ptr<CoverBytes>> covers;
    for (const std::size_t count : users) covers.push_back(std::make_unique<CoverBytes>(count));

    std::vector<char> examined(plan.items.size(), 0);
    std::atomic<std::size_t> read{0};
    ProgressLine progress(stderr, toExamine >= kProgressThreshold && isTerminal(stderr), toExamine, 0, "read");
    BatchCallbacks callbacks;
    callbacks.work = [&](std::size_t i) {
        PlanItem& item = plan.items[i];
        if (!item.toEmbed) return;
        CoverBytes* bytes = item.ownCover ? nullptr : covers[item.cover].get();
        try {
            examine(item, plan, options, [&]() -> const Bytes* { return bytes->get(plan.covers[item.cover]); });
        } catch (const std::exception& error) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::failed, std::string("stopped: ") + error.what() + "; the file is unchanged"};
        }
        if (bytes != nullptr) bytes->release();
        examined[i] = 1;
        ++read;
    };
    callbacks.progressed = [&](std::size_t) { progress.show(read, 0); };
    callbacks.stopRequested = interruptionRequested;
    callbacks.finished = [&](std::size_t i) {
        PlanItem& item = plan.items[i];
        if (item.toEmbed && examined[i] == 0) {
            item.toEmbed = false;
            item.outcome = {Outcome::Kind::notStarted, {}};
        }
    };
    runBatch(plan.items.size(), jobs, callbacks);
    progress.clear();
}

}  // namespace mp3cover

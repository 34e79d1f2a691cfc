// --record FILE and --undo FILE: what a run embedded, kept so that it can
// be taken back. For each song the run embedded into: its full path, the
// picture it embedded (its length and a hash of its bytes, to know it again)
// and the picture frame it replaced, whole, or that there was none. A text
// file of one line a song, written as the songs are done, so that a run cut
// short leaves a record of what it did.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "embed.h"
#include "files.h"

namespace mp3cover {

struct RecordEntry {
    std::string song;              // UTF-8, as the system names it from anywhere
    std::uint64_t pictureLength = 0;
    std::uint64_t pictureHash = 0;  // pictureHash() of the picture embedded
    // The picture frame the cover took, as it is written (its data and
    // flags, compressed or not); none when the cover went into a new frame.
    std::optional<Bytes> replaced;
    std::array<std::uint8_t, 2> replacedFlags{};
};

// FNV-1a of the bytes: to know a picture again, not to guard against anyone.
std::uint64_t pictureHash(const std::uint8_t* bytes, std::size_t count) noexcept;

class RunRecord {
public:
    // Creates `path`; none, with the reason, when it exists already (a
    // record is never written over: it may be the only way back) or cannot
    // be made.
    static std::unique_ptr<RunRecord> create(const std::string& path, std::string& problem);
    ~RunRecord();
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // `act`, with each song it embeds into written down: the frame its
    // cover will take is read before, the picture it got after.
    FileAction recording(FileAction act);

    // False when a line could not be written; the run goes on, and says so.
    bool complete() const noexcept { return ok_; }
    const std::string& path() const noexcept { return path_; }

private:
    RunRecord(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}
    void add(const RecordEntry& entry);

    std::string path_;
    std::FILE* file_;
    std::mutex mutex_;
    std::atomic<bool> ok_{true};
};

// The record --record asks for, made before anything is touched; none
// without the option. `stop`, with the reason said, when it cannot be made.
std::unique_ptr<RunRecord> recordFor(const BatchOptions& options, bool& stop);

// `act`, recorded when there is a record.
FileAction recorded(RunRecord* record, FileAction act);

// After the run: where its record is and how to take the run back, or that
// the record is incomplete (then false).
bool reportRecord(const RunRecord* record);

// The entries of the record at `path`; none, with the reason, when it
// cannot be read or is no record.
std::optional<std::vector<RecordEntry>> readRecord(const std::string& path, std::string& problem);

}  // namespace mp3cover

// Moving bytes between files for the rewrite: one buffer, chunked writes,
// copies inside the kernel where the platform offers them, and a count of
// how far a run of writes got. Knows nothing of ID3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/status.h"

namespace zaver {
class File;
}

namespace zaver::rewrite {

// The one copy buffer of a call. Page-aligned: the kernel copies between
// its pages and ours, and a destination that straddles page boundaries
// slows every read (see docs/performance.md).
// Left uninitialised: a tag written in place touches only the part it fills.
class CopyBuffer {
public:
    CopyBuffer() = default;
    ~CopyBuffer();
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;

    bool allocate(std::size_t size) noexcept;
    static std::size_t roundedToPages(std::uint64_t size) noexcept;
    std::uint8_t* data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }

private:
    static constexpr std::align_val_t kAlignment{4096};
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// A running digest of a stream of bytes, however it is cut into pieces: to
// tell that a file reads back as it was written.
class Digest {
public:
    void add(const std::uint8_t* bytes, std::size_t count) noexcept;
    std::uint64_t value() const noexcept;
    bool operator==(const Digest& other) const noexcept { return value() == other.value(); }

private:
    void mix(std::uint64_t word) noexcept;
    std::uint64_t state_ = 0x9E3779B97F4A7C15u;
    std::uint64_t length_ = 0;
    std::uint64_t carry_ = 0;   // the bytes of a word not yet mixed in
    unsigned carried_ = 0;
};

// How far a run of writes from offset 0 got: the bytes before `written` went
// in; the request that failed may have changed bytes up to `attempted`. With
// a `digest`, what went in is added to it (and every byte then passes
// through the caller's buffer).
struct Progress {
    std::uint64_t written = 0;
    std::uint64_t attempted = 0;
    Digest* digest = nullptr;
};

Status trackedWrite(File& out, const std::uint8_t* bytes, std::size_t count, Progress& progress) noexcept;

// Collects small pieces (headers, padding) into the copy buffer and passes
// large ones straight through, so a tag of many frames costs few writes.
class ChunkWriter {
public:
    ChunkWriter(File& out, CopyBuffer& buffer, Progress& progress) noexcept
        : out_(out), buffer_(buffer), progress_(progress) {}

    Status put(const std::uint8_t* bytes, std::size_t count) noexcept;
    Status putZeros(std::size_t count) noexcept;
    Status drain() noexcept;

private:
    File& out_;
    CopyBuffer& buffer_;
    Progress& progress_;
    std::size_t used_ = 0;
};

// Copies exactly `count` bytes from the current positions, inside the
// kernel where the platform chooses to for this destination, through
// `buffer` otherwise; a source that ends early is a failure.
Status copyAcross(File& from, File& to, std::uint64_t count, CopyBuffer& buffer, Progress& progress) noexcept;

// Whether the first `length` bytes of `file` give `expected`, read from the
// start through `buffer`; a failure with the read's reason.
Status readsBackAs(File& file, std::uint64_t length, const Digest& expected, CopyBuffer& buffer, bool& same) noexcept;

// Writes `count` bytes at `offset` and flushes at once, so that a refusal
// shows at the block it belongs to. Errors are not reported: the caller is
// already on its way out.
void writeAt(File& file, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) noexcept;

}  // namespace zaver::rewrite

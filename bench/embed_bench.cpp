// In-process cost of embedding a cover through the export, next to a plain
// kernel-side copy of the same file and to a durable copy (every byte
// written, then fsync), on about 50 MB and 500 MB of audio. The heap counter
// shows what one call allocates at its peak.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ZaVerEr3EzoRavad.h"

namespace {

// Heap accounting: every allocation goes through the replaced operators
// below, the shared library's too.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void noteAllocation(std::size_t n) noexcept {
    const std::size_t now = liveBytes.fetch_add(n) + n;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

// The size is kept in front of the block so that delete can subtract it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t n) {
    void* block = std::malloc(n + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = n;
    noteAllocation(n);
    return static_cast<char*>(block) + kHeader;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - kHeader;
    liveBytes.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

// Over-aligned blocks keep their size one alignment in front.
void* allocateAligned(std::size_t n, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t total = (n + 2 * align - 1) / align * align;
    void* block = std::aligned_alloc(align, total);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = n;
    noteAllocation(n);
    return static_cast<char*>(block) + align;
}

void releaseAligned(void* p, std::align_val_t alignment) noexcept {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - static_cast<std::size_t>(alignment);
    liveBytes.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kCoverBytes = 300 * 1000;

// One MPEG-1 Layer III frame, 128 kbit/s at 44.1 kHz, silent payload.
std::vector<char> mpegFrame() {
    std::vector<char> frame(417, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x90);
    frame[3] = static_cast<char>(0x64);
    return frame;
}

void writeUntaggedMp3(const std::filesystem::path& path, std::size_t megabytes) {
    const std::vector<char> frame = mpegFrame();
    std::vector<char> block;
    for (std::size_t i = 0; i < 2500; ++i) block.insert(block.end(), frame.begin(), frame.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::size_t total = megabytes * 1000 * 1000;
    for (std::size_t written = 0; written < total; written += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), total - written)));
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeCover(const std::filesystem::path& path) {
    std::vector<char> bytes(kCoverBytes);
    std::mt19937 random(3);
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    bytes[0] = static_cast<char>(0xFF);  // looks like a JPEG; the content is never examined
    bytes[1] = static_cast<char>(0xD8);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The inputs, made once per size and removed at exit.
class Inputs {
public:
    static Inputs& get() {
        static Inputs inputs;
        return inputs;
    }
    ~Inputs() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path& untagged(std::size_t megabytes) {
        auto found = untagged_.find(megabytes);
        if (found != untagged_.end()) return found->second;
        const auto path = dir_ / ("untagged-" + std::to_string(megabytes) + "MB.mp3");
        writeUntaggedMp3(path, megabytes);
        return untagged_.emplace(megabytes, path).first->second;
    }
    std::string cover() const { return (dir_ / "cover.jpg").string(); }
    std::filesystem::path work() const { return dir_ / "work.mp3"; }

private:
    Inputs() {
        const char* tmp = std::getenv("TMPDIR");
        dir_ = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
               ("embed-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
        writeCover(dir_ / "cover.jpg");
    }
    std::filesystem::path dir_;
    std::map<std::size_t, std::filesystem::path> untagged_;
};

void freshCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A copy that is on the disk when it ends: every byte read and written
// through a buffer of our own, then fsync, as an application saves a file it
// must not lose.
void durableCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) throw std::runtime_error("cannot open for the durable copy");
    std::vector<char> block(kMiB);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0) throw std::runtime_error("cannot read for the durable copy");
        if (n == 0) break;
        if (::write(out, block.data(), static_cast<std::size_t>(n)) != n) {
            throw std::runtime_error("cannot write the durable copy");
        }
    }
    if (::fsync(out) != 0) throw std::runtime_error("cannot sync the durable copy");
    ::close(in);
    ::close(out);
}

void reportPeakHeap(benchmark::State& state, std::size_t peak) {
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / kMiB;
}

// The yardstick: what copying the file costs through the kernel.
void BM_CopyFile(benchmark::State& state) {
    Inputs& inputs = Inputs::get();
    const auto& source = inputs.untagged(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::filesystem::remove(inputs.work());
        freshCopy(source, inputs.work());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(source)));
}

// The yardstick of a first embed that must be on the disk when it answers.
// Its input is written back first, outside the clock, as the embed's is.
void BM_DurableCopy(benchmark::State& state) {
    Inputs& inputs = Inputs::get();
    const auto& source = inputs.untagged(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(inputs.work());
        ::sync();
        state.ResumeTiming();
        durableCopy(source, inputs.work());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(source)));
}

// No tag yet: the new tag goes in front, so all of the audio moves. The
// fresh copy is written back before the clock starts, so that no writeback
// of it falls into a call that syncs. With a second name (a hard link) the
// MP3 must keep its identity, so the call copies back in place.
void firstEmbed(benchmark::State& state, bool secondName) {
    Inputs& inputs = Inputs::get();
    const auto& source = inputs.untagged(static_cast<std::size_t>(state.range(0)));
    const std::string work = inputs.work().string();
    const std::string cover = inputs.cover();
    const std::filesystem::path link = inputs.work().string() + ".link";
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(inputs.work());
        std::filesystem::remove(link);
        freshCopy(source, inputs.work());
        if (secondName) std::filesystem::create_hard_link(inputs.work(), link);
        ::sync();
        peakBytes = liveBytes.load();
        const std::size_t before = liveBytes.load();
        state.ResumeTiming();
        if (!setMp3CoverArt(work.c_str(), cover.c_str())) state.SkipWithError("embed failed");
        peak = std::max(peak, peakBytes.load() - before);
    }
    std::filesystem::remove(link);
    reportPeakHeap(state, peak);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(source)));
}

void BM_FirstEmbed(benchmark::State& state) { firstEmbed(state, false); }
void BM_FirstEmbedHardLinked(benchmark::State& state) { firstEmbed(state, true); }

// A durable copy and an embed in turn, each of a fresh input written back
// first; the counter is the median of the pairs' ratios, so that the disk's
// changing speed (it is shared) touches both alike. The time is the
// embed's. What is embedded: an untagged MP3 (a first embed), the same with
// a second name (a hard link: the MP3 must keep its identity, so the call
// copies back in place), or one that holds the cover already (a re-embed,
// the tag rewritten in place).
enum class Embed { First, FirstHardLinked, Again };

void againstDurableCopy(benchmark::State& state, Embed kind) {
    Inputs& inputs = Inputs::get();
    const auto& source = inputs.untagged(static_cast<std::size_t>(state.range(0)));
    const std::string work = inputs.work().string();
    const std::string cover = inputs.cover();
    const std::filesystem::path copy = inputs.work().string() + ".copy";
    const std::filesystem::path link = inputs.work().string() + ".link";
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        std::filesystem::remove(copy);
        std::filesystem::remove(link);
        std::filesystem::remove(inputs.work());
        freshCopy(source, inputs.work());
        if (kind == Embed::FirstHardLinked) std::filesystem::create_hard_link(inputs.work(), link);
        if (kind == Embed::Again && !setMp3CoverArt(work.c_str(), cover.c_str())) state.SkipWithError("embed failed");
        ::sync();
        const Clock::time_point copyStart = Clock::now();
        durableCopy(source, copy);
        const std::chrono::duration<double> copied = Clock::now() - copyStart;
        ::sync();
        const Clock::time_point embedStart = Clock::now();
        if (!setMp3CoverArt(work.c_str(), cover.c_str())) state.SkipWithError("embed failed");
        const std::chrono::duration<double> embedded = Clock::now() - embedStart;
        state.SetIterationTime(embedded.count());
        ratios.push_back(embedded / copied);
    }
    std::filesystem::remove(copy);
    std::filesystem::remove(link);
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) state.counters["x_durable_copy"] = ratios[ratios.size() / 2];
}

void BM_FirstEmbedAgainstDurableCopy(benchmark::State& state) { againstDurableCopy(state, Embed::First); }
void BM_FirstEmbedHardLinkedAgainstDurableCopy(benchmark::State& state) {
    againstDurableCopy(state, Embed::FirstHardLinked);
}
void BM_ReEmbedAgainstDurableCopy(benchmark::State& state) { againstDurableCopy(state, Embed::Again); }

// The same cover again: the tag keeps its length, so only the tag is written.
void BM_ReEmbed(benchmark::State& state) {
    Inputs& inputs = Inputs::get();
    const auto& source = inputs.untagged(static_cast<std::size_t>(state.range(0)));
    const std::string work = inputs.work().string();
    const std::string cover = inputs.cover();
    freshCopy(source, inputs.work());
    if (!setMp3CoverArt(work.c_str(), cover.c_str())) state.SkipWithError("first embed failed");
    const auto length = std::filesystem::file_size(inputs.work());
    std::size_t peak = 0;
    for (auto _ : state) {
        peakBytes = liveBytes.load();
        const std::size_t before = liveBytes.load();
        if (!setMp3CoverArt(work.c_str(), cover.c_str())) state.SkipWithError("re-embed failed");
        peak = std::max(peak, peakBytes.load() - before);
    }
    if (std::filesystem::file_size(inputs.work()) != length) state.SkipWithError("the length changed");
    reportPeakHeap(state, peak);
}

BENCHMARK(BM_CopyFile)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DurableCopy)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstEmbed)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstEmbedAgainstDurableCopy)->Arg(50)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FirstEmbedHardLinkedAgainstDurableCopy)
    ->Arg(50)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_ReEmbedAgainstDurableCopy)->Arg(50)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FirstEmbedHardLinked)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReEmbed)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, std::align_val_t a) noexcept { releaseAligned(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { releaseAligned(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { releaseAligned(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { releaseAligned(p, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

BENCHMARK_MAIN();

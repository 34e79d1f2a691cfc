// A progress line that rewrites itself on a terminal.
#pragma once

#include <cstddef>
#include <cstdio>

namespace mp3cover {

class ProgressLine {
public:
    // Shows nothing unless `enabled`; counts folders too unless `folderTotal`
    // is 0; "3 of 12 files done", or another word than `done`.
    ProgressLine(std::FILE* stream, bool enabled, std::size_t total, std::size_t folderTotal = 0,
                 const char* verb = "done") noexcept;
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(std::size_t done, std::size_t failed, std::size_t foldersDone = 0);
    // Takes the line away, so that other output can be written where it stood.
    void clear();
    // Shows the last counts again after a clear().
    void redraw() { show(done_, failed_, foldersDone_); }

private:
    std::FILE* stream_;
    bool enabled_;
    std::size_t total_;
    std::size_t folderTotal_;
    const char* verb_;
    std::size_t shownLength_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::size_t foldersDone_ = 0;
};

}  // namespace mp3cover

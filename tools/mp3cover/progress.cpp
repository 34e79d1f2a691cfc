#include "progress.h"

#include <string>

namespace mp3cover {

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, std::size_t total, std::size_t folderTotal,
                           const char* verb) noexcept
    : stream_(stream), enabled_(enabled), total_(total), folderTotal_(folderTotal), verb_(verb) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show(std::size_t done, std::size_t failed, std::size_t foldersDone) {
    if (!enabled_) return;
    done_ = done;
    failed_ = failed;
    foldersDone_ = foldersDone;
    std::string line = "mp3cover: ";
    if (folderTotal_ != 0) line += std::to_string(foldersDone_) + " of " + std::to_string(folderTotal_) + " folders, ";
    line += std::to_string(done_) + " of " + std::to_string(total_) + " files " + verb_;
    if (failed_ != 0) line += ", " + std::to_string(failed_) + " failed";
    const std::size_t length = line.size();
    // Blanks over what is left of a longer line shown before.
    if (length < shownLength_) line.append(shownLength_ - length, ' ');
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
    shownLength_ = length;
}

void ProgressLine::clear() {
    if (!enabled_ || shownLength_ == 0) return;
    std::fprintf(stream_, "\r%s\r", std::string(shownLength_, ' ').c_str());
    std::fflush(stream_);
    shownLength_ = 0;
}

}  // namespace mp3cover

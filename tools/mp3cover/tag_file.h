// A file's tag as the engine inspects it, with what went wrong in words.
#pragma once

#include <string>
#include <string_view>

#include "id3/frame_content.h"
#include "inspect/inspect.h"
#include "inspect/picture_frame.h"

namespace mp3cover {

struct TagFile {
    zaver::id3::TagInspection inspection;
    std::string problem;  // when the status is unreadable
    using Status = zaver::id3::TagInspection::Status;
    Status status() const noexcept { return inspection.status; }
};

TagFile loadTag(const std::string& utf8Path);

std::string_view describe(zaver::id3::ContentProblem problem) noexcept;
std::string_view describe(zaver::id3::PictureProblem problem) noexcept;

}  // namespace mp3cover

// A file's tag as the engine inspects it, with what went wrong in words.
#pragma once

#include <string>
#include <string_view>

#include "id3/frame_content.h"
#include "inspect/inspect.h"
#include "inspect/picture_frame.h"

namespace mp3cover {

struct TagFile {
    zaver::inspect::TagInspection inspection;
    std::string problem;  // when the finding is unreadable
    using Finding = zaver::inspect::TagInspection::Finding;
    Finding finding() const noexcept { return inspection.finding; }
};

TagFile loadTag(const std::string& utf8Path);

std::string_view describe(zaver::id3::ContentProblem problem) noexcept;
std::string_view describe(zaver::inspect::PictureProblem problem) noexcept;

}  // namespace mp3cover

#include "tag_file.h"

#include "failure_reason.h"
#include "files.h"
#include "system_name.h"

namespace mp3cover {

TagFile loadTag(const std::string& utf8Path) {
    TagFile file;
    if (auto problem = inputProblem(utf8Path)) {
        file.problem = *problem;
        return file;
    }
    file.inspection = zaver::inspect::inspectTagFile(SystemName(utf8Path).utf8());
    if (!file.inspection.why) file.problem = "cannot be read (" + errorText(file.inspection.why.code()) + ")";
    return file;
}

std::string_view describe(zaver::id3::ContentProblem problem) noexcept {
    switch (problem) {
    case zaver::id3::ContentProblem::compressed:
        return "compressed, not decoded";
    case zaver::id3::ContentProblem::encrypted:
        return "encrypted, not decoded";
    case zaver::id3::ContentProblem::shorterThanFlags:
        break;
    }
    return "shorter than its flags promise";
}

std::string_view describe(zaver::inspect::PictureProblem problem) noexcept {
    switch (problem) {
    case zaver::inspect::PictureProblem::empty:
        return "empty";
    case zaver::inspect::PictureProblem::mimeTypeUnterminated:
        return "the MIME type has no terminator";
    case zaver::inspect::PictureProblem::endsBeforePictureType:
        return "ends before the picture type";
    case zaver::inspect::PictureProblem::descriptionUnterminated:
        break;
    }
    return "the description has no terminator";
}

}  // namespace mp3cover

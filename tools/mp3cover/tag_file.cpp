#include "tag_file.h"

#include <system_error>

#include "files.h"

namespace mp3cover {
namespace {

std::string withReason(const char* what, int error) {
    if (error == 0) return what;
    return std::string(what) + " (" + std::generic_category().message(error) + ")";
}

}  // namespace

TagFile loadTag(const std::string& utf8Path) {
    TagFile file;
    if (auto problem = inputProblem(utf8Path)) {
        file.problem = *problem;
        return file;
    }
    file.inspection = zaver::id3::inspectTagFile(utf8Path.c_str());
    using Failure = zaver::id3::TagInspection::Failure;
    switch (file.inspection.failure) {
    case Failure::none:
        break;
    case Failure::open:
        file.problem = withReason("cannot be opened for reading", file.inspection.error);
        break;
    case Failure::read:
        file.problem = withReason("cannot be read", file.inspection.error);
        break;
    case Failure::memory:
        file.problem = "out of memory for its tag";
        break;
    }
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

std::string_view describe(zaver::id3::PictureProblem problem) noexcept {
    switch (problem) {
    case zaver::id3::PictureProblem::empty:
        return "empty";
    case zaver::id3::PictureProblem::mimeTypeUnterminated:
        return "the MIME type has no terminator";
    case zaver::id3::PictureProblem::endsBeforePictureType:
        return "ends before the picture type";
    case zaver::id3::PictureProblem::descriptionUnterminated:
        break;
    }
    return "the description has no terminator";
}

}  // namespace mp3cover

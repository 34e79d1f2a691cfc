#include "warnings.h"

#include "id3/picture.h"
#include "id3/version22.h"
#include "inspect/inspect.h"
#include "inspect/picture_frame.h"
#include "tag_file.h"
#include "system_name.h"

namespace mp3cover {
namespace {

std::string obstacleInWords(const zaver::id3::Version22Obstacle& obstacle) {
    using Kind = zaver::id3::Version22Obstacle::Kind;
    const auto id = [](const zaver::id3::Frame* frame) {
        return frame == nullptr ? std::string("a frame") : std::string(frame->id.begin(), frame->id.begin() + 3);
    };
    switch (obstacle.kind) {
    case Kind::compressed:
        return " (it is compressed)";
    case Kind::noVersion23Form:
        return " (" + id(obstacle.frame) + " has no version 2.3 form)";
    case Kind::unreadablePicture:
        return " (" + id(obstacle.frame) + " ends before its picture type)";
    case Kind::notFrames:
        return " (bytes behind its frames are neither frames nor padding)";
    case Kind::none:
        break;
    }
    return {};
}

}  // namespace

std::optional<std::string> tagLeftBehind(const std::string& utf8Path, const TagFile& file) {
    const zaver::inspect::TagInspection& tag = file.inspection;
    std::string what;
    if (file.finding() == TagFile::Finding::otherVersion && tag.header.major == 2) {
        // A 2.2 tag that reads here has been taken over; this one holds a
        // frame that version 2.3 has no form for, is compressed or is damaged.
        what = "its ID3v2.2 tag cannot be carried into version 2.3" +
               (tag.held ? obstacleInWords(zaver::id3::version22Obstacle(*tag.held)) : std::string());
    } else if (file.finding() == TagFile::Finding::otherVersion) {
        what = "its ID3v2." + std::to_string(tag.header.major) + " tag is of a version that is not taken over";
    } else if (file.finding() == TagFile::Finding::truncated) {
        what = "its ID3v2 tag claims more bytes than the file holds, so it cannot be taken over";
    } else {
        return std::nullopt;
    }
    // The new tag gets an ID3v1 tag's fields, if any.
    return what + "; it would stay behind the new tag, so most players " +
           (zaver::inspect::fileEndsInId3v1Tag(SystemName(utf8Path).utf8()) ? "would show only what its ID3v1 tag holds"
                                                                 : "would no longer show its title and artist");
}

std::vector<std::string> embedWarnings(const std::string& utf8Path, const TagFile& file) {
    std::vector<std::string> warnings;
    const zaver::inspect::TagInspection& tag = file.inspection;
    switch (file.finding()) {
    case TagFile::Finding::tagged: {
        // Only a front cover or, without one, a picture of type "other" is
        // replaced; the latter is lost unless it was the cover.
        if (const auto replaced = zaver::inspect::pictureCoverReplaces(*tag.tag)) {
            const std::uint8_t type = replaced->fields.pictureType;
            if (type != zaver::id3::kPictureTypeFrontCover) {
                warnings.push_back("its picture of type " + std::to_string(type) + " (" +
                                   std::string(zaver::inspect::pictureTypeName(type)) +
                                   "), which taggers use for covers, will be replaced by the front cover");
            }
        }
        // A date that is a timestamp has been given its 2.3 year by the reader.
        if (tag.header.major == 4 && zaver::id3::findFrame(tag.tag->frames, "TDRC") != nullptr &&
            zaver::id3::findFrame(tag.tag->frames, "TYER") == nullptr) {
            warnings.push_back("its ID3v2.4 tag is written as version 2.3, and its date (TDRC) is not a timestamp "
                               "that can get a 2.3 year (TYER), so some players no longer show it");
        }
        break;
    }
    case TagFile::Finding::otherVersion:
    case TagFile::Finding::truncated:
        // Said only when --force embeds anyway; otherwise the file is left alone.
        if (auto behind = tagLeftBehind(utf8Path, file)) warnings.push_back(*behind);
        break;
    case TagFile::Finding::untagged:  // an ID3v1 tag's fields go into the new tag
    case TagFile::Finding::unreadable:
        break;
    }
    return warnings;
}

}  // namespace mp3cover

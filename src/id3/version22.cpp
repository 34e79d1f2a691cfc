#include "version22.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "codec.h"
#include "synch.h"

namespace zaver::id3 {
namespace {

struct Form {
    std::string_view id22;
    std::string_view id23;
};

// Every frame of the 2.2 standard that version 2.3 has, and the ids that
// taggers added to 2.2 for frames they write as 2.3 ids. All but PIC lay
// out their payload in 2.3 exactly as in 2.2, so they are carried byte for
// byte. Left out, so that a tag holding them is not taken over: CRM (an
// encrypted frame wrapping others; 2.3 encrypts by frame flags instead) and
// every id not listed.
constexpr std::array kForms = {
    Form{"BUF", "RBUF"}, Form{"CNT", "PCNT"}, Form{"COM", "COMM"}, Form{"CRA", "AENC"}, Form{"EQU", "EQUA"},
    Form{"ETC", "ETCO"}, Form{"GEO", "GEOB"},
    Form{"GP1", "GRP1"},  // grouping, by later taggers
    Form{"IPL", "IPLS"},
    // Its linked frame id has three bytes in 2.3 as well.
    Form{"LNK", "LINK"}, Form{"MCI", "MCDI"}, Form{"MLL", "MLLT"},
    Form{"MVI", "MVIN"}, Form{"MVN", "MVNM"}, Form{"PCS", "PCST"},  // movement, podcast: by later taggers
    Form{"PIC", "APIC"}, Form{"POP", "POPM"}, Form{"REV", "RVRB"}, Form{"RVA", "RVAD"}, Form{"SLT", "SYLT"},
    Form{"STC", "SYTC"}, Form{"TAL", "TALB"}, Form{"TBP", "TBPM"}, Form{"TCM", "TCOM"}, Form{"TCO", "TCON"},
    Form{"TCP", "TCMP"},  // compilation, by later taggers
    Form{"TCR", "TCOP"},
    Form{"TCT", "TCAT"},  // podcast category, by later taggers
    Form{"TDA", "TDAT"},
    Form{"TDR", "TDRL"}, Form{"TDS", "TDES"},  // release time, podcast description: by later taggers
    Form{"TDY", "TDLY"}, Form{"TEN", "TENC"}, Form{"TFT", "TFLT"},
    Form{"TID", "TGID"},  // podcast id, by later taggers
    Form{"TIM", "TIME"}, Form{"TKE", "TKEY"},
    Form{"TKW", "TKWD"},  // podcast keywords, by later taggers
    Form{"TLA", "TLAN"}, Form{"TLE", "TLEN"}, Form{"TMT", "TMED"}, Form{"TOA", "TOPE"}, Form{"TOF", "TOFN"},
    Form{"TOL", "TOLY"}, Form{"TOR", "TORY"}, Form{"TOT", "TOAL"}, Form{"TP1", "TPE1"}, Form{"TP2", "TPE2"},
    Form{"TP3", "TPE3"}, Form{"TP4", "TPE4"}, Form{"TPA", "TPOS"}, Form{"TPB", "TPUB"}, Form{"TRC", "TSRC"},
    Form{"TRD", "TRDA"}, Form{"TRK", "TRCK"},
    Form{"TS2", "TSO2"}, Form{"TSA", "TSOA"}, Form{"TSC", "TSOC"},  // sort orders, by later taggers
    Form{"TSI", "TSIZ"},
    Form{"TSP", "TSOP"},  // sort order, by later taggers
    Form{"TSS", "TSSE"},
    Form{"TST", "TSOT"},  // sort order, by later taggers
    Form{"TT1", "TIT1"}, Form{"TT2", "TIT2"}, Form{"TT3", "TIT3"}, Form{"TXT", "TEXT"}, Form{"TXX", "TXXX"},
    Form{"TYE", "TYER"}, Form{"UFI", "UFID"}, Form{"ULT", "USLT"}, Form{"WAF", "WOAF"}, Form{"WAR", "WOAR"},
    Form{"WAS", "WOAS"}, Form{"WCM", "WCOM"}, Form{"WCP", "WCOP"},
    Form{"WFD", "WFED"},  // podcast feed, by later taggers
    Form{"WPB", "WPUB"}, Form{"WXX", "WXXX"},
};
static_assert(std::is_sorted(kForms.begin(), kForms.end(),
                             [](const Form& a, const Form& b) { return a.id22 < b.id22; }));

std::string_view version23Id(const std::uint8_t* id) noexcept {
    const std::string_view key(reinterpret_cast<const char*>(id), 3);
    const auto form = std::lower_bound(kForms.begin(), kForms.end(), key,
                                       [](const Form& f, std::string_view k) { return f.id22 < k; });
    return form != kForms.end() && form->id22 == key ? form->id23 : std::string_view();
}

constexpr std::size_t kImageFormatLength = 3;

bool isCompressed(const TagHeader& header) noexcept { return (header.flags & kTagFlagV22Compression) != 0; }

// Whether the 2.2 picture reaches its picture type, with no zero byte in
// its format, which would end the MIME type early.
bool pictureFitsVersion23Form(const std::uint8_t* data, std::size_t length) noexcept {
    if (length < 1 + kImageFormatLength + 1) return false;
    const std::uint8_t* format = data + 1;
    return std::find(format, format + kImageFormatLength, 0) == format + kImageFormatLength;
}

// The 2.2 picture names its image format in three characters where 2.3
// writes a MIME type; the rest of the payload is laid out alike. None when
// it has no 2.3 form.
std::optional<Bytes> pictureIn23Form(const std::uint8_t* data, std::size_t length) {
    if (!pictureFitsVersion23Form(data, length)) return std::nullopt;
    const std::uint8_t* format = data + 1;
    std::string mimeType;
    const std::string_view name(reinterpret_cast<const char*>(format), kImageFormatLength);
    if (name == "PNG") {
        mimeType = "image/png";
    } else if (name == "JPG") {
        mimeType = "image/jpeg";
    } else if (name == "-->") {
        mimeType = "-->";  // the data is a URL, which 2.3 marks alike
    } else {
        mimeType = "image/";
        for (const char c : name) mimeType.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    Bytes converted;
    converted.reserve(length - kImageFormatLength + mimeType.size() + 1);
    converted.push_back(data[0]);  // text encoding
    converted.insert(converted.end(), mimeType.begin(), mimeType.end());
    converted.push_back(0);
    converted.insert(converted.end(), format + kImageFormatLength, data + length);
    return converted;
}

}  // namespace

std::unique_ptr<Tag> parseVersion22Tag(SharedBytes bytes, const TagHeader& header, Status& why) {
    why = {};
    const std::size_t tagSize = static_cast<std::size_t>(header.size);
    if (bytes->size() < kTagHeaderLength + tagSize) return nullptr;
    try {
        auto tag = newTag();
        if (!tag) throw std::bad_alloc();
        tag->header = header;
        tag->framesVersion = 2;

        TagBody body;
        body.storage = bytes;
        SharedBytes content = bytes;
        std::size_t areaStart = kTagHeaderLength;
        std::size_t areaLength = tagSize;
        // As in 2.3, the whole tag is unsynchronised, frame headers included.
        if ((header.flags & kTagFlagUnsynchronisation) != 0) {
            body.resynchronised =
                std::make_shared<const Bytes>(resynchronise(bytes->data() + kTagHeaderLength, tagSize));
            content = body.resynchronised;
            areaStart = 0;
            areaLength = content->size();
        }

        // A compressed tag's frames cannot be read at all.
        std::size_t offset = 0;
        while (!isCompressed(header) && offset < areaLength) {
            const std::uint8_t* at = content->data() + areaStart + offset;
            const std::size_t rest = areaLength - offset;
            if (at[0] == 0 || rest < kFrameV22HeaderLength) break;  // padding, or no frame
            const auto size = static_cast<std::size_t>(readBigEndian(at, 3, 3));
            if (size > rest - kFrameV22HeaderLength) break;  // runs past the tag
            auto frame = newFrame();
            if (!frame) throw std::bad_alloc();
            frame->id = {at[0], at[1], at[2], 0};
            frame->storage = content;
            frame->offset = areaStart + offset + kFrameV22HeaderLength;
            frame->size = static_cast<std::int32_t>(size);
            if (const Status appended = appendFrame(tag->frames, std::move(frame)); !appended) {
                why = appended;
                return nullptr;
            }
            offset += kFrameV22HeaderLength + size;
        }
        body.offset = areaStart;
        body.length = areaLength;
        body.framesLength = offset;
        tag->body = std::move(body);
        return tag;
    } catch (const std::bad_alloc&) {
        why = Cause::outOfMemory;
        return nullptr;
    }
}

std::string_view version23Id(const Frame& frame) noexcept { return version23Id(frame.id.data()); }

Version22Obstacle version22Obstacle(const Tag& tag) noexcept {
    Version22Obstacle obstacle;
    if (isCompressed(tag.header)) {
        obstacle.kind = Version22Obstacle::Kind::compressed;
        return obstacle;
    }
    forEachFrame(tag.frames, [&](const Frame& frame) {
        if (obstacle.kind != Version22Obstacle::Kind::none) return;
        const std::string_view id23 = version23Id(frame);
        if (id23.empty()) {
            obstacle = {Version22Obstacle::Kind::noVersion23Form, &frame};
        } else if (id23 == "APIC" && !pictureFitsVersion23Form(frame.data(), static_cast<std::size_t>(frame.size))) {
            obstacle = {Version22Obstacle::Kind::unreadablePicture, &frame};
        }
    });
    if (obstacle.kind != Version22Obstacle::Kind::none || !tag.body) return obstacle;
    // Padding is zeros to the end of the tag. Anything else there would be lost.
    const TagBody& body = *tag.body;
    const std::uint8_t* rest = body.area() + body.framesLength;
    if (!allZero(rest, body.length - body.framesLength)) {
        obstacle.kind = Version22Obstacle::Kind::notFrames;
    }
    return obstacle;
}

Status toVersion23Ids(Tag& tag) noexcept {
    Status status;
    forEachFrame(tag.frames, [&](Frame& frame) {
        if (!status) return;
        const std::string_view id23 = version23Id(frame);
        if (id23 == "APIC") {
            try {
                std::optional<Bytes> picture = pictureIn23Form(frame.data(), static_cast<std::size_t>(frame.size));
                if (picture) status = frame.setData(std::move(*picture));
            } catch (const std::bad_alloc&) {
                status = Cause::outOfMemory;
            }
        }
        // Every other frame is carried as it stands: the data stays in the tag's buffer, shared.
        if (status) std::memcpy(frame.id.data(), id23.data(), 4);
    });
    return status;
}

}  // namespace zaver::id3

/*
 * Derives the separate year, day and time frames of version 2.3 from the single timestamp a 2.4
 * frame holds. For each source frame, the code finds it in the list, decodes its first value,
 * checks that value as a timestamp, and inserts the parts right behind the source. A missing
 * source, an unreadable text or an invalid timestamp counts as success and adds nothing; an error
 * status comes only from making, filling or inserting a frame.
 */
#include "version23_dates.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "frame_content.h"
#include "text.h"

namespace zaver::id3 {
namespace {

// The list is itself its first node, so an empty one shows by its null head. Ids are compared as
// four bytes, and the first match wins.
FrameNode* findNode(FrameNode& list, const char* id) noexcept {
    if (list.head == nullptr) return nullptr;
    for (FrameNode* node = &list; node != nullptr && node->item; node = node->next.get()) {
        if (std::memcmp(node->item->id.data(), id, 4) == 0) return node;
    }
    return nullptr;
}

// The first value of a text frame when all of it is ASCII; none for any
// other frame content. Read by the one text decoder (text.h).
std::optional<std::string> firstAsciiValue(const Frame& frame) {
    ContentProblem ignored{};
    const auto span = version23ContentSpan(frame, ignored);
    // An empty content has no encoding byte to read below.
    if (!span || span->size == 0) return std::nullopt;
    const auto content = contentBytes(frame, *span);
    const std::uint8_t encoding = content[0];
    // Without a terminator the end is the content's size, so the value runs to the end of the
    // frame.
    const std::size_t end = findTerminator(encoding, content.data(), 1, content.size());
    const auto units = decodeUnits(encoding, content.data() + 1, end - 1);
    if (!units) return std::nullopt;
    std::string text;
    for (const char16_t unit : *units) {
        if (unit >= 0x80) return std::nullopt;
        text.push_back(static_cast<char>(unit));
    }
    return text;
}

struct Timestamp {
    std::string year;  // yyyy
    std::string day;   // DDMM, empty when not given
    std::string time;  // HHMM, empty when not given
};

bool isLeapYear(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int month, int year) noexcept {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A timestamp of version 2.4: yyyy[-MM[-dd[THH[:mm[:ss]]]]].
std::optional<Timestamp> parseTimestamp(std::string_view text) {
    // Lets through lengths 4, 7, 10, 13, 16 and 19 only, which keeps every index in the loop below
    // inside the text. Testing for less than 7 first keeps the subtraction from wrapping.
    if (text.size() != 4 && (text.size() < 7 || (text.size() - 4) % 3 != 0 || text.size() > 19)) {
        return std::nullopt;
    }
    static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
    int fields[6] = {};
    for (std::size_t field = 0, at = 0; at < text.size(); ++field) {
        const std::size_t digits = field == 0 ? 4 : 2;
        if (field != 0 && text[at++] != kSeparators[field - 1]) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i, ++at) {
            if (text[at] < '0' || text[at] > '9') return std::nullopt;
            value = value * 10 + (text[at] - '0');
        }
        fields[field] = value;
    }
    // Fields given: 16 characters, as in 2021-03-04T05:06, make 1 + 12 / 3 = 5.
    const std::size_t count = text.size() == 4 ? 1 : 1 + (text.size() - 4) / 3;
    const int year = fields[0], month = fields[1], day = fields[2];
    if (count > 1 && (month < 1 || month > 12)) return std::nullopt;
    // The month was checked just above, as daysInMonth indexes its table with it.
    if (count > 2 && (day < 1 || day > daysInMonth(month, year))) return std::nullopt;
    if (count > 3 && fields[3] > 23) return std::nullopt;
    if (count > 4 && fields[4] > 59) return std::nullopt;
    if (count > 5 && fields[5] > 59) return std::nullopt;

    Timestamp stamp;
    stamp.year = std::string(text.substr(0, 4));
    // Day before month: 2021-03-04 gives 0403. A month without a day gives nothing.
    if (count > 2) stamp.day = std::string(text.substr(8, 2)) + std::string(text.substr(5, 2));
    // An hour without minutes leaves the time empty, since HHMM needs both.
    if (count > 4) stamp.time = std::string(text.substr(11, 2)) + std::string(text.substr(14, 2));
    return stamp;
}

// Puts a text frame `id` holding `digits` behind `at`, which then names it.
Status addBehind(FrameNode& list, FrameNode*& at, const char* id, const std::string& digits) {
    auto frame = newFrame();
    if (!frame) return Cause::outOfMemory;
    std::memcpy(frame->id.data(), id, 4);
    Bytes data;
    data.push_back(0);  // ISO-8859-1
    data.insert(data.end(), digits.begin(), digits.end());
    if (const Status set = frame->setData(std::move(data)); !set) return set;
    if (const Status inserted = insertFrameAfter(list, *at, std::move(frame)); !inserted) return inserted;
    // Moving on to the new frame makes the next one land behind it, so companions keep the order
    // of their list.
    at = at->next.get();
    return {};
}

struct Companion {
    const char* id;
    std::string Timestamp::*part;
};

Status addCompanions(FrameNode& list, const char* source, const char* guard,
                     std::initializer_list<Companion> companions) {
    FrameNode* at = findNode(list, source);
    // A guard frame already present stops all companions, not just its own.
    if (at == nullptr || findNode(list, guard) != nullptr) return {};
    const auto text = firstAsciiValue(*at->item);
    if (!text) return {};
    const auto stamp = parseTimestamp(*text);
    if (!stamp) return {};
    for (const Companion& companion : companions) {
        const std::string& digits = (*stamp).*companion.part;
        // With a TDAT but no TYER in the list, TYER and TIME are still added.
        if (digits.empty() || findNode(list, companion.id) != nullptr) continue;
        if (const Status added = addBehind(list, at, companion.id, digits); !added) return added;
    }
    return {};
}

}  // namespace

Status addVersion23Dates(FrameNode& frames) noexcept {
    try {
        const Status recording = addCompanions(
            frames, "TDRC", "TYER", {{"TYER", &Timestamp::year}, {"TDAT", &Timestamp::day}, {"TIME", &Timestamp::time}});
        if (!recording) return recording;
        // The whole timestamp must be valid although only its year is used: 1999-13 gives no TORY.
        // If this step fails, frames added for TDRC stay in the list.
        return addCompanions(frames, "TDOR", "TORY", {{"TORY", &Timestamp::year}});
    } catch (const std::bad_alloc&) {
        return Cause::outOfMemory;
    }
}

}  // namespace zaver::id3

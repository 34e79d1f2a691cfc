/*
 * Writes down, song by song, what a run embeds, and reads such a text back into entries. recordFor
 * makes the file before the run, and recorded wraps the embedding action so that it reads the
 * song's tag, embeds, reads the tag again and appends one line through add. reportRecord then
 * tells the user how complete the record is. The writing and parsing helpers come in pairs (base64
 * and fromBase64, flagsText and flagsFrom, escaped and unescaped), and a change to one side must
 * be matched in the other. A failed write clears ok_, which the run carries to its end.
 */
#include "run_record.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "id3/picture.h"
#include "inspect/picture_frame.h"
#include "system_name.h"
#include "tag_file.h"

namespace mp3cover {
namespace {

// readRecord compares the whole line with this text, so a file in which it differs by one byte,
// even a trailing carriage return, is refused.
constexpr const char* kFirstLine = "mp3cover record 1";
// A digit's position is its value for both base64 and fromBase64.
constexpr const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns three bytes into four digits and fills a short last group with '='. The single byte 0xFF
// makes the group 0xFF0000, whose top sixes are 63 and 48, so the text is "/w==". No bytes give an
// empty text.
std::string base64(const Bytes& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return text;
}

// Undoes base64; none when the length is no multiple of four or a character is no digit. An empty
// text gives empty bytes, not none, so a replaced frame without data still reads back as replaced.
std::optional<Bytes> fromBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        // The length 64 keeps the search off the terminating null of kDigits.
        const char* at = std::char_traits<char>::find(kDigits, 64, c);
        if (at == nullptr) return std::nullopt;
        // Bits already turned into bytes stay in `group` and move up until they fall off the top;
        // the narrowing cast below drops them from each byte.
        group = (group << 6) | static_cast<std::uint32_t>(at - kDigits);
        bits += 6;
        // For "/w==" the two digits give 12 bits, 63 * 64 + 48 = 4080; shifted right by the 4 bits
        // left over that is 255, the byte 0xFF. The 4 leftover bits are filling and are dropped.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(group >> bits));
        }
    }
    return bytes;
}

std::string flagsText(const std::array<std::uint8_t, 2>& flags) {
    // Four hex digits and the terminating null.
    char text[5];
    std::snprintf(text, sizeof text, "%02X%02X", flags[0], flags[1]);
    return text;
}

// Takes back exactly the four hex digits flagsText writes: "40C0" becomes 0x40 and 0xC0. Requiring
// the parse to end at the end of the text refuses something like "40G0", which would otherwise
// read as 0x40.
std::optional<std::array<std::uint8_t, 2>> flagsFrom(const std::string& text) {
    unsigned value = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.size() != 4 || error != std::errc() || at != text.data() + text.size()) return std::nullopt;
    return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// A path on a line of its own field: tabs and line ends can be in names.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The backslash is doubled too, or a name that holds a backslash followed by 't' would
        // come back with a tab in it.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes escaped. A backslash at the very end or before an unknown letter gives none, which
// readRecord counts as a damaged line.
std::optional<std::string> unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        const char c = text[i];
        if (c == '\\') {
            out += '\\';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Splits at every tab and keeps empty fields, because a line without a replaced frame ends in two
// of them: "none\t\t" at the end still yields three fields.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // For the last field `tab` is npos; the count is then far too large and substr cuts it at
        // the end of the line.
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

// Makes the name independent of the current folder, so that an undo can start elsewhere. Links are
// not resolved, as the cleaning up of "." and ".." works on the text alone. If the system cannot
// tell the current folder, the name stays as given.
std::string fullPath(const std::string& utf8) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(pathFromUtf8(utf8), error);
    return error ? utf8 : utf8FromPath(full.lexically_normal());
}

}  // namespace

// The product wraps modulo 2^64, as unsigned arithmetic defines. No bytes give the starting value.
// Records already written hold results of this exact calculation, so changing a constant or the
// order of the two steps would make their pictures unrecognisable.
std::uint64_t pictureHash(const std::uint8_t* bytes, std::size_t count) noexcept {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::unique_ptr<RunRecord> RunRecord::create(const std::string& path, std::string& problem) {
    std::error_code error;
    if (std::filesystem::exists(SystemName(path).path(), error) || error) {
        problem = "the record " + path + " exists already; a record is never written over: name a new file";
        return nullptr;
    }
#ifdef _WIN32
    std::FILE* file = ::_wfopen(SystemName(path).path().c_str(), L"wb");
#else
    // The "x" makes the open itself fail if a file of that name has appeared since the check
    // above.
    std::FILE* file = std::fopen(SystemName(path).utf8(), "wbx");
#endif
    if (file == nullptr) {
        problem = "the record " + path + " cannot be created";
        return nullptr;
    }
    std::unique_ptr<RunRecord> record(new RunRecord(path, file));
    // Flushed at once, so that even a run killed before its first song leaves a recognisable
    // record. A failure here still returns the record, with ok_ false, and reportRecord tells of
    // it.
    record->ok_ = std::fprintf(file, "%s\n", kFirstLine) > 0 && std::fflush(file) == 0;
    return record;
}

RunRecord::~RunRecord() {
    if (std::fclose(file_) != 0) ok_ = false;
}

void RunRecord::add(const RecordEntry& entry) {
    // Seven fields with tabs between them, the count readRecord insists on; a song that had no
    // such frame fills the last three with "none" and two empty ones.
    const std::string line = "embedded\t" + escaped(entry.song) + "\t" + std::to_string(entry.pictureLength) + "\t" +
                             std::to_string(entry.pictureHash) + "\t" +
                             (entry.replaced ? "replaced\t" + flagsText(entry.replacedFlags) + "\t" + base64(*entry.replaced)
                                             : std::string("none\t\t")) +
                             "\n";
    // Held over both the write and the flush, so that lines added from several threads do not mix.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) ok_ = false;
}

FileAction RunRecord::recording(FileAction act) {
    // The returned action keeps a plain pointer to this record, which must therefore outlive it.
    return [this, act = std::move(act)](const PlanItem& item) {
        RecordEntry entry;
        entry.song = fullPath(item.name);
        TagFile before = loadTag(item.name);
        if (before.finding() == TagFile::Finding::tagged) {
            // The frame the library gives the cover, by its own rule, kept whole.
            const zaver::id3::Tag& tag = *before.inspection.tag;
            const zaver::id3::CoverPlace place = zaver::id3::findCoverPlace(tag);
            std::size_t at = 0;
            zaver::id3::forEachFrame(tag.frames, [&](const zaver::id3::Frame& frame) {
                // `at` counts the frames visited, so with an index of 2 the third frame is the one
                // copied. Without a frame to replace the test stops before counting and the entry
                // stays at none.
                if (!place.replaced || at++ != *place.replaced) return;
                entry.replaced = Bytes(frame.data(), frame.data() + frame.size);
                entry.replacedFlags = frame.flags;
            });
        }
        Outcome outcome = act(item);
        // Other outcomes leave no line, as there is no embed to take back.
        if (outcome.kind != Outcome::Kind::embedded) return outcome;
        // Length and hash come from the song as it now stands, so `act` must have put the new
        // version in place before it returns.
        const TagFile after = loadTag(item.name);
        std::optional<zaver::id3::ContentProblem> skipped;
        const auto cover = after.finding() == TagFile::Finding::tagged
                               ? zaver::inspect::findFrontCover(*after.inspection.tag, skipped)
                               : std::nullopt;
        // The embed is still reported as done, but without its picture there is nothing to write
        // down, so the record is marked incomplete.
        if (!cover) {
            ok_ = false;
            return outcome;
        }
        entry.pictureLength = cover->fields.pictureSize;
        entry.pictureHash = pictureHash(cover->bytes(), cover->fields.pictureSize);
        add(entry);
        return outcome;
    };
}

// A null result has two meanings, told apart by `stop`: false when no record was asked for, true
// when the run must not begin.
std::unique_ptr<RunRecord> recordFor(const BatchOptions& options, bool& stop) {
    stop = false;
    if (options.record.empty()) return nullptr;
    std::string problem;
    auto record = RunRecord::create(options.record, problem);
    if (!record) {
        std::fprintf(stderr, "mp3cover: %s; no file was changed\n", problem.c_str());
        stop = true;
    }
    return record;
}

FileAction recorded(RunRecord* record, FileAction act) {
    return record == nullptr ? act : record->recording(std::move(act));
}

bool reportRecord(const RunRecord* record) {
    if (record == nullptr) return true;
    if (!record->complete()) {
        std::fprintf(stderr, "mp3cover: the record %s could not be written whole; mp3cover --undo takes back only what "
                             "it holds\n", record->path().c_str());
        return false;
    }
    std::fprintf(stderr, "mp3cover: what this run embedded is recorded in %s; mp3cover --undo %s takes it back\n",
                 record->path().c_str(), record->path().c_str());
    return true;
}

// Returns the entries in the order written. A bad last line is dropped and the entries before it
// stand; a bad line with more behind it voids the whole record.
std::optional<std::vector<RecordEntry>> readRecord(const std::string& path, std::string& problem) {
    std::ifstream in(SystemName(path).path(), std::ios::binary);
    if (!in) {
        problem = inputProblem(path).value_or("cannot be read");
        return std::nullopt;
    }
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) {
        problem = "is no record of mp3cover --record";
        return std::nullopt;
    }
    std::vector<RecordEntry> entries;
    // Counting starts at 2 because the first line has been read already.
    for (std::size_t number = 2; std::getline(in, line); ++number) {
        const std::vector<std::string> parts = fields(line);
        RecordEntry entry;
        std::optional<std::string> song;
        // The count is tested first, since the fields are then taken by index.
        bool good = parts.size() == 7 && parts[0] == "embedded" && (song = unescaped(parts[1]));
        if (good) {
            entry.song = *song;
            std::istringstream numbers(parts[2] + " " + parts[3]);
            good = static_cast<bool>(numbers >> entry.pictureLength >> entry.pictureHash);
        }
        if (good && parts[4] == "replaced") {
            const auto flags = flagsFrom(parts[5]);
            entry.replaced = fromBase64(parts[6]);
            good = flags && entry.replaced.has_value();
            if (good) entry.replacedFlags = *flags;
        } else if (good) {
            good = parts[4] == "none" && parts[5].empty() && parts[6].empty();
        }
        // A line cut short by a run that was killed as it wrote it.
        if (!good && in.peek() == std::char_traits<char>::eof()) break;
        if (!good) {
            problem = "line " + std::to_string(number) + " is damaged; nothing was undone";
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace mp3cover

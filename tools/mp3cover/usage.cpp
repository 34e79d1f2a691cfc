#include "usage.h"

#include <string_view>

#include "option_table.h"

namespace mp3cover {
namespace {

constexpr std::size_t kWidth = 79;
constexpr std::size_t kTextColumn = 20;

// `text` in lines of at most kWidth columns, the first after `first`, the
// others indented to `indent`.
std::string wrapped(std::string first, std::string_view text, std::size_t indent) {
    std::string out = std::move(first);
    std::size_t column = out.size();
    if (column >= indent) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
    } else {
        out.append(indent - column, ' ');
        column = indent;
    }
    bool lineStart = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (!lineStart && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    return out + "\n";
}

std::string usageLine(const ModeSpec& mode) {
    std::string words = "mp3cover";
    if (!mode.options.empty()) words += " " + std::string(mode.options);
    for (const OptionSpec* option = optionsBegin(); option != optionsEnd(); ++option) {
        if (!onUsageLine(*option, mode.mode)) continue;
        words += " [" + std::string(option->name) + (option->value.empty() ? "" : " " + std::string(option->value)) + "]";
    }
    if (mode.mode == Mode::embed) words += " [--]";
    if (!mode.operands.empty()) words += " " + std::string(mode.operands);
    return words;
}

// A usage line broken before an option, not inside one.
std::string brokenUsage(const std::string& line, const std::string& prefix, std::size_t indent) {
    std::string out = prefix;
    std::size_t column = prefix.size();
    std::size_t at = 0;
    bool first = true;
    while (at < line.size()) {
        std::size_t end = line.find(" [", at + 1);
        if (end == std::string::npos) end = line.size();
        const std::string piece = line.substr(at, end - at);
        if (!first && column + piece.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            const std::string trimmed = piece.substr(1);
            out += trimmed;
            column += trimmed.size();
        } else {
            out += piece;
            column += piece.size();
        }
        first = false;
        at = end;
    }
    return out + "\n";
}

}  // namespace

std::string usageLines(const char* firstPrefix, const char* prefix) {
    std::string out;
    bool first = true;
    for (const ModeSpec* mode = modesBegin(); mode != modesEnd(); ++mode) {
        const std::string start = first ? firstPrefix : prefix;
        out += brokenUsage(usageLine(*mode), start, start.size() + 9);
        first = false;
    }
    return out;
}

void printHelp(std::FILE* stream) {
    std::string text = "mp3cover: embeds a picture into MP3 files as their front cover (ID3v2 tag)\n\nusage:\n";
    for (const ModeSpec* mode = modesBegin(); mode != modesEnd(); ++mode) {
        text += brokenUsage(usageLine(*mode), "  ", 11);
        text += wrapped("", mode->help, 6);
    }
    text += "\noptions:\n";
    for (const OptionSpec* option = optionsBegin(); option != optionsEnd(); ++option) {
        text += wrapped("  " + helpName(*option), option->help, kTextColumn);
    }
    text += wrapped("  --", "every argument after it is a file name", kTextColumn);
    text += "  short options combine: -qf is -q -f, -qfj2 is -q -f -j 2\n";
    text += "\n"
            "A picture named *.png is labelled image/png, any other image/jpeg. An MP3\n"
            "gets a version 2.3 tag that keeps the frames of its old tag; its audio stays\n"
            "as it is. The cover replaces its front cover (else a picture of type other)\n"
            "and stands first among its pictures; no other picture is replaced. A file\n"
            "that cannot be changed is left byte for byte as it was. A file whose front\n"
            "cover is this cover already is not rewritten.\n"
            "\n"
            "exit status: 0 when every file succeeded (or kept its larger cover), 1 when\n"
            "any failed (or was not started), 2 for wrong usage and for no arguments (an\n"
            "--extract that would write over an existing file too)\n"
            "\n"
            "examples:\n"
            "  mp3cover --folders --dry-run ~/Music\n"
            "  mp3cover --folders --if-missing --max-size 1000 ~/Music\n"
            "  mp3cover --folders --inherit --exclude 'Demos' ~/Music\n"
            "  mp3cover cover.jpg album/*.mp3\n"
            "  mp3cover --remove-cover album/01.mp3\n"
            "  mp3cover --show album/01.mp3\n"
            "  mp3cover --extract album/01.mp3 front.jpg\n";
    std::fputs(text.c_str(), stream);
}

void printUsageHint(std::FILE* stream) {
    const std::string text = usageLines("usage: ", "       ") + "Try 'mp3cover --help' for more.\n";
    std::fputs(text.c_str(), stream);
}

}  // namespace mp3cover

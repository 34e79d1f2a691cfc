/*
 * Builds the option lists of the documentation as text by walking the tool's own option and mode
 * tables, so each list keeps the order of its table. One walk gives Markdown table rows; two
 * others give roff, for the synopsis and for the option entries. Text bound for roff is escaped
 * once, as a plain piece, before macros and font changes are put around it. A last function puts
 * such a text between two marker lines of a document and hands back the result without writing a
 * file.
 */
#include "option_docs.h"

#include <cctype>

#include "option_table.h"

namespace zaver::test {
namespace {

using mp3cover::Mode;
using mp3cover::OptionSpec;

std::string code(std::string_view text) { return "`" + std::string(text) + "`"; }

std::string markdownNames(const OptionSpec& option) {
    const std::string value(option.value);
    const std::string name(option.name);
    std::string names;
    // With letter x, name --xx and value N this gives `-x N`, `-xN`, `--xx N`, `--xx=N`; without a
    // value only `-x`, `--xx`.
    if (option.letter != 0) {
        // The braces make a string of two characters; parentheses would take '-' as a count.
        const std::string letter{'-', option.letter};
        names = value.empty() ? code(letter) + ", " : code(letter + " " + value) + ", " + code(letter + value) + ", ";
    }
    names += value.empty() ? code(name) : code(name + " " + value) + ", " + code(name + "=" + value);
    return names;
}

std::string markdownModes(const OptionSpec& option) {
    // Asked first, because these two select a mode as well and would otherwise come out as "mode".
    if (option.selects == Mode::help || option.selects == Mode::version) return "any";
    if (option.selects) return "mode";
    return mp3cover::modesInWords(option.modes, false);
}

// Markdown's `code` in bold, and the characters roff would take otherwise.
std::string roff(std::string_view text) {
    std::string out;
    bool inCode = false;
    for (const char c : text) {
        if (c == '`') {
            out += inCode ? "\\fR" : "\\fB";
            inCode = !inCode;
        } else if (c == '-') {
            out += "\\-";
        } else if (c == '\\') {
            out += "\\e";
        } else {
            out += c;
        }
    }
    // roff reads a line that starts with a dot or an apostrophe as a request; the zero-width \& in
    // front keeps it text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// Runs before roff(), while the first character is still the text's own and not the backslash of
// an escape.
std::string sentence(std::string_view text) {
    std::string out(text);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out + ".";
}

}  // namespace

std::string markdownOptions() {
    std::string table = "| Option | Mode | What it does |\n|---|---|---|\n";
    for (const OptionSpec* option = mp3cover::optionsBegin(); option != mp3cover::optionsEnd(); ++option) {
        table += "| " + markdownNames(*option) + " | " + markdownModes(*option) + " | " + std::string(option->doc) + " |\n";
    }
    table += "| `--` | any | every argument after it is a file name, even one that begins with `-` |\n";
    return table;
}

std::string manSynopsis() {
    std::string out;
    for (const mp3cover::ModeSpec* mode = mp3cover::modesBegin(); mode != mp3cover::modesEnd(); ++mode) {
        if (!out.empty()) out += ".br\n";
        out += ".B mp3cover" + (mode->options.empty() ? std::string() : " " + roff(mode->options)) + "\n";
        for (const OptionSpec* option = mp3cover::optionsBegin(); option != mp3cover::optionsEnd(); ++option) {
            if (!mp3cover::onUsageLine(*option, mode->mode)) continue;
            if (option->value.empty()) {
                out += ".RB [ " + roff(option->name) + " ]\n";
            } else {
                // The value goes on a line of its own because .RB alternates only roman and bold;
                // .IR sets it in italics and the bracket after it in roman.
                out += ".RB [ " + roff(option->name) + "\n.IR " + std::string(option->value) + " ]\n";
            }
        }
        if (mode->mode == Mode::embed) out += ".RB [ \\-\\- ]\n";
        if (!mode->operands.empty()) {
            std::string operands(mode->operands);
            // "FILE..." becomes FILE in italics, then the dots in roman on the next line, where \&
            // keeps them from being a request. A bare "..." stays whole.
            const bool more = operands.size() > 3 && operands.compare(operands.size() - 3, 3, "...") == 0;
            if (more) operands.resize(operands.size() - 3);
            out += ".I " + operands + "\n" + (more ? "\\&...\n" : "");
        }
    }
    return out;
}

std::string manOptions() {
    std::string out;
    for (const OptionSpec* option = mp3cover::optionsBegin(); option != mp3cover::optionsEnd(); ++option) {
        const std::string value = option->value.empty() ? "" : " \\fI" + std::string(option->value) + "\\fR";
        std::string names;
        if (option->letter != 0) names = "\\fB\\-" + std::string(1, option->letter) + "\\fR" + value + ", ";
        names += "\\fB" + roff(option->name) + "\\fR" + value;
        // .TP takes the next line as the entry's tag, so all the names must stay on one line.
        out += ".TP\n" + names + "\n" + roff(sentence(option->doc)) + "\n";
    }
    out += ".TP\n.B \\-\\-\n" + roff(sentence("take every argument after it as a file name, even one that begins "
                                              "with `-`")) + "\n";
    return out;
}

std::string withSection(const std::string& document, const std::string& begin, const std::string& end,
                        const std::string& section) {
    const std::size_t beginAt = document.find(begin);
    if (beginAt == std::string::npos) return {};
    const std::size_t afterBegin = document.find('\n', beginAt);
    // The search starts at the end of the marker's line, so an `end` on that same line does not
    // count. From npos it finds nothing, which lets one check cover both.
    const std::size_t endAt = document.find(end, afterBegin);
    if (afterBegin == std::string::npos || endAt == std::string::npos) return {};
    // Both marker lines are kept, so `section` has to bring its own final newline. With the
    // markers on neighbouring lines this is the newline at afterBegin, and nothing is removed.
    const std::size_t endLine = document.rfind('\n', endAt);
    return document.substr(0, afterBegin + 1) + section + document.substr(endLine + 1);
}

}  // namespace zaver::test

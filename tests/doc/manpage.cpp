// SPDX-License-Identifier: MIT
// Takes the example blocks out of a manual page source.
#include "tests/doc/manpage.h"

#include <sstream>
#include <string_view>

namespace hcdoc {

namespace {

// Reads a page line by line through three states: plain text, a marker seen, and inside its
// example. Lines inside go through Unescape and gather in one Block, which is handed over at .EE;
// examples without a marker are passed over as text. SplitRun later cuts the text of a run block
// into commands and their output.
constexpr std::string_view kMarker = ".\\\" test-";

// The text a reader sees for one line of a no-fill block, or false.
bool Unescape(std::string_view line, std::string *out) {
    static const struct {
        std::string_view escape;
        std::string_view text;
    } kEscapes[] = {
        {"\\e", "\\"},  {"\\-", "-"},   {"\\&", ""},    {"\\(aq", "'"},  {"\\(dq", "\""},
        {"\\(ga", "`"}, {"\\(ti", "~"}, {"\\(ha", "^"}, {"\\(rs", "\\"},
    };
    out->clear();
    // Copies plain characters and replaces known escapes, so "\-speed 2 \e" becomes "-speed 2 \".
    // No escape in the table begins another, so their order does not matter. A lone backslash at
    // the end matches none and fails.
    for (size_t i = 0; i < line.size();) {
        if (line[i] != '\\') {
            *out += line[i++];
            continue;
        }
        bool known = false;
        for (const auto &e : kEscapes) {
            if (line.substr(i, e.escape.size()) == e.escape) {
                *out += e.text;
                i += e.escape.size();
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    return true;
}

}  // namespace

bool ParseExamples(const std::string &source, std::vector<Block> *blocks, std::string *error) {
    std::istringstream in(source);
    std::string line;
    int number = 0;
    enum class State { kText, kMarked, kInside } state = State::kText;
    Block block;
    // Reads number by reference, so the message names the line being read; at the end of the page
    // that is the last line.
    auto fail = [&](const std::string &why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (state == State::kInside) {
            if (line == ".EE") {
                // Blocks are appended as they close, so those before a failing line stay in the
                // list even when the result is false.
                blocks->push_back(block);
                state = State::kText;
                continue;
            }
            // Tested before unescaping: an example line that shows a leading dot is written
            // "\&.dot" and passes.
            if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
                return fail("a request inside an example: " + line);
            }
            std::string text;
            if (!Unescape(line, &text)) return fail("an escape the test cannot read: " + line);
            block.text += text + "\n";
            continue;
        }
        if (line.compare(0, kMarker.size(), kMarker) == 0) {
            if (state == State::kMarked) return fail("a marker without its example");
            std::string_view rest = std::string_view(line).substr(kMarker.size());
            block = Block();
            block.line = number;
            // Matches the kind and what follows it: " a.rsp" gives the name "a.rsp", while a run
            // takes nothing more. The name is copied because rest is a view of line, which the
            // next getline overwrites.
            auto named = [&](std::string_view kind, Kind k) {
                if (rest.substr(0, kind.size()) != kind) return false;
                block.kind = k;
                std::string_view name = rest.substr(kind.size());
                if (k != Kind::kRun) {
                    if (name.size() < 2 || name[0] != ' ') return false;
                    name.remove_prefix(1);
                    if (name.find_first_of(" /") != std::string_view::npos) return false;
                } else if (!name.empty()) {
                    return false;
                }
                block.name = std::string(name);
                return true;
            };
            if (!named("program", Kind::kProgram) && !named("file", Kind::kFile) &&
                !named("run", Kind::kRun)) {
                return fail("an unknown marker: " + line);
            }
            state = State::kMarked;
            continue;
        }
        // Only .PP and .RS may stand between a marker and its .EX, so a marker cannot attach to a
        // later, unrelated example.
        if (state == State::kMarked && line == ".EX") {
            state = State::kInside;
        } else if (state == State::kMarked && line != ".PP" && line != ".RS" &&
                   line.compare(0, 4, ".RS ") != 0) {
            return fail("a marker not followed by an example: " + line);
        }
    }
    // Also catches a marker on which no example followed.
    if (state != State::kText) return fail("the page ends inside an example");
    return true;
}

// Expects an empty list: leftover commands would take in output that comes before the first "$ "
// line, instead of failing.
bool SplitRun(const std::string &text, std::vector<Command> *commands) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The blank is part of the prompt; a line holding just "$" counts as output.
        if (line.compare(0, 2, "$ ") == 0) {
            commands->push_back({line.substr(2), "", number});
        } else if (commands->empty()) {
            return false;
        } else {
            commands->back().output += line + "\n";
        }
    }
    // An empty text has no command and fails too.
    return !commands->empty();
}

}  // namespace hcdoc

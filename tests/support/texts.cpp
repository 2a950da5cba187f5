// SPDX-License-Identifier: MIT
#include "tests/support/texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace hctest {

// Turns linked lists, message suffixes and files into plain strings that tests can compare. Bad
// list entries and failed writes are reported as gtest failures that let the test go on, while an
// unparsable suffix or unreadable file just gives an empty result.
Texts Of(const OptionValue *values) {
    Texts out;
    for (const OptionValue *v = values; v != nullptr; v = v->next) {
        EXPECT_NE(v->name, nullptr) << "an entry without a name";
        // EXPECT_NE does not stop the function, so the null name must be skipped before a string
        // is built from it.
        if (v->name == nullptr) continue;
        out.push_back(v->value != nullptr ? std::string(v->name) + "=" + v->value : v->name);
    }
    return out;
}

Texts Of(const StringList *list) {
    Texts out;
    for (const StringList *f = list; f != nullptr; f = f->next) {
        EXPECT_NE(f->str, nullptr) << "a node without a text";
        if (f->str != nullptr) out.push_back(f->str);
    }
    return out;
}

std::string Join(const Texts &texts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

std::optional<Located> SplitLocation(std::string_view message) {
    // From the end: ")", the digits, the blanks (two, and the padding of a
    // line shorter than four digits), the module name, " (".
    if (message.empty() || message.back() != ')') return std::nullopt;
    size_t end = message.size() - 1;
    size_t digits_at = end;
    while (digits_at > 0 && message[digits_at - 1] >= '0' && message[digits_at - 1] <= '9')
        --digits_at;
    const size_t digits = end - digits_at;
    // The limit of five digits also keeps stoul below from throwing.
    if (digits == 0 || digits > 5) return std::nullopt;
    const size_t blanks = 2 + (digits < 4 ? 4 - digits : 0);
    if (digits_at < blanks) return std::nullopt;
    const size_t module_end = digits_at - blanks;
    if (message.substr(module_end, blanks) != std::string(blanks, ' ')) return std::nullopt;
    // The blanks were checked first, so a match ends at or before module_end and the length below
    // cannot wrap; an empty module gives length 0.
    const size_t open = message.rfind(" (", module_end);
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view module = message.substr(open + 2, module_end - open - 2);
    if (module.find_first_of(" ()") != std::string_view::npos) return std::nullopt;
    Located out;
    out.text = std::string(message.substr(0, open));
    out.module = std::string(module);
    out.line = static_cast<unsigned>(std::stoul(std::string(message.substr(digits_at, digits))));
    return out;
}

std::string SourcePath(const std::string &relative) {
    return std::string(HC_SOURCE_DIR) + "/" + relative;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Flushing here brings out errors in buffered data, which the destructor would drop silently;
    // a failed open shows here too.
    EXPECT_TRUE(out.flush()) << "cannot write " << path;
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

Texts Lines(const std::string &path) {
    Texts lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace hctest

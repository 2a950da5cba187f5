#include "tests/support/namedcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ios>
#include <sstream>

namespace hctest {

namespace {

// The text of the comment that starts on `lines[i]` after `from`, its
// continuation lines joined with one blank; empty when there is none.
std::string CommentFrom(const std::vector<std::string> &lines, size_t i, size_t from) {
    size_t open = lines[i].find("/*", from);
    if (open == std::string::npos) return "";
    std::string comment = lines[i].substr(open + 2);
    while (comment.find("*/") == std::string::npos && ++i < lines.size()) {
        std::string next = lines[i];
        size_t start = next.find_first_not_of(" \t");
        if (start != std::string::npos && next[start] == '*' && next.compare(start, 2, "*/") != 0)
            ++start;  // the leading '*' of a continued block comment
        comment += " " + next.substr(start == std::string::npos ? next.size() : start);
    }
    return comment.substr(0, comment.find("*/"));
}

}  // namespace

std::vector<NamedCode> NamedCodes(const std::string &path, const std::string &prefix) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    std::vector<NamedCode> codes;
    const std::string define = "#define " + prefix;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.compare(0, define.size(), define) != 0) continue;
        std::istringstream words(line.substr(8));
        std::string name, number;
        words >> name >> number;
        // Only numbers: the function-like and expression macros are no codes.
        if (name.find('(') != std::string::npos || number.compare(0, 2, "0x") != 0) continue;
        NamedCode c;
        c.name = name;
        c.code = static_cast<ErrorCode>(std::stoul(number, nullptr, 16));
        c.line = static_cast<int>(i + 1);
        const std::string comment = CommentFrom(lines, i, 8 + name.size() + 1 + number.size());
        const size_t first = comment.find('"');
        const size_t last = comment.rfind('"');
        if (first != std::string::npos && last > first)
            c.text = comment.substr(first + 1, last - first - 1);
        codes.push_back(c);
    }
    return codes;
}

void ExpectCodesAsListed(const std::string &file, const std::vector<NamedCode> &header,
                         std::span<const Named> table) {
    const size_t both = std::min(header.size(), table.size());
    for (size_t k = 0; k < both; ++k) {
        const NamedCode &c = header[k];
        SCOPED_TRACE(file + ":" + std::to_string(c.line) + " " + c.name);
        EXPECT_EQ(c.name, table[k].name);
        EXPECT_EQ(c.code, table[k].code) << std::hex << c.code;
        EXPECT_TRUE(c.text.has_value()) << "no catalogue text beside it";
        if (c.text) {
            EXPECT_EQ(CmnErrorText(c.code), *c.text);
        }
    }
    for (size_t k = both; k < header.size(); ++k)
        ADD_FAILURE() << file << ":" << header[k].line << " " << header[k].name
                      << ": a code the table does not list";
    for (size_t k = both; k < table.size(); ++k)
        ADD_FAILURE() << table[k].name << ": a listed code " << file << " does not name";
}

}  // namespace hctest

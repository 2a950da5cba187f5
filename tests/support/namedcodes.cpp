// SPDX-License-Identifier: MIT
#include "tests/support/namedcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <regex>
#include <sstream>
#include <utility>

#include "tests/support/texts.h"

namespace hctest {

namespace {

// The text of the comment that starts on `lines[i]` after `from`, its
// continuation lines joined with one blank; empty when there is none.
std::string CommentFrom(const std::vector<std::string> &lines, size_t i, size_t from) {
    // The index is passed by value, so a caller's own position stays put; Contracts has to step
    // over the comment's lines itself.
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
    // Not fatal: for an unreadable file getline fails at once and the caller gets an empty list.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    std::vector<NamedCode> codes;
    const std::string define = "#define " + prefix;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.compare(0, define.size(), define) != 0) continue;
        // 8 is the length of "#define ", so the first word read is the macro's name. A macro
        // without a value leaves number empty and is dropped by the "0x" test below.
        std::istringstream words(line.substr(8));
        std::string name, number;
        words >> name >> number;
        // Only numbers: the function-like and expression macros are no codes.
        if (name.find('(') != std::string::npos || number.compare(0, 2, "0x") != 0) continue;
        NamedCode c;
        c.name = name;
        // In base 16 stoul accepts the "0x" and stops at the suffix: "0x00040003u" gives
        // 0x00040003.
        c.code = static_cast<ErrorCode>(std::stoul(number, nullptr, 16));
        c.line = static_cast<int>(i + 1);
        // The offset counts one blank between name and number. Extra blanks only make the search
        // start earlier, still ahead of the comment.
        const std::string comment = CommentFrom(lines, i, 8 + name.size() + 1 + number.size());
        // The text runs from the first quote mark to the last, so quotes inside it are kept. A
        // lone mark leaves the text unset, while "" gives an empty text that counts as present.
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
    // Entries are compared by position, so one code missing in the middle shifts the rest and
    // makes the later pairs differ too. What the longer list has beyond the common length is
    // reported afterwards.
    const size_t both = std::min(header.size(), table.size());
    for (size_t k = 0; k < both; ++k) {
        const NamedCode &c = header[k];
        SCOPED_TRACE(file + ":" + std::to_string(c.line) + " " + c.name);
        EXPECT_EQ(c.name, table[k].name);
        EXPECT_EQ(c.code, table[k].code) << std::hex << c.code;
        EXPECT_TRUE(c.text.has_value()) << "no catalogue text beside it";
        // Reading an empty optional is undefined; the guard also keeps a missing text to a single
        // failure.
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

namespace {

std::vector<std::string> HeaderLines(const std::string &path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool StartsWith(const std::string &line, const std::string &start) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line.compare(first, start.size(), start) == 0;
}

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

std::vector<Contract> Contracts(const std::string &path) {
    const std::vector<std::string> lines = HeaderLines(path);
    std::vector<Contract> contracts;
    std::string comment;    // the last block comment that began a line
    bool attached = false;  // whether it still stands in front of declarations
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (StartsWith(line, "/*")) {
            // Only a comment that begins its line gets here, so one trailing a declaration does
            // not replace the current text. The loop below then moves i to the closing line, and
            // scanning resumes after it.
            comment = CommentFrom(lines, i, line.find("/*"));
            while (lines[i].find("*/") == std::string::npos && i + 1 < lines.size()) ++i;
            attached = true;
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            attached = false;  // a blank line ends what a comment stands for
            continue;
        }
        const size_t api = line.find("HCCOMMON_API ");
        // Skipping leaves the comment attached, so a directive or a variable between a comment and
        // a function does not separate them; only a blank line does.
        if (api == std::string::npos || StartsWith(line, "#") || StartsWith(line, "extern"))
            continue;
        const size_t paren = line.find('(', api);
        if (paren == std::string::npos) continue;
        // Walks back from the parenthesis to the start of the identifier: in "HCCOMMON_API const
        // char *Two(const char *t," it stops at the star and yields "Two".
        size_t start = paren;
        while (start > 0 && IsIdentifierChar(line[start - 1])) --start;
        Contract c;
        c.function = line.substr(start, paren - start);
        // Runs of blanks, as the indented continuation lines leave them, count as one.
        if (attached) {
            for (char ch : comment) {
                if (ch != ' ' || c.comment.empty() || c.comment.back() != ' ') c.comment += ch;
            }
        }
        c.line = static_cast<int>(i + 1);
        contracts.push_back(c);
    }
    return contracts;
}

std::vector<NamedCode> LibraryCodes() {
    const std::pair<const char *, const char *> kHeaders[] = {
        {"cmn/cmnerror.h", "CMN_ERR_"}, {"cmn/cmnfile.h", "CMN_ERR_"},
        {"cmn/cmnproc.h", "CMN_ERR_"},  {"cmd/cmdcodes.h", "CMD_ERR_"},
        {"ini/inicodes.h", "INI_ERR_"},
    };
    std::vector<NamedCode> all;
    for (const auto &[header, prefix] : kHeaders) {
        for (const NamedCode &c : NamedCodes(SourcePath(header), prefix)) all.push_back(c);
    }
    return all;
}

void ExpectContracts(const std::string &file, const std::vector<Contract> &contracts) {
    const std::vector<NamedCode> codes = LibraryCodes();
    // Exactly eight digits count: a shorter number, or one followed by another letter or digit
    // such as a "u" suffix, is not matched and so not checked.
    const std::regex number("0x[0-9A-Fa-f]{8}\\b");
    for (const Contract &c : contracts) {
        SCOPED_TRACE(file + ":" + std::to_string(c.line) + " " + c.function);
        // Each search starts where the last heading was found, which enforces the order. A missing
        // heading leaves the position alone, so the later ones are still looked for.
        size_t at = 0;
        std::string missing;
        for (const char *heading : {"Returns:", "Reports:", "On failure:", "Frees:"}) {
            const size_t found = c.comment.find(heading, at);
            if (found == std::string::npos) {
                missing += std::string(" ") + heading;
            } else {
                at = found;
            }
        }
        EXPECT_EQ(missing, "") << "headings missing or out of order";
        for (auto m = std::sregex_iterator(c.comment.begin(), c.comment.end(), number);
             m != std::sregex_iterator(); ++m) {
            const ErrorCode value = static_cast<ErrorCode>(std::stoul(m->str(), nullptr, 16));
            const std::string before = c.comment.substr(0, static_cast<size_t>(m->position()));
            const bool named = std::any_of(codes.begin(), codes.end(), [&](const NamedCode &k) {
                const std::string written = k.name + " ";
                // The length test must come first: without it the subtraction would wrap around
                // and compare would throw.
                return k.code == value && before.size() >= written.size() &&
                       before.compare(before.size() - written.size(), written.size(), written) == 0;
            });
            EXPECT_TRUE(named) << m->str() << " without the name of its code in front";
        }
        // The opposite direction: from each name found in the comment to its number. One mention
        // with the number is enough; others may stand bare.
        for (const NamedCode &k : codes) {
            // An underscore is a word character, so a name that is only the beginning of a longer
            // one does not match.
            const std::regex mention("\\b" + k.name + "\\b");
            if (!std::regex_search(c.comment, mention)) continue;
            char written[16];
            // Eight digits padded with zeros, letters in upper case; the search below is exact, so
            // the header must write the number the same way.
            snprintf(written, sizeof written, "%08X", static_cast<unsigned>(k.code));
            EXPECT_NE(c.comment.find(k.name + " 0x" + written), std::string::npos)
                << k.name << " named without its number 0x" << written;
        }
    }
}

void ExpectFolderContracts(const std::string &folder) {
    const std::string dir = SourcePath(folder);
    std::vector<std::string> headers;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".h") headers.push_back(entry.path().string());
    }
    // The directory iterator gives no fixed order; sorting keeps the failure output the same from
    // run to run.
    std::sort(headers.begin(), headers.end());
    size_t functions = 0;
    for (const std::string &header : headers) {
        const std::vector<Contract> contracts = Contracts(header);
        functions += contracts.size();
        // The folder goes directly in front of the file name, so it needs its own trailing slash
        // for the trace to read as a path.
        ExpectContracts(folder + std::filesystem::path(header).filename().string(), contracts);
    }
    // Without this a folder with no matching declarations would pass with nothing checked.
    EXPECT_GT(functions, 0u) << "no function declared with HCCOMMON_API in " << dir;
}

}  // namespace hctest

// SPDX-License-Identifier: MIT
// Fuzz harnesses of the parser and the response-file reader.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fuzz/harness.h"
#include "tests/fuzz/harness_local.h"

namespace hctest {

namespace {

// Files beside the fuzzed ones: nested response files, a file naming itself,
// a chain in which each file names the next twice, an odd header count, and
// files that are no response files.
void WriteFixtures() {
    static bool done = false;
    if (done) return;
    struct Fixture {
        const char *name;
        const char *content;
    };
    // clang-format off
    static const Fixture kFixtures[] = {
        {"r1", "JOB\n-o nested\n-ff\nJOB\n"},
        {"r2", "# two\nJOB\n@r1\n-dmasize 7 @r1\n\"quoted file\"\nJOB\n-speed 2\n"},
        {"loop", "JOB\n@loop\nJOB\n"},
        {"back", "JOB\n@input\n-mode fi\nJOB\n"},
        {"odd", "JOB\n-ff\n"},
        {"plain", "hello\n-o x\n"},
        {"comments", "# only\n# comments\n"},
        {"empty", ""},
        {"e0", "JOB\n@e1\n@e1\nJOB\n"},
        {"e1", "JOB\n@e2\n@e2\nJOB\n"},
        {"e2", "JOB\n@e3\n@e3\nJOB\n"},
        {"e3", "JOB\n@e4\n@e4\nJOB\n"},
        {"e4", "JOB\n@e5\n@e5\nJOB\n"},
        {"e5", "JOB\n-n 5\nJOB\n"},
    };
    // clang-format on
    for (const Fixture &f : kFixtures) {
        if (!WriteScratch(f.name, f.content)) {
            std::perror("hcfuzz: fixture");
            std::abort();
        }
    }
    done = true;
}

// What every top-level parse must leave behind.
std::string CheckParse(const OptionTable *t, const Lists &lists, ErrorCode rc, int argc,
                       const int32_t *errindex, const int32_t *blocklen, int report, int probe) {
    if (!QuietHooks::broken.empty()) return QuietHooks::broken;
    std::string lists_broken = CheckLists(t, lists);
    if (!lists_broken.empty()) return lists_broken;
    if (t->report != report) return "the table's report field is not the parse's mode";
    // A probed first input file's result comes back from the reader unchanged
    // (a code it returns unreported included) and leaves errindex alone.
    if (rc != 0 && (rc & CMN_ERR_REPORTED) == 0 && probe == 0) {
        // The hook shows every report, so a failure that was reported carries the mark.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(rc));
        return std::string("failure ") + code + " returned without a report";
    }
    if (errindex != nullptr) {
        if (*errindex < -1 || *errindex > argc) return "errindex out of range";
        if (rc != 0 && *errindex == -1 && probe == 0) {
            return "a failure without the argument at fault";
        }
    }
    if (blocklen != nullptr) {
        if (*blocklen < 0) return "negative blocklen";
        if (probe == 0 && *blocklen != 0) return "blocklen set without probing";
    }
    return "";
}

// The text helpers on the file's content taken as one command text: line
// ends stripped, then repeated keys removed. A removal that fails leaves the
// text as it was; one that succeeds leaves each key (but the header key)
// once, so a second removal changes nothing.
std::string TextHelpers(OptionTable *t, const std::string &content) {
    std::string text(content.c_str());
    std::string stripped;
    for (char c : text) {
        if (c != '\r' && c != '\n') stripped += c;
    }
    Args one({text});
    char *p = one.argv()[0];
    CmdStripLineEnds(p);
    if (stripped != p) return "CmdStripLineEnds left a line end or lost a character";
    ErrorCode rc = CmdRemoveRepeated(t, p);
    if (!QuietHooks::broken.empty()) return QuietHooks::broken;
    if (rc != 0) {
        if (stripped != p) return "a failed CmdRemoveRepeated changed the text";
        return "";
    }
    const std::string once(p);
    if (once.size() > stripped.size()) return "CmdRemoveRepeated made the text longer";
    rc = CmdRemoveRepeated(t, p);
    if (rc != 0 || once != p) return "a second CmdRemoveRepeated changed the text";
    for (const OptionSpec *d = t->specs; d != nullptr; d = d->next) {
        if (d->nparam >= 0 && d->occur > 1) return std::string("-") + d->name + " left twice";
    }
    return "";
}

struct Outcome {
    ErrorCode rc = 0;
    int32_t errindex = -7;
    int32_t blocklen = -7;
    std::string broken;
};

// One CmdParse of `texts` (argv[0] included) against a fresh table.
Outcome Parse(bool rich, const std::vector<std::string> &texts, int report, int probe,
              bool pass_pointers) {
    Outcome out;
    Table table;
    if (table.t == nullptr) {
        out.broken = "CmdCreateTable failed";
        return out;
    }
    if (!(rich ? TeachRich(table.t) : TeachHcsend(table.t))) {
        out.broken = "teaching the table failed";
        return out;
    }
    Args args(texts);
    Lists lists;
    int32_t *errindex = pass_pointers ? &out.errindex : nullptr;
    int32_t *blocklen = pass_pointers ? &out.blocklen : nullptr;
    out.rc = CmdParse(table.t, args.argc(), args.argv(), errindex, &lists.values, &lists.files,
                      probe, blocklen, report);
    out.broken = CheckParse(table.t, lists, out.rc, args.argc(), errindex, blocklen, report, probe);
    return out;
}

}  // namespace

std::string RunParse(const uint8_t *data, size_t size) {
    if (size == 0) return "";
    const uint8_t mode = data[0];
    const bool rich = (mode & 1) != 0;
    const int report = (mode >> 1) & 1;
    const int probe = (mode >> 2) & 1;
    const bool pass_pointers = (mode & 8) == 0;
    std::vector<std::string> texts = SplitAtNul(data + 1, size - 1, 256);
    texts.insert(texts.begin(), "hcsend");

    WriteFixtures();
    QuietHooks hooks;
    InScratch here;
    if (!here.ok()) return "cannot enter the scratch directory";
    Outcome out = Parse(rich, texts, report, probe, pass_pointers);
    return out.broken;
}

std::string RunResponse(const uint8_t *data, size_t size) {
    WriteFixtures();
    const std::string content = Confined(data, size);
    if (!WriteScratch("input", content)) return "cannot write the input file";
    QuietHooks hooks;
    InScratch here;
    if (!here.ok()) return "cannot enter the scratch directory";

    // Named through "@", every rejection reported.
    Outcome out = Parse(true, {"hcsend", "@input", "-v"}, 1, 0, true);
    if (!out.broken.empty()) return "@input: " + out.broken;
    // As the probed first input file, quiet.
    out = Parse(true, {"hcsend", "input", "-ff", "other"}, 0, 1, true);
    if (!out.broken.empty()) return "probed: " + out.broken;
    if (out.blocklen > static_cast<int64_t>(size)) return "probed: blocklen beyond the file";
    // Behind another response file that names it.
    out = Parse(true, {"hcsend", "@back"}, 0, 0, true);
    if (!out.broken.empty()) return "@back: " + out.broken;
    // A table without a header key cannot read it and must say so.
    out = Parse(false, {"hcsend", "@input"}, 1, 0, true);
    if (!out.broken.empty()) return "hcsend @input: " + out.broken;
    if (out.rc == 0) return "hcsend @input: a response file without a header key passed";

    // Read directly, probing, in report mode.
    Table table;
    if (table.t == nullptr || !TeachRich(table.t)) return "teaching the table failed";
    table.t->report = 1;
    Lists lists;
    int32_t errindex = -1;
    int32_t blocklen = -7;
    CmdReadResponseFile(table.t, "input", &errindex, &lists.values, &lists.files, 1, &blocklen);
    if (!QuietHooks::broken.empty()) return "direct: " + QuietHooks::broken;
    std::string broken = CheckLists(table.t, lists);
    if (!broken.empty()) return "direct: " + broken;
    if (blocklen != -7 && (blocklen < 0 || blocklen > static_cast<int64_t>(size))) {
        return "direct: blocklen beyond the file";
    }
    broken = TextHelpers(table.t, content);
    if (!broken.empty()) return broken;

    // The file without a head of some length: exactly the rest, or a read
    // failure when the file is shorter than the head.
    const int64_t skip =
        size == 0 ? 0 : static_cast<int64_t>(data[0]) * 37 % static_cast<int64_t>(size + 8);
    const ErrorCode rc = CmdCopyFileTail("input", "tail", skip);
    if (skip > static_cast<int64_t>(size)) {
        if (CMN_ERR_PLAIN(rc) != CMN_ERR_CANNOT_READ) return "a tail past the end was copied";
    } else if (rc != 0 || ReadScratch("tail") != content.substr(static_cast<size_t>(skip))) {
        return "CmdCopyFileTail did not copy exactly the tail";
    }
    return QuietHooks::broken;
}

}  // namespace hctest

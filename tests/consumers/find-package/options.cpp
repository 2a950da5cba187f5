// SPDX-License-Identifier: MIT
// A C++ program using hccommon's option facility the way an outside project
// does: it teaches three options, parses a command line, and parses a bad one
// through its own error hook, and checks the version macros against the
// version the build found (HC_FOUND_VERSION). Built against the installed tree
// with find_package(hccommon), and by the subproject consumer; it includes the
// headers as <hccommon/...>. Prints one line and exits 0 when every result is
// as expected.
#include <cstdio>
#include <string>
#include <vector>

#include <hccommon/cmd/cmd.h>
#include <hccommon/cmn/cmn.h>
#include <hccommon/cmn/cmnversion.h>

namespace {

std::vector<std::string> reports;

extern "C" void KeepReport(ErrorCode code) {
    reports.emplace_back(CmnErrorMessage(code, nullptr, nullptr));
}

int failures = 0;

void Expect(bool ok, const std::string &what) {
    if (!ok) {
        std::fprintf(stderr, "options: wrong %s\n", what.c_str());
        ++failures;
    }
}

struct Parsed {
    ErrorCode rc = 0;
    int32_t errindex = -1;
    OptionValue *values = nullptr;
    StringList *files = nullptr;
};

Parsed Parse(OptionTable *table, std::vector<std::string> args) {
    args.insert(args.begin(), "options");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    int32_t blocklen = 0;
    p.rc = CmdParse(table, static_cast<int>(args.size()), argv.data(), &p.errindex, &p.values,
                    &p.files, 0, &blocklen, 1);
    return p;
}

std::string ValueOf(const OptionValue *values, const char *name) {
    const OptionValue *v = CmdFindValue(values, name);
    if (v == nullptr) return "<absent>";
    return v->value != nullptr ? v->value : "<flag>";
}

}  // namespace

int main() {
    CmnErrorSetHandle(KeepReport);
    OptionTable *table = nullptr;
    Expect(CmdCreateTable(&table) == 0 && table != nullptr, "table");
    Expect(CmdTeach(table, "o", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE) == 0, "teaching -o");
    Expect(CmdTeach(table, "speed", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 3) == 0,
           "teaching -speed");
    Expect(CmdTeach(table, "verbose", 0) == 0, "teaching -verbose");

    Parsed good = Parse(table, {"-sp", "2", "a.plt", "-VERB", "-o", "/dev/ihcp0", "b.plt"});
    Expect(good.rc == 0 && good.errindex == -1, "result of a good parse");
    Expect(ValueOf(good.values, "speed") == "2", "speed value");
    Expect(ValueOf(good.values, "o") == "/dev/ihcp0", "device value");
    Expect(ValueOf(good.values, "verbose") == "<flag>", "verbose flag");
    std::vector<std::string> files;
    for (const StringList *e = good.files; e != nullptr; e = e->next) files.emplace_back(e->str);
    Expect(files == std::vector<std::string>{"a.plt", "b.plt"}, "input files");
    Expect(reports.empty(), "reports of a good parse");
    CmdFreeValues(&good.values);
    CmdFreeFiles(&good.files);

    Parsed bad = Parse(table, {"-speed", "4"});
    Expect(CMN_ERR_PLAIN(bad.rc) == CMD_ERR_INT_RANGE, "code of a bad parse");
    Expect(bad.errindex != -1, "index of the bad argument");
    Expect(reports == std::vector<std::string>{"Parameter 4 to '-speed' not in range"},
           "report of a bad parse");
    CmdFreeValues(&bad.values);
    CmdFreeFiles(&bad.files);

    CmdFreeTable(&table);
    Expect(table == nullptr, "table after release");

    Expect(std::string(HCCOMMON_VERSION) == HC_FOUND_VERSION, "HCCOMMON_VERSION");
    Expect(std::to_string(HCCOMMON_VERSION_MAJOR) + "." + std::to_string(HCCOMMON_VERSION_MINOR) +
                   "." + std::to_string(HCCOMMON_VERSION_PATCH) ==
               HC_FOUND_VERSION,
           "version numbers");
    if (failures != 0) return 1;
    std::printf("options: ok\n");
    return 0;
}

// SPDX-License-Identifier: MIT
// A C++ program using hccommon's C++ face as an outside project does: it
// teaches and parses options, takes a failure in both forms, walks a string
// list, and reads, changes and lists an ini file in a folder of its own.
// Built against the installed tree with find_package(hccommon) and with
// pkg-config, as C++17 and as C++20. Prints one line and exits 0 when every
// result is as expected.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <hccommon/hccommon.hpp>

namespace {

int failures = 0;

void Expect(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "face: wrong %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    hccommon::option_table table;
    table.key("speed").integer(0, 3);
    table.key("scale").real(0, 3);
    table.key("mode").text().one_of({"slow", "fast"});
    table.flag("ff");
    hccommon::parse_result r =
        table.parse({"face", "-sp", "2", "-scale", "2.5", "-m", "f", "a.plt"});
    Expect(r.values.value("speed") == "2" && r.values.value("scale") == "2.5", "values");
    Expect(r.values.value("mode") == "fast" && !r.values.contains("ff"), "text and flag");
    std::vector<std::string> files(r.files.begin(), r.files.end());
    Expect(files == std::vector<std::string>{"a.plt"}, "input files");
    try {
        (void)table.parse({"face", "-speed", "4"});
        Expect(false, "exception");
    } catch (const hccommon::error &e) {
        Expect(std::string(e.what()) == "Parameter 4 to '-speed' not in range", "message");
        Expect(e.library_code() == CMD_ERR_INT_RANGE, "code");
    }
    std::error_code ec;
    (void)table.parse({"face", "-nosuch"}, ec);
    Expect(ec == hccommon::make_error_code(CMD_ERR_UNKNOWN_KEY), "error_code form");

    hccommon::string_list words;
    words.split_words("one two  three");
    Expect(words.size() == 3 && words.contains("two"), "string list");

    char dir[] = "/tmp/hccommon-face-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string path = std::string(dir) + "/face.ini";
    {
        auto ini = hccommon::ini_file::open(path, hccommon::open_mode::update);
        ini.set("device", "speed", "2");
        ini.set("tray", "paper", "a4");
        Expect(ini.get("device", "speed") == "2", "ini value");
        Expect(!ini.get("device", "none").has_value(), "missing ini value");
        std::string listing;
        for (std::string_view s : ini.sections()) {
            listing += std::string(s) + ":";
            for (const hccommon::ini_entry &e : ini.entries(s)) listing += e.name + "=" + e.value;
            listing += ";";
        }
        Expect(listing == "device:speed=2;tray:paper=a4;", "ini listing");
        Expect(ini.erase_section("tray") && !ini.get("tray", "paper"), "section erased");
    }
    unlink(path.c_str());
    rmdir(dir);
    if (failures != 0) return 1;
    std::printf("face: ok (C++%ld)\n", __cplusplus / 100 % 100);
    return 0;
}

// SPDX-License-Identifier: MIT
// manextract <page> <program> <output>: writes the example program of that
// name from a manual page source to <output>, so that the build compiles
// exactly the text the page shows.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/doc/manpage.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: manextract <page> <program> <output>\n");
        return 2;
    }
    std::ifstream page(argv[1], std::ios::binary);
    if (!page.is_open()) {
        std::fprintf(stderr, "manextract: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream source;
    source << page.rdbuf();
    std::vector<hcdoc::Block> blocks;
    std::string error;
    if (!hcdoc::ParseExamples(source.str(), &blocks, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const hcdoc::Block *found = nullptr;
    for (const hcdoc::Block &b : blocks) {
        if (b.kind == hcdoc::Kind::kProgram && b.name == argv[2]) {
            if (found != nullptr) {
                std::fprintf(stderr, "%s: program %s shown twice\n", argv[1], argv[2]);
                return 1;
            }
            found = &b;
        }
    }
    if (found == nullptr) {
        std::fprintf(stderr, "%s: no program %s\n", argv[1], argv[2]);
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << found->text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "manextract: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

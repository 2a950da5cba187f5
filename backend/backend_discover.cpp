// SPDX-License-Identifier: MIT
// Discovery: the boards this machine has, in the lines the print server
// reads when it lists devices (lpinfo -v, the add-printer pages).
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend.h"

namespace {

// ihcp, a digit, then only characters that need no quoting in a URI or in
// the quoted fields of the line; its number, or -1.
long board_number(const char *name) {
    if (name[0] != 'i' || name[1] != 'h' || name[2] != 'c' || name[3] != 'p') return -1;
    if (name[4] < '0' || name[4] > '9') return -1;
    for (const char *p = name + 4; *p != '\0'; ++p) {
        bool plain = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') ||
                     (*p >= 'A' && *p <= 'Z') || *p == '.' || *p == '_' || *p == '-';
        if (!plain) return -1;
    }
    return strtol(name + 4, nullptr, 10);
}

}  // namespace

int backend_discover(const char *dir, FILE *out) {
    std::vector<std::pair<long, std::string>> boards;
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d)) {
            long n = board_number(e->d_name);
            if (n < 0) continue;
            std::string path = std::string(dir) + "/" + e->d_name;
            struct stat st {};
            // Links count (udev names boards through them); other files of
            // the name are not boards.
            if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) boards.emplace_back(n, path);
        }
        closedir(d);
    }
    std::sort(boards.begin(), boards.end());
    for (const auto &b : boards)
        fprintf(out, "direct " BACKEND_SCHEME ":%s \"Unknown\" \"Hardcopy interface board %s\"\n",
                b.second.c_str(), b.second.c_str());
    if (boards.empty())
        fprintf(out,
                "direct " BACKEND_SCHEME " \"Unknown\" \"Hardcopy interface board (hcsend)\"\n");
    fflush(out);
    return static_cast<int>(boards.size());
}

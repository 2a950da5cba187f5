// SPDX-License-Identifier: MIT
// hcsend's options, its usage text and its version text (both on standard
// error).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>

#include "cmd/cmdteach.h"
#include "cmn/cmninfo.h"
#include "device.h"

namespace {

// Teaches the parser which options exist and prints the help and version texts. The program's main
// calls device_teach_options before CmdParse, then looks values up by the names taught here, so a
// renamed option must change in both places. The usage text repeats names and ranges by hand and
// has to follow the table. Help goes straight to stderr, while the version text is gathered in one
// string and handed over whole.
constexpr const char *kReleaseDate = "September 13, 2016";

}  // namespace

const char device_rights_notice[] =
    " Copyright (c) 2016 the hcsend developers.\n"
    " All rights reserved.\n"
    " Use and redistribution are governed by the hcsend licence terms.\n";

const char device_product_name[] = "hcsend hardcopy device output";

int device_teach_options(OptionTable *t) {
    // The && chain stops at the first option that fails to register, leaving the later ones
    // untaught; main then exits with status 1. The range 1 to 128 keeps main's kilobytes * 1024
    // between 1024 and 131072 bytes, never 0.
    bool ok = CmdTeach(t, "o", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE) == 0 &&
              CmdTeach(t, "continue", 0) == 0 &&
              CmdTeach(t, "dmasize", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 1, 128) == 0 &&
              CmdTeach(t, "ff", 0) == 0 && CmdTeach(t, "help", 0) == 0 &&
              CmdTeach(t, "speed", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 3) == 0 &&
              CmdTeach(t, "verbose", 0) == 0 && CmdTeach(t, "version", 0) == 0;
    return ok ? 0 : 1;
}

void print_usage(void) {
    fprintf(stderr,
            "\n"
            "%s"
            " -----------------------------------------------\n"
            "  hcsend [options] [<in-files>]\n"
            "\n"
            "  If no <in-files> are given, the program will read from stdin.\n"
            "\n"
            "# Options\n"
            "  -o <device name>  The output device name, f.ex. /dev/ihcp0.\n"
            "  -continue         Continue on ioctl error.\n"
            "  -dmasize <1-128>  DMA buffer size in kilobytes, default is 16.\n"
            "  -ff               Do form feed at end.\n"
            "  -help             Display this help text.\n"
            "  -speed <0-3>      Set handshake speed, 0 is slowest.\n"
            "  -verbose          Be more verbose.\n"
            "  -version          Display version details.\n"
            "\n",
            device_rights_notice);
}

void print_version_info(const char *product, int version, int release, const char *program,
                        const char *notice) {
    // Its newline also ends the product line, which has none of its own; after text already ending
    // in a newline it shows as a blank line.
    static const char separator[] = "                     \n";  // 21 blanks
    char *msg = nullptr;
    CmnMsgAppend(&msg, "\n%s", notice);
    CmnMsgAppend(&msg, "%s", separator);
    CmnMsgAppend(&msg, " %s", product);
    CmnMsgAppend(&msg, "%s", separator);
    // With version 91 and release 12 this gives 9.1.12.
    CmnMsgAppend(&msg, " Version %d.%d.%d\n", version / 10, version % 10, release);
    CmnMsgAppend(&msg, " Released on %s\n", kReleaseDate);
    // Without a program name the QXTOPDIR line is left out too.
    if (program != nullptr) {
        CmnMsgAppend(&msg, "%s", separator);
        CmnMsgAppend(&msg, " Program is %s\n", program);
        const char *topdir = getenv("QXTOPDIR");
        if (topdir != nullptr) CmnMsgAppend(&msg, " QXTOPDIR is %s\n", topdir);
    }
    struct utsname system {};
    if (uname(&system) != 0) {
        strcpy(system.sysname, "unknown");
        strcpy(system.release, "unknown");
    }
    CmnMsgAppend(&msg, "%s", separator);
    CmnMsgAppend(&msg, " Operating system is %s %s\n", system.sysname, system.release);
    CmnInfoOutput("Version Information", &msg);
    // The handler normally takes the text over; free whatever it left.
    CmnFreeAndClear(&msg);
}

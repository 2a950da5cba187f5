// The usage text and the version text of hcsend, both on standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>

#include "cmn/cmninfo.h"
#include "device/device.h"

namespace {

constexpr const char *kReleaseDate = "September 13, 2016";

}  // namespace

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
    static const char separator[] = "                     \n";  // 21 blanks
    char *msg = nullptr;
    CmnMsgAppend(&msg, "\n%s", notice);
    CmnMsgAppend(&msg, "%s", separator);
    CmnMsgAppend(&msg, " %s", product);
    CmnMsgAppend(&msg, "%s", separator);
    CmnMsgAppend(&msg, " Version %d.%d.%d\n", version / 10, version % 10, release);
    CmnMsgAppend(&msg, " Released on %s\n", kReleaseDate);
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

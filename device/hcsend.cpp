// SPDX-License-Identifier: MIT
// hcsend: feeds plot and raster files unchanged to a hardcopy device.
// Reads the command line, answers -version and -help, or runs the device job.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cmd/cmd.h"
#include "cmn/cmn.h"
#include "device.h"

extern "C" {
// Version 9.1: tens give the major, units the minor number.
int32_t ZORVers = 91;
}

namespace {

constexpr int kRelease = 12;

// The run's settings, the option table and the parse results live as long as
// the process.
DeviceSettings settings = DEVICE_SETTINGS_DEFAULTS;
OptionTable *table = nullptr;
OptionValue *values = nullptr;
StringList *files = nullptr;

// What the interrupt handler may look at: a copy of settings.verbose.
volatile sig_atomic_t interrupt_verbose = 0;

// The number at the start of QXDEBUG: leading white space, an optional sign,
// digits; 0 without digits. Cut to 16 bits: larger numbers wrap.
int16_t debug_level(const char *text) {
    int64_t level = 0;
    CmnStrDecimal(text, 16, CMN_DECIMAL_WRAP, &level, nullptr);
    return static_cast<int16_t>(level);
}

// An option value that the parser checked to be an integer within its
// range. Cut to 32 bits: a larger number would wrap.
int32_t option_number(const char *text) {
    int64_t value = 0;
    CmnStrDecimal(text, 32, CMN_DECIMAL_WRAP, &value, nullptr);
    return static_cast<int32_t>(value);
}

}  // namespace

// Ends the program at once with status 2; in verbose mode it says so first.
// Only async-signal-safe calls: the line is formatted by hand.
extern "C" void ZorKleenex(int sig) {
    if (interrupt_verbose) {
        char line[32] = "ZorKleenex: ";
        size_t n = sizeof("ZorKleenex: ") - 1;
        unsigned int v =
            sig < 0 ? 0u - static_cast<unsigned int>(sig) : static_cast<unsigned int>(sig);
        char digits[12];
        size_t k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10u);
            v /= 10u;
        } while (v != 0u);
        if (sig < 0) line[n++] = '-';
        while (k > 0) line[n++] = digits[--k];
        line[n++] = '\n';
        if (write(STDERR_FILENO, line, n) < 0) {
            // Nothing more can be said from here.
        }
    }
    _exit(2);
}

int main(int argc, char **argv) {
    // A reader that goes away must show up as a failed write with status 1,
    // not end the program silently by signal.
    signal(SIGPIPE, SIG_IGN);

    const char *debug = getenv("QXDEBUG");
    if (debug != nullptr) qxdebug = debug_level(debug);

    if (CmdCreateTable(&table) != 0) return 1;
    if (device_teach_options(table) != 0) return 1;

    int32_t errindex = -1;
    int32_t blocklen = 0;
    ErrorCode rc = CmdParse(table, argc, argv, &errindex, &values, &files, 0, &blocklen, 1);
    if (rc != 0 || errindex != -1) return 1;

    settings.verbose = CmdFindValue(values, "verbose") != nullptr;
    interrupt_verbose = settings.verbose;
    settings.continue_on_error = CmdFindValue(values, "continue") != nullptr;
    settings.form_feed = CmdFindValue(values, "ff") != nullptr;

    if (CmdFindValue(values, "version") != nullptr) {
        print_version_info(device_product_name, ZORVers, kRelease, argc > 0 ? argv[0] : nullptr,
                           device_rights_notice);
        return 0;
    }

    const OptionValue *o = CmdFindValue(values, "o");
    if (o != nullptr && o->value != nullptr) {
        size_t len = strlen(o->value);
        if (len > DEVICE_NAME_MAX) {
            // A cut name could open some other device; refuse it whole.
            fprintf(stderr, "Device name too long (max %d characters): %s\n", DEVICE_NAME_MAX,
                    o->value);
            return 1;
        }
        memcpy(settings.device_name, o->value, len + 1);
    }

    const OptionValue *dmasize = CmdFindValue(values, "dmasize");
    if (dmasize != nullptr && dmasize->value != nullptr) {
        int32_t kilobytes = option_number(dmasize->value);
        if (settings.verbose) fprintf(stderr, "DMA size = %d\n", kilobytes);
        settings.dma_size = static_cast<uint64_t>(kilobytes) * 1024u;
    }

    const OptionValue *speed = CmdFindValue(values, "speed");
    if (speed != nullptr && speed->value != nullptr) settings.speed = option_number(speed->value);

    if (CmdFindValue(values, "help") != nullptr) {
        print_usage();
        return 0;
    }

    // The progress line only where a person watches: never in a file or
    // pipe, whose readers expect the verbose lines alone.
    DeviceProgressLine progress{};
    if (settings.verbose && isatty(STDERR_FILENO)) {
        device_progress_start(&progress, STDERR_FILENO, device_input_total(files));
        settings.observer = &progress.observer;
    }
    return device_job(&settings, files);
}

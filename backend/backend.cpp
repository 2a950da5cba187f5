// SPDX-License-Identifier: MIT
// hcsend as a print-server backend: with no arguments it lists the boards;
// with a job (job-id user title copies options [file]) it sends the file
// COPIES times, or standard input once, through hcsend's own device job, in
// one transmission. It waits for a board that is absent or busy, reports in
// the status lines of backend(7), and on SIGTERM stops after the block being
// written and ends the transmission as hcsend does after a failure.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backend.h"
#include "cmn/cmnversion.h"

namespace {

volatile sig_atomic_t cancelled = 0;

void on_sigterm(int) {
    cancelled = 1;
}

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Sleeps `ms`, cut short by SIGTERM.
void pause_ms(int64_t ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    if (!cancelled) nanosleep(&t, nullptr);
}

// The job's progress for the print server, and what went wrong first.
struct Report {
    uint64_t sent = 0;
    int64_t total = -1;  // -1: standard input, whose size is not known
    int64_t told_ms = 0;
    // The clock is read every `stride` blocks: reading it costs more than a
    // block takes on a fast device, and the stride shrinks again on a slow one.
    int64_t checked_ms = 0;
    unsigned stride = 1;
    unsigned until_check = 1;
    DeviceFailure failure{};
    int error = 0;
};

void info_sent(const Report &r) {
    if (r.total >= 0)
        fprintf(stderr, "INFO: Sent %llu of %lld bytes\n", static_cast<unsigned long long>(r.sent),
                static_cast<long long>(r.total));
    else
        fprintf(stderr, "INFO: Sent %llu bytes\n", static_cast<unsigned long long>(r.sent));
}

int on_block(void *context, uint64_t bytes) {
    auto *r = static_cast<Report *>(context);
    r->sent += bytes;
    if (--r->until_check > 0) return cancelled ? 1 : 0;
    int64_t now = now_ms();
    if (now - r->checked_ms < 10 && r->stride < 4096)
        r->stride *= 2;
    else if (now - r->checked_ms > 100 && r->stride > 1)
        r->stride /= 2;
    r->checked_ms = now;
    r->until_check = r->stride;
    if (now - r->told_ms >= 1000) {  // at most once a second
        info_sent(*r);
        r->told_ms = now;
    }
    return cancelled ? 1 : 0;
}

void on_failed(void *context, DeviceFailure what, int error) {
    auto *r = static_cast<Report *>(context);
    if (r->failure == 0) {
        r->failure = what;
        r->error = error;
    }
}

// The ERROR (or, when the job went on, WARNING) line for the first failure.
void tell_failure(const Report &r, const char *level, const char *device) {
    const char *what = "Sending the job failed";
    switch (r.failure) {
        case DEVICE_FAILED_OPEN:
            what = "Opening the device failed";
            break;
        case DEVICE_FAILED_SPEED:
            what = "The device refused the speed setting";
            break;
        case DEVICE_FAILED_MODE:
            what = "The device refused plot mode";
            break;
        case DEVICE_FAILED_INPUT:
            what = "The job's file cannot be opened";
            break;
        case DEVICE_FAILED_MEMORY:
            what = "No memory for the transfer buffers";
            break;
        case DEVICE_FAILED_READ:
            what = "Reading the job failed";
            break;
        case DEVICE_FAILED_WRITE:
            what = "The device refused data";
            break;
        case DEVICE_STOPPED:
            what = "The job was stopped";
            break;
        case DEVICE_FAILED_VFED:
            what = "The device refused the form feed";
            break;
        case DEVICE_FAILED_VEOT:
            what = "The device refused the end of transmission";
            break;
        case DEVICE_FAILED_CLOSE:
            what = "Closing the device failed";
            break;
    }
    if (r.error != 0)
        fprintf(stderr, "%s: %s on %s: %s\n", level, what, device, strerror(r.error));
    else
        fprintf(stderr, "%s: %s on %s\n", level, what, device);
}

// Errors after which the board may yet come: not there, not answering, or in
// use by another program.
bool worth_waiting(int e) {
    return e == ENOENT || e == ENODEV || e == ENXIO || e == EBUSY || e == EAGAIN || e == EINTR;
}

// Opens the device, waiting for it as long as it takes; 0, else the exit code.
int open_device(DeviceSettings *s) {
    bool waiting = false;
    int last = 0;
    int64_t started = now_ms();
    while (!cancelled) {
        int e = device_open(s, 0);
        if (e == 0) {
            if (waiting) fputs("STATE: -connecting-to-device\n", stderr);
            fprintf(stderr, "DEBUG: Opened %s\n", s->device_name);
            return 0;
        }
        if (!worth_waiting(e)) {
            fprintf(stderr, "ERROR: Cannot open the device %s: %s%s\n", s->device_name, strerror(e),
                    e == EACCES || e == EPERM ? " (the user lp must be able to write to it)" : "");
            return BACKEND_STOP;
        }
        if (!waiting) fputs("STATE: +connecting-to-device\n", stderr);
        waiting = true;
        if (e != last)
            fprintf(stderr, "INFO: Waiting for the device %s: %s\n", s->device_name, strerror(e));
        last = e;
        // Every second for the first minute, then every five: an open costs
        // the board nothing.
        pause_ms(now_ms() - started < 60'000 ? 1000 : 5000);
    }
    return -1;
}

// Ends the process as SIGTERM would have, which the print server takes as
// the end of a cancelled job.
[[noreturn]] void end_cancelled(const Report &r) {
    fprintf(stderr, "DEBUG: Cancelled after %llu bytes\n", static_cast<unsigned long long>(r.sent));
    signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
    _exit(BACKEND_FAILED);
}

int discover() {
    backend_discover("/dev", stdout);
    return ferror(stdout) ? BACKEND_FAILED : BACKEND_OK;
}

int copies_of(const char *text, long *copies) {
    char *end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n < 1 || n > BACKEND_MAX_COPIES) return 1;
    *copies = n;
    return 0;
}

// The URI as it may be shown: without a user name or password before a host.
std::string shown(const char *uri) {
    std::string text(uri);
    size_t start = text.find("//");
    if (start == std::string::npos) return text;
    start += 2;
    size_t end = text.find_first_of("/?#", start);
    size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
    return text;
}

int job(int argc, char **argv) {
    const char *uri = getenv("DEVICE_URI");
    if (uri == nullptr || *uri == '\0') uri = argv[0];
    DeviceSettings s = DEVICE_SETTINGS_DEFAULTS;
    char why[512];
    if (backend_parse_uri(uri, &s, why, sizeof why) != 0) {
        fprintf(stderr, "ERROR: Bad device URI %s: %s\n", shown(uri).c_str(), why);
        return BACKEND_STOP;
    }
    long copies = 1;
    if (copies_of(argv[4], &copies) != 0) {
        fprintf(stderr, "ERROR: Bad number of copies '%s' (1 to %d)\n", argv[4],
                BACKEND_MAX_COPIES);
        return BACKEND_FAILED;
    }

    // A named file goes out COPIES times in one transmission, as hcsend F F
    // sends it; standard input goes once (the print server made the copies).
    Report report;
    std::vector<StringList> files;
    if (argc == 7) {
        int fd = argv[6][0] != '\0' ? open(argv[6], O_RDONLY) : -1;
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            fprintf(stderr, "ERROR: Cannot open the job's file %s: %s\n", argv[6],
                    strerror(argv[6][0] != '\0' ? errno : ENOENT));
            if (fd >= 0) close(fd);
            return BACKEND_FAILED;
        }
        close(fd);
        if (S_ISREG(st.st_mode)) report.total = static_cast<int64_t>(st.st_size) * copies;
        files.resize(static_cast<size_t>(copies));
        for (size_t i = 0; i < files.size(); ++i)
            files[i] = StringList{i + 1 < files.size() ? &files[i + 1] : nullptr, argv[6]};
    } else {
        if (isatty(STDIN_FILENO)) {
            fputs("ERROR: No file named and standard input is a terminal\n", stderr);
            return BACKEND_FAILED;
        }
        struct stat st {};
        if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) report.total = st.st_size;
    }
    fprintf(stderr,
            "DEBUG: hcsend backend %s: job %s, device %s, speed %d, ff %s, continue %s, "
            "blocks of %llu bytes, copies %ld %s\n",
            HCCOMMON_VERSION, argv[1], s.device_name, s.speed, s.form_feed ? "yes" : "no",
            s.continue_on_error ? "yes" : "no", static_cast<unsigned long long>(s.dma_size),
            argc == 7 ? copies : 1L, argc == 7 ? "of the file" : "(standard input)");

    int rc = open_device(&s);
    if (rc < 0) end_cancelled(report);
    if (rc != 0) return rc;

    DeviceObserver observer{on_block, on_failed, nullptr, &report};
    s.observer = &observer;
    fputs("INFO: Sending data to the device\n", stderr);
    report.told_ms = report.checked_ms = now_ms();
    int status = device_send(&s, files.empty() ? nullptr : files.data());
    if (cancelled) end_cancelled(report);
    if (status != 0) {
        tell_failure(report, "ERROR", s.device_name);
        return BACKEND_FAILED;
    }
    if (report.failure != 0) tell_failure(report, "WARNING", s.device_name);
    info_sent(report);
    return BACKEND_OK;
}

}  // namespace

int main(int argc, char **argv) {
    // A reader of standard error that goes away must not end the job silently.
    signal(SIGPIPE, SIG_IGN);
    // Without SA_RESTART: a read or write waiting when the job is cancelled
    // returns at once, so that the backend stops within moments.
    struct sigaction sa {};
    sa.sa_handler = on_sigterm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);

    if (argc == 1) return discover();
    if (argc != 6 && argc != 7) {
        fputs("Usage: hcsend job-id user title copies options [file]\n", stderr);
        return BACKEND_FAILED;
    }
    return job(argc, argv);
}

// SPDX-License-Identifier: MIT
// The progress line of a verbose hcsend on a terminal: bytes sent, of the
// total when the inputs are regular files, the rate and the time left. The
// transfer loop draws it after a block, so no timer signal can break into a
// write to the device.
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "device.h"

namespace {

constexpr int64_t kRedrawNs = 100'000'000;  // at most ten drawings a second

int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// "512 B", "12.5 KiB", "3.0 MiB", "1.2 GiB".
int amount(char *out, size_t size, double bytes) {
    static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t u = 0;
    while (bytes >= 1024.0 && u + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1024.0;
        ++u;
    }
    if (u == 0) return snprintf(out, size, "%.0f B", bytes);
    return snprintf(out, size, "%.1f %s", bytes, units[u]);
}

// Writes all of `len` bytes, or gives up quietly: a lost progress line must
// not fail the job.
void put(int fd, const char *text, size_t len) {
    int saved = errno;
    while (len > 0) {
        ssize_t w = write(fd, text, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        text += w;
        len -= static_cast<size_t>(w);
    }
    errno = saved;
}

void draw(DeviceProgressLine *line, int64_t now) {
    char text[160];
    text[0] = '\r';
    size_t n = 1 + device_progress_text(text + 1, sizeof text - 1, line->sent, line->total,
                                        static_cast<double>(now - line->start_ns) / 1e9);
    size_t width = n - 1;
    // Blank what a longer text drawn before left at the end of the line.
    while (n < sizeof text && n - 1 < line->width) text[n++] = ' ';
    line->width = width;
    put(line->fd, text, n);
    line->drawn_ns = now;
    line->open = 1;
}

// Ends a drawn line, first bringing it up to date when `update`.
void end_line(DeviceProgressLine *line, bool update) {
    if (!line->open) return;
    if (update) draw(line, now_ns());
    put(line->fd, "\n", 1);
    line->open = 0;
    line->width = 0;
}

int on_block(void *context, uint64_t bytes) {
    auto *line = static_cast<DeviceProgressLine *>(context);
    line->sent += bytes;
    int64_t now = now_ns();
    if (now - (line->open ? line->drawn_ns : line->start_ns) >= kRedrawNs) draw(line, now);
    return 0;
}

// A message follows: the line ends first, so that the message stands alone.
void on_failed(void *context, DeviceFailure, int) {
    end_line(static_cast<DeviceProgressLine *>(context), false);
}

void on_end(void *context) {
    end_line(static_cast<DeviceProgressLine *>(context), true);
}

}  // namespace

void device_progress_start(DeviceProgressLine *line, int fd, int64_t total) {
    line->fd = fd;
    line->total = total;
    line->sent = 0;
    line->start_ns = now_ns();
    line->drawn_ns = line->start_ns;
    line->width = 0;
    line->open = 0;
    line->observer = DeviceObserver{on_block, on_failed, on_end, line};
}

int64_t device_input_total(const StringList *files) {
    struct stat st {};
    if (files == nullptr)
        return fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    int64_t total = 0;
    for (const StringList *e = files; e != nullptr && e->str[0] != '\0'; e = e->next) {
        if (stat(e->str, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        total += st.st_size;
    }
    return total;
}

size_t device_progress_text(char *out, size_t size, uint64_t sent, int64_t total, double seconds) {
    char done[32], all[32], rate[32];
    amount(done, sizeof done, static_cast<double>(sent));
    double per_second = seconds > 0 ? static_cast<double>(sent) / seconds : 0;
    amount(rate, sizeof rate, per_second);
    int n = 0;
    if (total < 0) {
        n = snprintf(out, size, "Sent %s, %s/s", done, rate);
    } else {
        amount(all, sizeof all, static_cast<double>(total));
        uint64_t whole = static_cast<uint64_t>(total);
        unsigned percent =
            whole > 0 ? static_cast<unsigned>((sent >= whole ? whole : sent) * 100 / whole) : 100u;
        if (per_second > 0 && sent < whole) {
            auto left = static_cast<unsigned long>(
                std::lround(static_cast<double>(whole - sent) / per_second));
            if (left >= 3600)
                n = snprintf(out, size, "Sent %s of %s (%u %%), %s/s, %lu:%02lu:%02lu left", done,
                             all, percent, rate, left / 3600, left / 60 % 60, left % 60);
            else
                n = snprintf(out, size, "Sent %s of %s (%u %%), %s/s, %lu:%02lu left", done, all,
                             percent, rate, left / 60, left % 60);
        } else {
            n = snprintf(out, size, "Sent %s of %s (%u %%), %s/s", done, all, percent, rate);
        }
    }
    if (n < 0) n = 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

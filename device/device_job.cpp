// SPDX-License-Identifier: MIT
// The device job: open the output, prepare the interface, send the inputs,
// close the transmission. All messages are written straight to stderr.
#include "device.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <termio.h>
#include <unistd.h>

static_assert(SPEED == 0x40044801, "SPEED request number");
static_assert(SET_VMODE == 0x40044807, "SET_VMODE request number");
static_assert(REMOTE_FUNCTION == 0x40044809, "REMOTE_FUNCTION request number");
static_assert(TCGETA == 0x5405, "TCGETA request number");

const int32_t device_speed_table[DEVICE_SPEED_COUNT] = {0, 4, 8, 12};

namespace {

// An input file opened by the job; closed on every way out of the loop.
class InputFile {
  public:
    explicit InputFile(const char *path) : fd_(open(path, O_RDONLY)) {}
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    // A read-only descriptor has nothing left to flush, so its close result
    // carries no news about the data sent.
    ~InputFile() {
        if (fd_ >= 0) (void)close(fd_);
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// With standard input, output or error closed at start, the device would
// take its descriptor: diagnostics would land in the data stream, or the
// device would be read as the input. Moves `fd` to the lowest free
// descriptor above 2; returns it, or -1 (errno set, `fd` closed).
int off_standard_descriptors(int fd) {
    if (fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    int saved = errno;
    (void)close(fd);  // nothing was written through it yet
    errno = saved;
    return moved;
}

// Tells the observer, if any, of a failure before its message is written;
// errno is kept for that message.
void tell_failure(const DeviceSettings *s, DeviceFailure what) {
    device_tell_failure(s, what, errno);
}

// One request with its value passed by address; true when accepted.
bool request(int fd, unsigned long number, int32_t value) {
    return ioctl(fd, number, &value) == 0;
}

// The data, once the output is open and set up: each named input file in turn
// up to the first empty name (the first failure ends the job's data), or
// standard input when no file is named and it is not a terminal, else the
// usage text with status 1.
int transfer(const DeviceSettings *s, const StringList *files) {
    if (files != nullptr) {
        for (const StringList *e = files; e != nullptr; e = e->next) {
            // An empty name ends the list; it and all that follow are passed over.
            if (e->str[0] == '\0') break;
            InputFile in(e->str);
            if (in.fd() < 0) {
                tell_failure(s, DEVICE_FAILED_INPUT);
                fprintf(stderr, "Could not open file <%s>\n", e->str);
                return 1;
            }
            if (s->verbose) fprintf(stderr, "Printing file <%s>\n", e->str);
            if (dma_file(s, in.fd()) != 0) {
                fprintf(stderr, "Error printing file <%s>\n", e->str);
                return 1;
            }
        }
        return 0;
    }
    if (CmnStdinRedirected() != 0) {
        if (s->verbose) fprintf(stderr, "Printing data from stdin\n");
        return dma_file(s, STDIN_FILENO) == 0 ? 0 : 1;
    }
    print_usage();
    return 1;
}

}  // namespace

int32_t CmnStdinRedirected(void) {
    struct termio attributes {};
    return ioctl(STDIN_FILENO, TCGETA, &attributes) == 0 ? 0 : -1;
}

int device_open(DeviceSettings *s, int report) {
    s->device_fd = -1;
    if (s->device_name[0] == '\0') {
        if (s->verbose) fprintf(stderr, "Opening stdout as device\n");
        s->device_fd = STDOUT_FILENO;
        return 0;
    }
    if (s->verbose) fprintf(stderr, "Opening device = %s\n", s->device_name);
    int fd = open(s->device_name, O_WRONLY);
    if (fd >= 0) fd = off_standard_descriptors(fd);
    if (fd < 0) {
        int e = errno != 0 ? errno : EIO;
        if (report) {
            tell_failure(s, DEVICE_FAILED_OPEN);
            fprintf(stderr, "Error opening device %s: \n", s->device_name);
            errno = e;
            perror("");
        }
        return e;
    }
    s->device_fd = fd;
    return 0;
}

int device_job(DeviceSettings *s, const StringList *files) {
    // 1. The output: the named device, or standard output.
    if (device_open(s, 1) != 0) return 1;
    return device_send(s, files);
}

int device_send(DeviceSettings *s, const StringList *files) {
    int status = 0;
    bool finish = false;

    // 2. Handshake speed, only when one was asked for.
    if (s->speed >= 0) {
        if (s->verbose) fprintf(stderr, "Setting speed %d\n", s->speed);
        if (s->speed >= DEVICE_SPEED_COUNT) {
            // The command line limits the index to 0..3; anything else has
            // no table value and is not sent.
            errno = EINVAL;
            tell_failure(s, DEVICE_FAILED_SPEED);
            fprintf(stderr, "Error: speed index %d not in range 0..%d\n", s->speed,
                    DEVICE_SPEED_COUNT - 1);
            status = 1;
            finish = !s->continue_on_error;
        } else if (!request(s->device_fd, SPEED, device_speed_table[s->speed])) {
            tell_failure(s, DEVICE_FAILED_SPEED);
            perror("Error on ioctl SPEED_0\n");
            status = 1;
            finish = !s->continue_on_error;
        }
        if (status != 0 && !finish && s->verbose) fprintf(stderr, "Continuing...\n");
    }

    // 3. Plot mode.
    if (!finish) {
        if (s->verbose) fprintf(stderr, "Setting mode = PLOT\n");
        if (!request(s->device_fd, SET_VMODE, PLOT)) {
            tell_failure(s, DEVICE_FAILED_MODE);
            perror("Error on ioctl SET_VMODE\n");
            status = 1;
            finish = !s->continue_on_error;
            if (!finish && s->verbose) fprintf(stderr, "Continuing...\n");
        }
    }

    // 4. The data; its status replaces what the requests left.
    if (!finish) status = transfer(s, files);

    // 5. Close the transmission, also after failures.
    if (s->form_feed && !request(s->device_fd, REMOTE_FUNCTION, VFED)) {
        tell_failure(s, DEVICE_FAILED_VFED);
        perror("Error on ioctl VFED\n");
        status = 1;
    }
    if (!request(s->device_fd, REMOTE_FUNCTION, VEOT)) {
        tell_failure(s, DEVICE_FAILED_VEOT);
        perror("Error on ioctl VEOT\n");
        status = 1;
    }
    // A device (or a file behind standard output) may report a lost write
    // only when it is closed.
    if (close(s->device_fd) != 0) {
        tell_failure(s, DEVICE_FAILED_CLOSE);
        perror("Error on close of device");
        status = 1;
    }
    s->device_fd = -1;
    return status;
}

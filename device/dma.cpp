// SPDX-License-Identifier: MIT
// Double-buffered block transfer: gather a full buffer from the input, hand it
// to the device in one write, then fill the other buffer.
#include "device.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

namespace {

// Frees the block of a transfer buffer, malloc'd so that running out of
// memory is a null pointer to report rather than an exception.
struct FreeBlock {
    void operator()(char *p) const noexcept { free(p); }
};

// Alignment of the data inside each buffer: a page. Copying from the page
// cache into a destination 16 bytes past a page boundary (the usual place of
// a large heap block) measured 27 % slower, and 64 bytes past still 6.5 %
// slower, than into one that starts on a page boundary.
uintptr_t page_size() {
    static const uintptr_t size = [] {
        long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<uintptr_t>(n) : uintptr_t{4096};
    }();
    return size;
}

void tell_end(const DeviceSettings *s) {
    int e = errno;
    if (s->observer != nullptr && s->observer->end != nullptr)
        s->observer->end(s->observer->context);
    errno = e;
}

// Whether the observer lets the transfer go on after a block of `bytes`.
bool go_on(const DeviceSettings *s, uint64_t bytes) {
    if (s->observer == nullptr || s->observer->block == nullptr) return true;
    if (s->observer->block(s->observer->context, bytes) == 0) return true;
    device_tell_failure(s, DEVICE_STOPPED, 0);
    return false;
}

// One transfer buffer: the block as allocated, and its aligned data area.
struct Buffer {
    std::unique_ptr<char, FreeBlock> block;
    char *data = nullptr;
};

// A buffer of `size` bytes; on failure writes the message naming `which` and
// returns an empty buffer.
Buffer allocate(const DeviceSettings *s, uint64_t size, const char *which) {
    Buffer b;
    const uintptr_t align = page_size();
    errno = 0;
    if (size <= SIZE_MAX - align) b.block.reset(static_cast<char *>(malloc(size + align)));
    if (!b.block) {
        device_tell_failure(s, DEVICE_FAILED_MEMORY, errno != 0 ? errno : ENOMEM);
        fprintf(stderr, "Error - unable to allocate %s buffer: %ld bytes\n", which,
                static_cast<long>(size));
        perror("");
        return b;
    }
    uintptr_t p = reinterpret_cast<uintptr_t>(b.block.get());
    b.data = b.block.get() + ((align - p % align) % align);
    return b;
}

}  // namespace

void device_tell_failure(const DeviceSettings *s, DeviceFailure what, int error) {
    if (s->observer != nullptr && s->observer->failed != nullptr)
        s->observer->failed(s->observer->context, what, error);
    errno = error;
}

int dma_one_block(const DeviceSettings *s, const void *data, size_t len) {
    ssize_t written = write(s->device_fd, data, len);
    if (written >= 0 && static_cast<size_t>(written) == len) return 0;
    // A short write sets no error number of its own; name it plainly instead
    // of showing whatever the last failed call left behind.
    device_tell_failure(s, DEVICE_FAILED_WRITE, written >= 0 ? EIO : errno);
    perror("Error on write in dma_one_block");
    return 1;
}

int dma_file(const DeviceSettings *s, int fd) {
    if (s->device_fd == -1) {
        fprintf(stderr, "Error device not open\n");
        return 1;
    }
    const uint64_t size = s->dma_size;
    if (size == 0) {
        // No buffer could hold anything; sending nothing would look like success.
        fprintf(stderr, "Error - transfer buffer size is 0\n");
        return 1;
    }

    Buffer buff1 = allocate(s, size, "1st");
    if (!buff1.block) {
        tell_end(s);
        return 1;
    }
    if (s->verbose) fprintf(stderr, "Allocated buff1 of %ld bytes\n", static_cast<long>(size));
    Buffer buff2 = allocate(s, size, "2nd");
    if (!buff2.block) {
        tell_end(s);
        return 1;
    }
    if (s->verbose) fprintf(stderr, "Allocated buff2 of %ld bytes\n", static_cast<long>(size));

    char *current = buff1.data;
    for (;;) {
        // Fill: gather reads until the buffer is full or the input ends.
        uint64_t n = 0;
        while (n < size) {
            uint64_t want = size - n;
            if (want > DMA_MAX_READ) want = DMA_MAX_READ;
            ssize_t got = read(fd, current + n, static_cast<size_t>(want));
            if (got < 0) {
                device_tell_failure(s, DEVICE_FAILED_READ, errno);
                perror("Error on read file in dma_file");
                tell_end(s);
                return 1;
            }
            if (got == 0) break;
            n += static_cast<uint64_t>(got);
        }
        if (n == 0) break;
        if (dma_one_block(s, current, static_cast<size_t>(n)) != 0) {
            fprintf(stderr, "dma_one_block error!\n");
            tell_end(s);
            return 1;
        }
        if (!go_on(s, n)) {
            tell_end(s);
            return 1;
        }
        current = current == buff1.data ? buff2.data : buff1.data;
    }

    tell_end(s);
    buff1.block.reset();
    if (s->verbose) fprintf(stderr, "Freed buff1\n");
    buff2.block.reset();
    if (s->verbose) fprintf(stderr, "Freed buff2\n");
    return 0;
}

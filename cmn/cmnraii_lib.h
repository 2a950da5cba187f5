// SPDX-License-Identifier: MIT
// Owners for the C resources the library's C++ code holds: malloc'd blocks
// and stdio streams, so that every way out of a function releases them. Not
// part of the public API (C++ only).
#ifndef CMN_CMNRAII_LIB_H
#define CMN_CMNRAII_LIB_H

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace hc::cmn {

struct FreeDeleter {
    void operator()(void *p) const noexcept { std::free(p); }
};
// A malloc'd block (or array) released with free.
template <typename T>
using HeapPtr = std::unique_ptr<T, FreeDeleter>;

struct FileCloser {
    void operator()(FILE *f) const noexcept { std::fclose(f); }
};
// A stream closed without a check; a stream that was written to must be
// closed through release() and its fclose result checked.
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace hc::cmn

#endif

// SPDX-License-Identifier: MIT
// The one way C++ code inside the library meets the C-shaped API: every
// extern "C" entry whose body may throw runs it through one of these, so no
// exception ever leaves the library. Not part of the public API (C++ only).
#ifndef CMN_CMNBOUNDARY_LIB_H
#define CMN_CMNBOUNDARY_LIB_H

#include <new>
#include <utility>

#include "cmn/cmnerror.h"
#include "cmn/cmninfo.h"

namespace hc::cmn {

// Runs `body` (returning an ErrorCode). Running out of memory is reported as
// 0x00040003 "Not enough memory" under `module` at `line`, any other
// exception as `internal` (the module's internal-error code, no arguments);
// `after` turns that report's result into the entry's result (for entries
// that must also fix their out-arguments) and must not throw.
template <typename Body, typename After>
ErrorCode Guarded(const char *module, int line, ErrorCode internal, Body &&body,
                  After &&after) noexcept {
    ErrorCode code = 0;
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc &) {
        code = CmnErrorReport(module, line, CMN_ERR_NO_MEMORY);
    } catch (...) {
        code = CmnErrorReport(module, line, internal);
    }
    return std::forward<After>(after)(code);
}

// As above, the report's result being the entry's result.
template <typename Body>
ErrorCode Guarded(const char *module, int line, ErrorCode internal, Body &&body) noexcept {
    return Guarded(module, line, internal, std::forward<Body>(body),
                   [](ErrorCode code) noexcept { return code; });
}

// For the message module, where running out of memory has no code to return:
// any exception takes the panic exit with `line`.
template <typename Body>
auto OrPanic(int line, Body &&body) noexcept -> decltype(std::forward<Body>(body)()) {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        CmnOutOfMemory(line);
    }
}

}  // namespace hc::cmn

#endif

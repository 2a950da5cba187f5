// The one way C++ code inside the library meets the C-shaped API: every
// extern "C" entry whose body may throw runs it through one of these, so no
// exception ever leaves the library. Not part of the public API (C++ only).
#ifndef CMN_CMNBOUNDARY_INTERNAL_H
#define CMN_CMNBOUNDARY_INTERNAL_H

#include <new>
#include <type_traits>
#include <utility>

#include "cmn/cmnerror.h"
#include "cmn/cmninfo.h"

namespace cmn {

// Runs `body` (returning an ErrorCode). Running out of memory is reported as
// 0x00040003 "Not enough memory" under `module` at `line`, any other
// exception as `internal` (the module's internal-error code, no arguments);
// either way the report's result is returned.
template <typename Body>
ErrorCode Guarded(const char *module, int line, ErrorCode internal, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc &) {
        return CmnErrorReport(module, line, CMN_ERR_NO_MEMORY);
    } catch (...) {
        return CmnErrorReport(module, line, internal);
    }
}

// As Guarded, with `after` turning the failure's report result into the
// entry's result (for entries that must also fix their out-arguments).
// `after` must not throw.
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

// As Guarded for entries whose result is not a code (a pointer, a count):
// the failure is reported the same way and `failed` is returned.
template <typename Result, typename Body>
Result GuardedOr(const char *module, int line, ErrorCode internal, Result failed,
                 Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc &) {
        CmnErrorReport(module, line, CMN_ERR_NO_MEMORY);
    } catch (...) {
        CmnErrorReport(module, line, internal);
    }
    return failed;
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

}  // namespace cmn

#endif

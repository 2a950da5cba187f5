/* SPDX-License-Identifier: MIT */
/* HCCOMMON_API marks the library's public functions and variables. The
 * library is built with its symbols hidden, so that only what carries the
 * mark is seen by a program or a shared object that links it; the rest of
 * the library stays its own. Plain C, and empty for a compiler without
 * symbol visibility. A project may define HCCOMMON_API itself beforehand. */
#ifndef CMN_CMNAPI_H
#define CMN_CMNAPI_H

#ifndef HCCOMMON_API
#if defined(__GNUC__) && __GNUC__ >= 4
#define HCCOMMON_API __attribute__((visibility("default")))
#else
#define HCCOMMON_API
#endif
#endif

#endif

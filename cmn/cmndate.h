/* SPDX-License-Identifier: MIT */
/* The date variables: today and a day some days ahead, set as twenty
 * environment variables for the commands a program starts. */
#ifndef CMN_CMNDATE_H
#define CMN_CMNDATE_H

#include "cmnapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets D_D, D_DD, D_DDD, D_DDDD, D_M, D_MM, D_MMM, D_MMMM, D_YY and D_YYYY
 * to the local date of now (day 1-31; day 01-31; weekday abbreviated; weekday;
 * month 1-12; month 01-12; month abbreviated; month; year 00-99; year), and
 * DA_D .. DA_YYYY likewise to the date QX_ADAYS days ahead (decimal, sign
 * allowed, reading stops at the first non-digit, no digits give 0; unset 28).
 * The advance is counted in 64 bits, so any day count gives its true date; a
 * QX_ADAYS beyond the int range counts as INT_MAX or INT_MIN days
 * (CmnStrDecimal, saturating). Names follow the current locale. Changes the
 * process environment: no other thread may read or change it meanwhile.
 * Returns: nothing. Reports: nothing.
 * On failure: a date that cannot be converted leaves its set's values
 *   empty; running out of memory takes the panic exit.
 * Frees: the environment refers to entries this module owns; each is
 *   replaced by the next call, never freed while the environment still
 *   points at it, and nothing accumulates over calls. */
HCCOMMON_API void CmnDateSetEnv(void);

#ifdef __cplusplus
}
#endif

#endif

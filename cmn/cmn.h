/* SPDX-License-Identifier: MIT */
/* Umbrella header of the common library's error, message, list, file, date
 * and process services.
 *
 * Contracts, in every public header of the library (cmn, cmd and ini): a
 * function's comment says what it does, then gives four headings in this
 * order (short ones may share a line):
 *   Returns:    its result;
 *   Reports:    the codes it reports through CmnErrorReport, by name and
 *               number, and the module it reports them under;
 *   On failure: what a failure leaves behind;
 *   Frees:      who frees what it hands out or takes over.
 * A reported code comes back as the report's result: with the mark
 * CMN_ERR_REPORTED 0x00100000 when it was shown, plain when it was not (no
 * hook, or its severity silenced), 0 for a shown info or warning. A code
 * returned "unreported" never went through CmnErrorReport; the caller
 * decides. The codes are named in cmn/cmnerror.h, cmn/cmnfile.h,
 * cmn/cmnproc.h, cmd/cmdcodes.h and ini/inicodes.h.
 *
 * NULL texts, in the whole library (cmn, cmd and ini): a text argument, or
 * a buffer that receives one, may be NULL where its function's comment says
 * what NULL means there (the unnamed section, a path taken as "", ...).
 * Anywhere else a NULL is refused before anything changes: a function that
 * returns an ErrorCode reports its module's internal error
 * (CMN_ERR_INVALID_ARGUMENT 0x00080001, CMD_ERR_INTERNAL 0x16080001,
 * INI_ERR_INTERNAL 0x17080001) and returns the report's result; one that
 * returns a pointer returns NULL; a test or search returns its "no" (0, or
 * 1 from a name comparison, -1 where -1 means "not found"); one that returns
 * nothing does nothing. */
#ifndef CMN_CMN_H
#define CMN_CMN_H

#include "cmndate.h"
#include "cmnerror.h"
#include "cmnfile.h"
#include "cmninfo.h"
#include "cmnlink.h"
#include "cmnproc.h"
#include "cmnstr.h"

#endif

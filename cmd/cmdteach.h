/* SPDX-License-Identifier: MIT */
/* Option table: the keys and flags a program teaches before it parses. */
#ifndef CMD_CMDTEACH_H
#define CMD_CMDTEACH_H

#include <stdint.h>

#include "cmdcodes.h"
#include "../cmn/cmnerror.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter type codes. */
#define CMD_TYPE_TEXT 1     /* text; CMD_CHECK_NONE or CMD_CHECK_ALLOWED */
#define CMD_TYPE_RAW 2      /* text stored unchanged; the check is not looked at */
#define CMD_TYPE_RAW2 3     /* same as CMD_TYPE_RAW */
#define CMD_TYPE_INT 4      /* integer; any of the three checks */
#define CMD_TYPE_FLOAT 5    /* float; CMD_CHECK_NONE or CMD_CHECK_RANGE */
#define CMD_TYPE_SIZE 6     /* "<X>x<Y>" */
#define CMD_TYPE_GEOMETRY 7 /* "<X>x<Y>+<OX>+<OY>" */
#define CMD_TYPE_OFFSET 8   /* "<OX>+<OY>" */

/* Check kinds. */
#define CMD_CHECK_NONE 100    /* nothing follows */
#define CMD_CHECK_RANGE 101   /* two inclusive bounds follow */
#define CMD_CHECK_ALLOWED 102 /* a count and that many values follow */

#define CMD_MAX_ALLOWED_TEXT 80 /* permitted texts are cut to this length */

/* One taught key or flag. The eight per-parameter arrays exist (nparam
 * elements, zero-filled when created) exactly when nparam >= 1 and the
 * definition was completely built; all of it is owned by the table. */
typedef struct OptionSpec {
    struct OptionSpec *next; /* next definition in teaching order, or NULL */
    char *name;              /* name exactly as taught */
    int32_t occur;           /* occurrence counter used by CmdRemoveRepeated; 0 */
    int32_t nparam;          /* -1 header key, 0 flag, n >= 1 key with n parameters */
    int32_t *type;           /* parameter type codes (CMD_TYPE_*) */
    int32_t *check;          /* check kinds (CMD_CHECK_*) */
    float *min;              /* lower range bounds; 0 */
    float *max;              /* upper range bounds; 0 */
    int32_t *nallowed;       /* number of permitted values; 0 */
    int32_t **intallowed;    /* permitted integers per parameter, or NULL */
    float **fltallowed;      /* permitted floats per parameter, or NULL */
    char ***strallowed;      /* permitted texts per parameter (nallowed[i] of them), or NULL */
} OptionSpec;

/* The taught definitions of one program run. */
typedef struct OptionTable {
    OptionSpec *specs; /* definitions in teaching order, or NULL */
    char *header;      /* name of the header key (count -1), or NULL */
    int32_t depth;     /* response-file nesting depth; 0 */
    int32_t report;    /* report flag of the parse in progress; 0 */
    int32_t dash;      /* set to 1 by the parser when an argument is exactly "-"; 0 */
} OptionTable;

/* Creates an empty table in *out and installs ZorKleenex for SIGINT unless
 * SIGINT is being ignored.
 * Returns: 0; CMN_ERR_NO_MEMORY 0x00040003 unreported when memory runs out.
 * Reports: nothing. On failure: *out is NULL and SIGINT is left alone.
 * Frees: the caller frees the table with CmdFreeTable. */
HCCOMMON_API ErrorCode CmdCreateTable(OptionTable **out);

/* Teaches the key or flag `name` (without "-"): count -1 header key, 0 flag,
 * n >= 1 key with n parameters, each given in the variable list as: type
 * (int), check (int), then for CMD_CHECK_RANGE two bounds (ints for
 * CMD_TYPE_INT, doubles for CMD_TYPE_FLOAT), for CMD_CHECK_ALLOWED a count n
 * and n values (ints for CMD_TYPE_INT, doubles for CMD_TYPE_FLOAT, texts for
 * CMD_TYPE_TEXT, nothing for other types).
 *
 * Teaching an existing name again (exact comparison) with count >= 1 only
 * adds permitted values: every parameter must come with CMD_CHECK_ALLOWED; a
 * text list gets the new texts appended, other types (but CMD_TYPE_INT and
 * CMD_TYPE_FLOAT) take the new type and a larger count. Refused, because a
 * permitted-value array must keep exactly nallowed values of its parameter's
 * type: CMD_CHECK_NONE or CMD_CHECK_RANGE, CMD_TYPE_INT or CMD_TYPE_FLOAT, a
 * text list re-taught as another type, a count without texts re-taught as a
 * text list, and a parameter with an integer or float list.
 * Returns: 0, or the report's result.
 * Reports: under cmdteach, CMN_ERR_NO_MEMORY 0x00040003; CMD_ERR_INTERNAL
 *   0x16080001 for a check without a rule, a range on a type other than
 *   CMD_TYPE_INT and CMD_TYPE_FLOAT, a negative count of values, a missing
 *   table, name or permitted text, a second teaching with more parameters
 *   than the first, and the refusals above.
 * On failure: the reading stops: parameters before the failing one keep
 *   what they got, the refused parameter stays exactly as it was, a new
 *   definition stays in the table as far as it was built; strallowed[i]
 *   always holds exactly nallowed[i] texts.
 * Frees: the table owns everything taught (permitted texts are copied). */
HCCOMMON_API ErrorCode CmdTeach(OptionTable *table, const char *name, int count, ...);

/* Frees *table with everything it owns and sets *table to NULL (a NULL
 * table or pointer is left alone).
 * Returns: 0. Reports: nothing. On failure: cannot fail.
 * Frees: the table, every definition and its arrays and texts. */
HCCOMMON_API ErrorCode CmdFreeTable(OptionTable **table);

/* The program's SIGINT handler, installed by CmdCreateTable; `sig` is the
 * signal. The library holds a default that ends the process with status 2; a
 * program may define its own.
 * Returns: the default never returns. Reports: nothing.
 * On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void ZorKleenex(int sig);

#ifdef __cplusplus
}
#endif

#endif

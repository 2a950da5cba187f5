/* The clock of the date variables, replaceable by the library's own tests so
 * that a fixed date can be checked; not part of the public API. */
#ifndef CMN_CMNDATE_SEAM_H
#define CMN_CMNDATE_SEAM_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the time CmnDateSetEnv takes as now; time(NULL) unless replaced. */
extern time_t (*CmnDateClock)(void);

#ifdef __cplusplus
}
#endif

#endif

// SPDX-License-Identifier: MIT
// The clock of the date variables, replaceable by the library's own tests so
// that a fixed date can be checked.
#ifndef CMN_CMNDATE_SEAM_H
#define CMN_CMNDATE_SEAM_H

#include <ctime>

namespace hc::cmn {

// Returns the time CmnDateSetEnv takes as now; time(NULL) unless replaced.
extern time_t (*DateClock)();

}  // namespace hc::cmn

#endif

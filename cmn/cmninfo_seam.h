// SPDX-License-Identifier: MIT
// Observation points of the message builder for the library's own tests.
#ifndef CMN_CMNINFO_SEAM_H
#define CMN_CMNINFO_SEAM_H

#include <cstdint>

namespace hc::cmn {

// Called with the new capacity after every growth of the scratch buffer.
extern void (*MsgGrowthHook)(uint32_t capacity);
// Current scratch capacity (creates the buffer when needed).
uint32_t MsgScratchCapacity();
// Shrinks the scratch buffer back to its starting capacity of 64.
void MsgScratchReset();

}  // namespace hc::cmn

#endif

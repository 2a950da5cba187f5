/* Observation points of the message builder for the library's own tests;
 * not part of the public API. */
#ifndef CMN_CMNINFO_SEAM_H
#define CMN_CMNINFO_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the new capacity after every growth of the scratch buffer. */
extern void (*CmnMsgGrowthHook)(uint32_t capacity);
/* Current scratch capacity (creates the buffer when needed). */
uint32_t CmnMsgScratchCapacity(void);
/* Shrinks the scratch buffer back to its starting capacity of 64. */
void CmnMsgScratchReset(void);

#ifdef __cplusplus
}
#endif

#endif

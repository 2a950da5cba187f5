/* Text and node helpers shared by the string lists and the option facility,
 * which report their failures under their own module names; not part of the
 * public API. Nothing here reports. */
#ifndef CMN_CMNSTR_LIB_H
#define CMN_CMNSTR_LIB_H

#include <stddef.h>

#include "cmn/cmnstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A malloc'd copy of at most `max` characters of `text`, or NULL when memory
 * runs out. */
char *CmnStrCopyN(const char *text, size_t max);
/* A malloc'd node (next NULL) owning a copy of `text`, or NULL when memory
 * runs out; then nothing is left allocated. */
StringList *CmnStrNewNode(const char *text);
/* Links `node` behind the last node of *list (or into the head pointer). */
void CmnStrLinkLast(StringList **list, StringList *node);

#ifdef __cplusplus
}
#endif

#endif

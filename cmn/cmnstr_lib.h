// SPDX-License-Identifier: MIT
// Text and node helpers shared by the string lists and the option facility,
// which report their failures under their own module names. Nothing here
// reports.
#ifndef CMN_CMNSTR_LIB_H
#define CMN_CMNSTR_LIB_H

#include <climits>
#include <cstddef>

#include "cmn/cmnstr.h"

namespace hc::cmn {

// The width of an int, for CmnStrDecimal's callers that read into one.
constexpr int kIntBits = CHAR_BIT * static_cast<int>(sizeof(int));

// A malloc'd copy of at most `max` characters of `text`, or NULL when memory
// runs out.
char *StrCopyN(const char *text, size_t max);
// A malloc'd node (next NULL) owning a copy of `text`, or NULL when memory
// runs out; then nothing is left allocated.
StringList *StrNewNode(const char *text);
// Links `node` behind the last node of *list (or into the head pointer).
void StrLinkLast(StringList **list, StringList *node);

}  // namespace hc::cmn

#endif

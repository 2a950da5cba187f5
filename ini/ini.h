/* SPDX-License-Identifier: MIT */
/* Umbrella header of the ini files: the handle, reading, enumerating and
 * changing (ini/inifile.h), the support operations (ini/iniutil.h) and the
 * codes (ini/inicodes.h). A NULL text follows the rule written in
 * cmn/cmn.h. */
#ifndef INI_INI_H
#define INI_INI_H

#include "inicodes.h"
#include "inifile.h"
#include "iniutil.h"

#endif

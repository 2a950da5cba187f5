/* SPDX-License-Identifier: MIT */
/* Umbrella header of the option facility. A NULL text follows the rule
 * written in cmn/cmn.h. */
#ifndef CMD_CMD_H
#define CMD_CMD_H

#include "cmdcodes.h"
#include "cmdparse.h"
#include "cmdparse_ini.h"
#include "cmdteach.h"
#include "cmdutil.h"

#endif

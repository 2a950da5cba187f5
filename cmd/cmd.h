/* SPDX-License-Identifier: MIT */
/* Umbrella header of the option facility. A NULL text follows the rule
 * written in cmn/cmn.h. */
#ifndef CMD_CMD_H
#define CMD_CMD_H

#include "cmd/cmdcodes.h"
#include "cmd/cmdparse.h"
#include "cmd/cmdparse_ini.h"
#include "cmd/cmdteach.h"
#include "cmd/cmdutil.h"

#endif

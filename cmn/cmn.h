/* Umbrella header of the common library's error, message, list, file, date
 * and process services. */
#ifndef CMN_CMN_H
#define CMN_CMN_H

#include "cmn/cmndate.h"
#include "cmn/cmnerror.h"
#include "cmn/cmnfile.h"
#include "cmn/cmninfo.h"
#include "cmn/cmnlink.h"
#include "cmn/cmnproc.h"
#include "cmn/cmnstr.h"

#endif

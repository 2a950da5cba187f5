/* Umbrella header of the common library's error, message and list services. */
#ifndef CMN_CMN_H
#define CMN_CMN_H

#include "cmn/cmndate.h"
#include "cmn/cmnerror.h"
#include "cmn/cmninfo.h"
#include "cmn/cmnlink.h"
#include "cmn/cmnproc.h"
#include "cmn/cmnstr.h"

#endif

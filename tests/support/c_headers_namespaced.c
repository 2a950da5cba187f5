/* SPDX-License-Identifier: MIT */
/* The public headers under hccommon/, as a user of the package includes
 * them, compile as C with the library's own include folders alone, and the
 * generated version macros agree with each other. */
#include <hccommon/cmd/cmd.h>
#include <hccommon/cmn/cmn.h>
#include <hccommon/cmn/cmnversion.h>
#include <hccommon/ini/ini.h>

_Static_assert(HCCOMMON_VERSION_NUMBER == HCCOMMON_VERSION_MAJOR * 10000 +
                                              HCCOMMON_VERSION_MINOR * 100 + HCCOMMON_VERSION_PATCH,
               "HCCOMMON_VERSION_NUMBER");
_Static_assert(HCCOMMON_VERSION_MINOR < 100 && HCCOMMON_VERSION_PATCH < 100,
               "a version part too large for HCCOMMON_VERSION_NUMBER");

int hc_c_headers_namespaced(void);
int hc_c_headers_namespaced(void) {
    ErrorCode (*parse)(OptionTable *, int, char **, int32_t *, OptionValue **, StringList **, int,
                       int32_t *, int) = CmdParse;
    ErrorCode (*open_ini)(IniFile **, const char *, int, int) = IniOpen;
    (void)parse;
    (void)open_ini;
    return (int)sizeof(HCCOMMON_VERSION);
}

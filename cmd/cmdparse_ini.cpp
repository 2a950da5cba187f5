// SPDX-License-Identifier: MIT
// Module cmdparse: option values taken from the variables of an ini section.
#include "cmd/cmdparse_ini.h"

#include <string>

#include "cmd/cmdcodes.h"
#include "cmn/cmnboundary_lib.h"
#include "ini/iniutil.h"
#include "ini/iniutil_lib.h"

namespace {

constexpr const char *kModule = "cmdparse";

}  // namespace

extern "C" {

ErrorCode CmdOptionsFromIni(const char *path, const char *section, OptionValue **values, int update,
                            int report) {
    if (path == nullptr) return CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
    IniFile *h = nullptr;
    ErrorCode rc = IniOpen(&h, path, update, report);
    if (rc != 0) {
        // Every failure of the open names the path (or takes no argument),
        // so the text is whole should this report be the one shown.
        return CmnErrorReport(kModule, __LINE__, rc, path);
    }
    if (h == nullptr) return 0;  // no file to read
    rc = CmdAddIniSection(h, section, values);
    IniClose(&h);
    return rc;
}

ErrorCode CmdAddIniSection(IniFile *h, const char *section, OptionValue **values) {
    if (h == nullptr) return 0;
    if (h->file == nullptr) return IniFindSection(h, section, nullptr, nullptr);  // its report
    return hc::cmn::Guarded(kModule, __LINE__, CMD_ERR_INTERNAL, [&]() -> ErrorCode {
        // One lock over the search and the entries: a change made between
        // the two would leave the entries read from a stale place.
        hc::ini::Locked lock(h, hc::ini::kShared, hc::ini::kUtilModule);
        if (ErrorCode rc = lock.status()) return rc;
        int32_t found = 0;
        if (ErrorCode rc = IniFindSection(h, section, &found, nullptr)) return rc;
        if (found == 0) return 0;
        return CmdAddIniEntries(h, values);
    });
}

ErrorCode CmdAddIniEntries(IniFile *h, OptionValue **values) {
    if (h == nullptr || h->file == nullptr || values == nullptr) return 0;
    return hc::cmn::Guarded(kModule, __LINE__, CMD_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::LineReader r(h, hc::ini::kUtilModule);  // the entry reader's own reports
        if (ErrorCode rc = r.status()) return rc;
        std::string name, value;
        for (;;) {
            bool got = false;
            ErrorCode rc = hc::ini::NextEntry(r, &name, &value, &got);
            if (rc != 0) {
                // An invalid line has been read: go on after it. Anything
                // else means the file cannot be read on.
                if (CMN_ERR_PLAIN(rc) == INI_ERR_INVALID_LINE) continue;
                return rc;
            }
            if (!got) return 0;
            if (name.empty()) continue;  // no option has an empty name
            // Going on without the entry would pass a lost option off as
            // success: the reading stops with the list holding the entries
            // before it.
            if (ErrorCode set = CmdSetValue(values, name.c_str(), value.c_str())) return set;
        }
    });
}

}  // extern "C"

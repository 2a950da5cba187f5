// SPDX-License-Identifier: MIT
// Module ini: the changes - setting a variable, deleting a variable,
// deleting a section. Each change is one rewrite of the file in place (see
// iniutil_rewrite.cpp), so a failure leaves the file as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/cmnboundary_lib.h"
#include "ini/inifile.h"
#include "ini/iniutil_local.h"

namespace {

using hc::ini::IfReport;
using hc::ini::kIniModule;
using hc::ini::Shown;

using hc::ini::Internal;
using hc::ini::NoStream;

// Appends a new section at the end of the file (the reader stands there).
// A failed write is shown as "<path>: <system error text>" and returned
// unreported as 0x00040015.
ErrorCode AppendSection(IniFile *h, hc::ini::LineReader &r, const char *section, const char *name,
                        const char *value) {
    const int64_t end = r.pos();
    std::string text = end > 0 ? "\n" : "";
    text += '[';
    text += section;
    text += "]\n";
    if (name != nullptr && value != nullptr) {
        text += name;
        text += '=';
        text += value;
    }
    text += '\n';
    hc::ini::RewriteResult result = hc::ini::Rewrite(r, {{end, end, std::move(text)}});
    if (result.fault == hc::ini::Fault::kWrite) {
        fprintf(stderr, "%s: %s\n", h->path, strerror(result.error));
        fflush(stderr);
        return CMN_ERR_CANNOT_WRITE;
    }
    return hc::ini::RewriteFailed(h, kIniModule, __LINE__, result);
}

}  // namespace

extern "C" {

ErrorCode IniWriteVariable(IniFile *h, const char *section, const char *name, const char *value) {
    if (NoStream(h)) return Internal(__LINE__);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        if (!hc::ini::WritableSection(section)) {
            std::string header = std::string("[") + section + "]";
            return IfReport(h, kIniModule, __LINE__, INI_ERR_INVALID_LINE, header.c_str());
        }
        if (name != nullptr && !hc::ini::WritableVariable(name, value)) {
            std::string line = std::string(name) + "=" + (value != nullptr ? value : "");
            return IfReport(h, kIniModule, __LINE__, INI_ERR_INVALID_LINE, line.c_str());
        }
        hc::ini::Locked lock(h, hc::ini::ChangeLock(h), kIniModule);
        if (ErrorCode rc = lock.status()) return rc;
        hc::ini::LineReader r(h, kIniModule);
        bool found = false;
        int64_t offset = 0;
        if (ErrorCode rc = hc::ini::SectionFromStart(r, section, &found, &offset)) return rc;
        if (!found) return AppendSection(h, r, section, name, value);
        if (name == nullptr) return 0;

        // Every line of the section that defines the name goes; the new line
        // takes the place of the last one, or follows the section's last
        // variable line.
        std::vector<hc::ini::Edit> edits;
        for (;;) {
            if (ErrorCode rc = hc::ini::FindVariable(r, name, &found, nullptr, false)) return rc;
            if (!found) break;
            bool got = false;
            hc::ini::Line line;
            if (ErrorCode rc = r.Next(&got, &line)) return rc;
            edits.push_back({line.begin, line.end, std::string()});
        }
        std::string text;
        if (value != nullptr) text = std::string(name) + '=' + value + '\n';
        if (!edits.empty()) {
            edits.back().text = std::move(text);
        } else if (value != nullptr) {
            edits.push_back({r.pos(), r.pos(), std::move(text)});
        } else {
            return 0;  // nothing to remove and nothing to write
        }
        hc::ini::RewriteResult result = hc::ini::Rewrite(r, std::move(edits));
        return hc::ini::RewriteFailed(h, kIniModule, __LINE__, result);
    });
}

ErrorCode IniDeleteVariable(IniFile *h, const char *section, const char *name) {
    if (NoStream(h) || name == nullptr) return Internal(__LINE__);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::Locked lock(h, hc::ini::ChangeLock(h), kIniModule);
        if (ErrorCode rc = lock.status()) return rc;
        hc::ini::LineReader r(h, kIniModule);
        if (ErrorCode rc = hc::ini::RequireSection(r, section)) return rc;
        bool found = false;
        if (ErrorCode rc = hc::ini::FindVariable(r, name, &found, nullptr, false)) return rc;
        if (!found) {
            return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_VARIABLE, name, Shown(section),
                            h->path);
        }
        bool got = false;
        hc::ini::Line line;
        if (ErrorCode rc = r.Next(&got, &line)) return rc;
        hc::ini::RewriteResult result =
            hc::ini::Rewrite(r, {{line.begin, line.end, std::string()}});
        return hc::ini::RewriteFailed(h, kIniModule, __LINE__, result);
    });
}

ErrorCode IniDeleteSection(IniFile *h, const char *section) {
    if (NoStream(h)) return Internal(__LINE__);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::Locked lock(h, hc::ini::ChangeLock(h), kIniModule);
        if (ErrorCode rc = lock.status()) return rc;
        hc::ini::LineReader r(h, kIniModule);
        int64_t offset = 0;
        if (ErrorCode rc = hc::ini::RequireSection(r, section, &offset)) return rc;
        // The unnamed section is only what stands before the first header.
        const int64_t begin = section != nullptr ? offset : 0;
        int64_t end = 0;
        for (;;) {
            bool got = false;
            hc::ini::Line line;
            end = r.pos();
            if (ErrorCode rc = r.Next(&got, &line)) return rc;
            if (!got) break;
            if (hc::ini::Split(line.Text()).kind == hc::ini::Kind::kHeader) break;
        }
        if (end > begin) {
            hc::ini::RewriteResult result = hc::ini::Rewrite(r, {{begin, end, std::string()}});
            if (result.fault != hc::ini::Fault::kNone)
                return hc::ini::RewriteFailed(h, kIniModule, __LINE__, result);
        }
        r.Release();
        FILE *f = h->file;
        h->file = nullptr;
        if (fclose(f) != 0)
            return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_CANNOT_WRITE, h->path);
        return 0;
    });
}

}  // extern "C"

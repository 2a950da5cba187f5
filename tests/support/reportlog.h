// SPDX-License-Identifier: MIT
// Records every report made through the error facility while a ReportLog
// lives, in place of the error hook, with the reporting module and the
// message text.
#pragma once

#include <string>
#include <vector>

#include "cmn/cmnerror.h"
#include "tests/support/failalloc.h"
#include "tests/support/texts.h"

namespace hctest {

struct Report {
    ErrorCode code;      // as reported, without the mark
    std::string module;  // the reporting module, from the location suffix
    std::string text;    // the message without the suffix
};

class ReportLog {
  public:
    ReportLog() : saved_hook_(CmnHandleError), saved_level_(qxdebug) {
        Clear();
        CmnHandleError = &Hook;
        qxdebug = 0;
    }
    ~ReportLog() {
        CmnHandleError = saved_hook_;
        qxdebug = saved_level_;
    }
    ReportLog(const ReportLog &) = delete;
    ReportLog &operator=(const ReportLog &) = delete;

    const std::vector<Report> &reports() const { return Log(); }
    void Clear() {
        hctest::AllocSeam::Paused paused;  // the texts were made outside any count
        Log().clear();
    }

  private:
    static std::vector<Report> &Log() {
        static std::vector<Report> log;
        return log;
    }
    // Builds the message at debug level 1 so that it ends with the location
    // suffix "(<module>  <line>)". The recording is the test's own work:
    // never counted or failed.
    static void Hook(ErrorCode code) {
        hctest::AllocSeam::Paused paused;
        int16_t level = qxdebug;
        qxdebug = 1;
        std::string text = CmnErrorMessage(code, nullptr, nullptr);
        qxdebug = level;
        std::string module;
        if (std::optional<hctest::Located> located = hctest::SplitLocation(text)) {
            module = located->module;
            text = located->text;
        }
        Log().push_back({code, module, text});
    }

    CmnErrorHook saved_hook_;
    int16_t saved_level_;
};

}  // namespace hctest

// SPDX-License-Identifier: MIT
// Module cmdparse: the command-line parser. Walks an argument vector once,
// matches keys and flags against the taught table, checks their parameters
// and fills the caller's option-value and input-file lists.
#include "cmd/cmdparse.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "cmd/cmdutil.h"
#include "cmd/cmdutil_local.h"
#include "cmd/cmdutil_seam.h"
#include "cmn/cmnboundary_lib.h"

namespace {

constexpr const char *kModule = "cmdparse";

bool HasDigit(std::string_view text) {
    for (char c : text) {
        if (c >= '0' && c <= '9') return true;
    }
    return false;
}

bool FitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The value shown in a message: values outside 32 bits are shown at the
// nearer end of the 32-bit range.
int ShownValue(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int>(v);
}

// A range bound with its fraction cut off; compared as a double so that any
// float (huge, infinite or NaN) is handled without an undefined conversion.
bool WithinIntBounds(int64_t v, float lo, float hi) {
    if (!FitsInt32(v)) return false;
    double value = static_cast<double>(v);
    return value >= std::trunc(static_cast<double>(lo)) &&
           value <= std::trunc(static_cast<double>(hi));
}

// One parse: the working state of a CmdParse call.
class Parser {
  public:
    Parser(OptionTable *table, int argc, char **argv, int32_t *errindex, OptionValue **values,
           StringList **files, int probe, int32_t *blocklen, int report)
        : table_(table),
          argc_(argc),
          argv_(argv),
          errindex_(errindex),
          values_(values),
          files_(files),
          probe_(probe),
          blocklen_(blocklen),
          report_(report != 0) {}

    ErrorCode Run();
    // An exception that ended the parse, already reported as `code`, ends it
    // like any other failure at the current argument.
    ErrorCode Escaped(ErrorCode code) noexcept {
        *errindex_ = j_;
        last_ = code;
        return Result();
    }
    // The last code of a failure other than an unknown key, or 0.
    ErrorCode Failure() const { return last_; }

  private:
    enum class Step { kGoOn, kEnd };

    ErrorCode Result() const { return unknown_ != 0 ? unknown_ : last_; }
    // argv[j], or none past the end or in a hole of the vector.
    const char *Arg(int j) const {
        return (argv_ != nullptr && j >= 0 && j < argc_) ? argv_[j] : nullptr;
    }
    Step Fail(ErrorCode code) {
        *errindex_ = j_;
        last_ = code;
        return Step::kEnd;
    }
    Step Internal() {
        *errindex_ = j_;
        last_ = CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
        return Step::kEnd;
    }
    Step Store(const OptionSpec &def, const char *text) {
        ErrorCode rc = CmdSetValue(values_, def.name, text);
        return rc != 0 ? Fail(rc) : Step::kGoOn;
    }

    Step KeyOrFlag(const char *arg);
    Step Parameters(const OptionSpec &def);
    Step Parameter(const OptionSpec &def, int p, char *arg);
    Step AllowedText(const OptionSpec &def, int p, const char *arg);
    Step Integer(const OptionSpec &def, int p, const char *arg);
    Step Float(const OptionSpec &def, int p, const char *arg);
    Step ResponseFile(const char *arg);
    Step InputFile(const char *arg);
    void EndOfArguments();

    OptionTable *table_;
    int argc_;
    char **argv_;
    int32_t *errindex_;
    OptionValue **values_;
    StringList **files_;
    int probe_;
    int32_t *blocklen_;
    bool report_;

    int j_ = 1;
    ErrorCode unknown_ = 0;
    ErrorCode last_ = 0;
    int headers_ = 0;
    StringList **tail_ = nullptr;  // link field of the last input file seen
    std::string join_;             // integer parameters of the current key, blank-separated
};

ErrorCode Parser::Run() {
    if (argc_ < 2) {
        if (table_->depth == 1) EndOfArguments();
        return Result();
    }
    for (j_ = 1; j_ < argc_;) {
        const char *arg = Arg(j_);
        if (arg == nullptr) {
            Internal();  // a hole in the vector: nothing safe to read
            return Result();
        }
        Step step = Step::kGoOn;
        if (arg[0] == '-' && arg[1] == '\0') {
            table_->dash = 1;
            ++j_;
            step = Step::kGoOn;
        } else if (arg[0] == '-') {
            step = KeyOrFlag(arg);
        } else if (arg[0] == '@') {
            step = ResponseFile(arg);
        } else {
            step = InputFile(arg);
        }
        if (step == Step::kEnd) return Result();
    }
    EndOfArguments();
    return Result();
}

Parser::Step Parser::KeyOrFlag(const char *arg) {
    const char *text = arg + 1;
    const int len = static_cast<int>(std::strlen(text));
    const OptionSpec *chosen = nullptr;
    for (const OptionSpec *s = table_->specs; s != nullptr; s = s->next) {
        if (CmdSameName(text, s->name) == 0) {
            chosen = s;
            break;
        }
    }
    int matches = chosen != nullptr ? 1 : 0;
    if (chosen == nullptr) {
        for (const OptionSpec *s = table_->specs; s != nullptr; s = s->next) {
            if (CmdSamePrefix(text, s->name, len) == 0) {
                ++matches;
                chosen = s;
            }
        }
    }
    if (matches != 1) {
        *errindex_ = j_;
        if (matches == 0) {
            if (report_) unknown_ = CmnErrorReport(kModule, __LINE__, CMD_ERR_UNKNOWN_KEY, text);
        } else if (report_) {
            last_ = CmnErrorReport(kModule, __LINE__, CMD_ERR_KEY_NOT_UNIQUE, arg);
        }
        // The unknown key's parameter, if it seems to have one, goes with it.
        const char *next = Arg(j_ + 1);
        j_ += (next != nullptr && next[0] != '-') ? 2 : 1;
        return Step::kGoOn;
    }
    if (chosen->nparam < 0) {
        ++headers_;
        ++j_;
        return Step::kGoOn;
    }
    if (chosen->nparam == 0) {
        if (Store(*chosen, nullptr) == Step::kEnd) return Step::kEnd;
        ++j_;
        return Step::kGoOn;
    }
    return Parameters(*chosen);
}

Parser::Step Parser::Parameters(const OptionSpec &def) {
    // A definition whose teaching failed part-way has no (or not all) arrays.
    if (def.type == nullptr || def.check == nullptr || def.min == nullptr || def.max == nullptr ||
        def.nallowed == nullptr || def.intallowed == nullptr || def.fltallowed == nullptr ||
        def.strallowed == nullptr) {
        return Internal();
    }
    join_.clear();
    for (int p = 0; p < def.nparam; ++p) {
        ++j_;
        if (j_ >= argc_) {
            *errindex_ = j_;
            last_ = CmnErrorReport(kModule, __LINE__, CMD_ERR_MORE_PARAMS, def.name);
            return Step::kEnd;
        }
        char *arg = argv_ != nullptr ? argv_[j_] : nullptr;
        if (arg == nullptr) return Internal();
        if (Parameter(def, p, arg) == Step::kEnd) return Step::kEnd;
    }
    ++j_;
    return Step::kGoOn;
}

Parser::Step Parser::Parameter(const OptionSpec &def, int p, char *arg) {
    const int check = def.check[p];
    switch (def.type[p]) {
        case CMD_TYPE_TEXT:
            if (check == CMD_CHECK_NONE) return Store(def, arg);
            if (check == CMD_CHECK_ALLOWED) return AllowedText(def, p, arg);
            return Internal();
        case CMD_TYPE_RAW:
        case CMD_TYPE_RAW2:
            return Store(def, arg);
        case CMD_TYPE_INT:
            return Integer(def, p, arg);
        case CMD_TYPE_FLOAT:
            return Float(def, p, arg);
        case CMD_TYPE_SIZE:
            if (!CmdIsSize(arg)) {
                return Fail(CmnErrorReport(kModule, __LINE__, CMD_ERR_NOT_SIZE, def.name));
            }
            return Store(def, arg);
        case CMD_TYPE_GEOMETRY:
            if (!CmdIsGeometry(arg)) {
                return Fail(CmnErrorReport(kModule, __LINE__, CMD_ERR_NOT_GEOMETRY, def.name));
            }
            return Store(def, arg);
        case CMD_TYPE_OFFSET:
            if (!CmdIsOffset(arg)) {
                return Fail(CmnErrorReport(kModule, __LINE__, CMD_ERR_NOT_OFFSET, def.name));
            }
            return Store(def, arg);
        default:
            return Internal();
    }
}

Parser::Step Parser::AllowedText(const OptionSpec &def, int p, const char *arg) {
    const int count = def.nallowed[p];
    char *const *allowed = def.strallowed[p];
    const char *chosen = nullptr;
    int matches = 0;
    if (allowed != nullptr) {
        for (int k = 0; k < count; ++k) {
            if (allowed[k] != nullptr && CmdSameName(arg, allowed[k]) == 0) {
                chosen = allowed[k];
                matches = 1;
                break;
            }
        }
        if (chosen == nullptr) {
            const int len = static_cast<int>(std::strlen(arg));
            for (int k = 0; k < count; ++k) {
                if (allowed[k] != nullptr && CmdSamePrefix(arg, allowed[k], len) == 0) {
                    ++matches;
                    chosen = allowed[k];
                }
            }
        }
    }
    if (matches == 1) return Store(def, chosen);
    if (matches == 0) {
        // "export" lists what the user asked for; an unknown name must be seen.
        if (report_ || std::strcmp(def.name, "export") == 0) {
            *errindex_ = j_;
            last_ = CmnErrorReport(kModule, __LINE__, CMD_ERR_NOT_ALLOWED, arg, def.name);
        }
        return Step::kGoOn;
    }
    if (!report_) return Step::kGoOn;
    return Fail(CmnErrorReport(kModule, __LINE__, CMD_ERR_TEXT_NOT_UNIQUE, arg, def.name));
}

Parser::Step Parser::Integer(const OptionSpec &def, int p, const char *arg) {
    // A lone "-" passes the syntax check but has no value.
    if (!CmdIsInteger(arg) || !HasDigit(arg)) {
        return Fail(CmnErrorReport(kModule, __LINE__, CMD_ERR_NOT_INT, def.name));
    }
    // Saturated at 64 bits, so that any digit string has a value; one
    // beyond 32 bits then fails the range check.
    int64_t v = 0;
    CmnStrDecimal(arg, 64, CMN_DECIMAL_SATURATE, &v, nullptr);
    switch (def.check[p]) {
        case CMD_CHECK_NONE:
            break;
        case CMD_CHECK_RANGE:
            if (!WithinIntBounds(v, def.min[p], def.max[p])) {
                return Fail(
                    CmnErrorReport(kModule, __LINE__, CMD_ERR_INT_RANGE, ShownValue(v), def.name));
            }
            break;
        case CMD_CHECK_ALLOWED: {
            const int32_t *allowed = def.intallowed[p];
            const int count = allowed != nullptr ? def.nallowed[p] : 0;
            bool listed = false;
            for (int k = 0; k < count && !listed; ++k) listed = (allowed[k] == v);
            if (!listed) {
                return Fail(CmnErrorReport(kModule, __LINE__, CMD_ERR_INT_NOT_LISTED, ShownValue(v),
                                           def.name));
            }
            break;
        }
        default:
            return Internal();
    }
    if (def.nparam == 1) return Store(def, arg);
    join_ += arg;
    if (p == def.nparam - 1) return Store(def, join_.c_str());
    join_ += ' ';
    return Step::kGoOn;
}

Parser::Step Parser::Float(const OptionSpec &def, int p, const char *arg) {
    // "-", "-." and the like pass the syntax check but carry no value.
    if (!CmdIsFloat(arg) || !HasDigit(arg)) {
        if (!report_) return Step::kGoOn;
        return Fail(CmnErrorReport(kModule, __LINE__, CMD_ERR_NOT_FLOAT, def.name));
    }
    switch (def.check[p]) {
        case CMD_CHECK_NONE:
            return Store(def, arg);
        case CMD_CHECK_RANGE: {
            const double v = std::strtod(arg, nullptr);
            if (v < static_cast<double>(def.min[p]) || v > static_cast<double>(def.max[p])) {
                return Fail(CmnErrorReport(kModule, __LINE__, CMD_ERR_FLOAT_RANGE, v, def.name));
            }
            return Store(def, arg);
        }
        default:
            return Internal();
    }
}

Parser::Step Parser::ResponseFile(const char *arg) {
    const char *path = arg + 1;
    int32_t scratch_index = -1;
    int32_t scratch_len = 0;
    // The named entry: a file the user names must not be passed over silently.
    last_ = hc::cmd::ReadNamedResponseFile(table_, path, &scratch_index, values_, files_, probe_,
                                           &scratch_len);
    if (last_ != 0 && CMN_ERR_PLAIN(last_) != CMD_ERR_UNKNOWN_KEY) {
        *errindex_ = j_;
        last_ = CmnErrorReport(kModule, __LINE__, CMD_ERR_RESPONSE_FILE, path);
        return Step::kEnd;
    }
    ++j_;
    return Step::kGoOn;
}

Parser::Step Parser::InputFile(const char *arg) {
    if (probe_ == 1 && *files_ == nullptr) {
        // The reader gets the whole name, however long it is.
        const std::string name(arg);
        int32_t scratch_index = -1;
        last_ = CmdReadResponseFile(table_, name.c_str(), &scratch_index, values_, files_, 1,
                                    blocklen_);
        // The reader's result goes back to the caller unchanged, errindex
        // as it was: a code the reader left unreported is the caller's to show.
        if (last_ != 0) return Step::kEnd;
    }
    // Appending from the list's known end keeps many input files linear; a
    // nested parse may have added files since, which the walk passes over.
    if (tail_ == nullptr) tail_ = files_;
    ErrorCode rc = CmdAddFile(tail_, arg);
    if (rc != 0) return Fail(rc);
    while (*tail_ != nullptr) tail_ = &(*tail_)->next;
    ++j_;
    return Step::kGoOn;
}

void Parser::EndOfArguments() {
    // Arguments read from a top-level response file must hold whole header pairs.
    if (table_->depth != 1 || (headers_ != 0 && headers_ % 2 == 0)) return;
    *errindex_ = argc_ < 2 ? 1 : argc_;
    // Slot 0 of the reader's vector names the file the arguments came from.
    const char *source = Arg(0);
    last_ =
        CmnErrorReport(kModule, __LINE__, CMD_ERR_RESPONSE_FILE, source != nullptr ? source : "");
}

// One parse behind both entries; *failure receives the last code of a
// failure other than an unknown key.
ErrorCode Parse(OptionTable *table, int argc, char **argv, int32_t *errindex, OptionValue **values,
                StringList **files, int probe, int32_t *blocklen, int report, ErrorCode *failure) {
    int32_t errindex_scratch = -1;
    int32_t blocklen_scratch = 0;
    if (errindex == nullptr) errindex = &errindex_scratch;
    if (blocklen == nullptr) blocklen = &blocklen_scratch;
    *errindex = -1;
    *blocklen = 0;
    *failure = 0;
    if (table == nullptr || values == nullptr || files == nullptr) {
        *errindex = 0;
        return *failure = CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
    }
    table->report = report;
    Parser parser(table, argc, argv, errindex, values, files, probe, blocklen, report);
    ErrorCode rc = hc::cmn::Guarded(
        kModule, __LINE__, CMD_ERR_INTERNAL,
        [&] {
            // Every response file of this parse counts against one budget.
            hc::cmd::ResponseScope scope;
            return parser.Run();
        },
        [&](ErrorCode code) { return parser.Escaped(code); });
    *failure = parser.Failure();
    return rc;
}

}  // namespace

extern "C" ErrorCode CmdParse(OptionTable *table, int argc, char **argv, int32_t *errindex,
                              OptionValue **values, StringList **files, int probe,
                              int32_t *blocklen, int report) {
    ErrorCode failure = 0;
    return Parse(table, argc, argv, errindex, values, files, probe, blocklen, report, &failure);
}

ErrorCode hc::cmd::ParseNested(OptionTable *table, int argc, char **argv, int32_t *errindex,
                               OptionValue **values, StringList **files, int probe,
                               int32_t *blocklen, int report, ErrorCode *failure) {
    return Parse(table, argc, argv, errindex, values, files, probe, blocklen, report, failure);
}

// The machinery the ini operations share: the line reader, the line
// classification, the searches on a reader and the rewrite of a file in
// place. Not part of the public API (C++ only); the option facility reads
// section entries through NextEntry.
#ifndef INI_INIUTIL_INTERNAL_H
#define INI_INIUTIL_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmn/cmnerror.h"
#include "ini/inifile.h"

namespace ini {

constexpr const char *kIniModule = "ini";
constexpr const char *kUtilModule = "iniutil";

// Reports `code` when the handle reports, else returns it unshown.
template <typename... Args>
ErrorCode IfReport(const IniFile *h, const char *module, int line, ErrorCode code, Args... args) {
    return h->report != 0 ? CmnErrorReport(module, line, code, args...) : code;
}

// The name shown for `section` in messages.
inline const char *Shown(const char *section) {
    return section != nullptr ? section : INI_UNNAMED_SECTION;
}

// One line as read, whole.
struct Line {
    std::string_view raw;   // with its line end, when it has one
    std::string_view text;  // cut at its first CR or LF
    int64_t begin = 0;      // file offset of its first byte
    int64_t end = 0;        // file offset after its line end
};

enum class Kind { kBlank, kComment, kHeader, kVariable };

// Kind of a line's text; *body receives the text after the leading spaces.
Kind Classify(std::string_view text, std::string_view *body);
// The name of a header body ("[name]..."); false when it has no ']'.
bool HeaderName(std::string_view body, std::string_view *name);
// Name and value of a variable body; false when it has no '='.
bool SplitVariable(std::string_view body, std::string_view *name, std::string_view *value);

// Reads whole lines from a handle's stream, from its position at
// construction on, keeping the stream's position equal to the end of the
// line read last. Failures of the stream are reported under `module` as
// 0x00040013 with the handle's path; running out of memory throws
// std::bad_alloc.
class LineReader {
  public:
    LineReader(IniFile *h, const char *module);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The position could not be taken at construction (already reported).
    ErrorCode status() const { return status_; }
    // Reads the next line into *line (valid until the next call); *got is
    // false at the end of the file.
    ErrorCode Next(bool *got, Line *line);
    // Puts the stream at `offset`.
    ErrorCode Seek(int64_t offset);
    int64_t pos() const { return pos_; }
    IniFile *handle() const { return h_; }
    const char *module() const { return module_; }

  private:
    ErrorCode ReadFailed(int line);

    IniFile *h_;
    const char *module_;
    char *data_ = nullptr;  // getline's buffer
    size_t size_ = 0;
    int64_t pos_ = 0;
    ErrorCode status_ = 0;
};

// The searches of iniutil on a reader (see ini/iniutil.h), reporting under
// the reader's module.
ErrorCode FindSection(LineReader &r, const char *section, bool *found, int64_t *offset);
// With `copy` false the value is not copied into the handle's buffer (the
// writing operations only need the place).
ErrorCode FindVariable(LineReader &r, const char *name, bool *found, char **value,
                       bool copy = true);
// The next entry of the current section, of any length; *got false at the
// section's or the file's end. On 0x17040004 the line has been read.
ErrorCode NextEntry(LineReader &r, std::string *name, std::string *value, bool *got);

// Whether "name=value" (`value` may be NULL) reads back as that name and
// value: a name that is not empty, holds no '=' and does not begin with a
// blank, '#' or '['; no CR or LF in either.
bool WritableVariable(const char *name, const char *value);
// Whether "[section]" reads back as that section: no ']', CR or LF.
bool WritableSection(const char *section);

// One change of a rewrite: the old bytes [begin, end) give way to `text`.
struct Edit {
    int64_t begin;
    int64_t end;
    std::string text;
};

enum class Fault { kNone, kTempFile, kRead, kWrite };

struct RewriteResult {
    Fault fault = Fault::kNone;
    int error = 0;  // errno of the failing call
};

// Applies `edits` (in order, not overlapping) to the handle's file in place,
// keeping the file itself: keeps the old bytes from the first edit on in an
// anonymous temporary file, secures the space when the file grows, writes the
// new bytes checking every write and the flush, and cuts the file last. On
// any fault after the file was touched it writes the old bytes back and
// restores the old length. A text inserted at the end of a file whose last
// line has no line end gets an LF in front. On success the stream stands at
// the new place of the last edit's text. Throws std::bad_alloc before the
// file is touched.
RewriteResult Rewrite(IniFile *h, std::vector<Edit> edits);

// The report of a failed rewrite: 0x17040006 (if report), 0x00040013 or
// 0x00040015 with the path.
ErrorCode RewriteFailed(IniFile *h, const char *module, int line, const RewriteResult &result);

}  // namespace ini

#endif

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

// The internal error of a top-level operation called without what it needs.
inline ErrorCode Internal(int line) {
    return CmnErrorReport(kIniModule, line, INI_ERR_INTERNAL);
}

// Whether `h` has no open stream to work on.
inline bool NoStream(const IniFile *h) {
    return h == nullptr || h->file == nullptr;
}

// One line as read, whole. Its text is the line cut at its first CR or LF;
// the helpers below look at the raw line and stop where the text ends, so
// that no line has to be searched for a CR first.
struct Line {
    std::string_view raw;  // with its line end, when it has one
    int64_t begin = 0;     // file offset of its first byte
    int64_t end = 0;       // file offset after its line end
    // The line cut at its first CR or LF.
    std::string_view Text() const { return raw.substr(0, raw.find_first_of("\r\n")); }
};

enum class Kind { kBlank, kComment, kHeader, kVariable };

// Kind of a raw line; *body receives the line after the leading spaces.
Kind Classify(std::string_view raw, std::string_view *body);
// The name of a header body ("[name]..."); false when its text has no ']'.
bool HeaderName(std::string_view body, std::string_view *name);
// Name and (when `value` is given) value of a variable body; false when its
// text has no '='.
bool SplitVariable(std::string_view body, std::string_view *name, std::string_view *value);

// Reads whole lines from a handle's stream, from its position at
// construction on. The first lines of an operation are read through the
// stream's own buffer, which keeps the short reads of the enumerations
// cheap; an operation that reads on goes over to large blocks read straight
// into a buffer of its own. Whenever the reader ends (Sync, destruction),
// the stream stands right after the line read last, or where Seek put it.
// Failures of the stream are reported under `module` as 0x00040013 with
// the handle's path; running out of memory throws std::bad_alloc.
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
    // Puts the stream where the reader stands.
    ErrorCode Sync();
    // Gives the stream up: it is moved or closed by someone else from now.
    void Release() { blocks_ = false; }
    int64_t pos() const { return pos_; }
    IniFile *handle() const { return h_; }
    const char *module() const { return module_; }

  private:
    ErrorCode ReadFailed(int line);
    ErrorCode NextFromStream(bool *got, Line *line);
    ErrorCode NextFromBlocks(bool *got, Line *line);
    void Emit(std::string_view raw, Line *line);

    IniFile *h_;
    const char *module_;
    char *data_ = nullptr;  // getline's buffer
    size_t size_ = 0;
    int64_t pos_ = 0;    // after the line read last
    int64_t start_ = 0;  // where reading through the stream began
    ErrorCode status_ = 0;
    // Block reading: the stream stands after the block, ahead of pos_.
    bool blocks_ = false;
    bool eof_ = false;
    char *block_ = nullptr;
    size_t have_ = 0;    // bytes in block_
    size_t at_ = 0;      // next unread byte in block_
    std::string spill_;  // a line longer than a block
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

// Applies `edits` (in order, not overlapping) to the file of the reader's
// handle in place (the reader gives the stream up),
// keeping the file itself: keeps the old bytes from the first edit on in an
// anonymous temporary file, secures the space when the file grows, writes the
// new bytes checking every write and the flush, and cuts the file last. On
// any fault after the file was touched it writes the old bytes back and
// restores the old length. A text inserted at the end of a file whose last
// line has no line end gets an LF in front. On success the stream stands at
// the new place of the last edit's text. Throws std::bad_alloc before the
// file is touched.
RewriteResult Rewrite(LineReader &r, std::vector<Edit> edits);

// The report of a failed rewrite: 0x17040006 (if report), 0x00040013 or
// 0x00040015 with the path.
ErrorCode RewriteFailed(IniFile *h, const char *module, int line, const RewriteResult &result);

// Searches `section` from the start of the file (the reader's status
// first): *found and *offset as for FindSection.
inline ErrorCode SectionFromStart(LineReader &r, const char *section, bool *found,
                                  int64_t *offset) {
    if (ErrorCode rc = r.status()) return rc;
    if (ErrorCode rc = r.Seek(0)) return rc;
    return FindSection(r, section, found, offset);
}

}  // namespace ini

#endif

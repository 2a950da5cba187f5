// SPDX-License-Identifier: MIT
// The ini line reader, for the library's folders above ini: the option
// facility reads section entries through it (NextEntry), under the file's
// lock. The rest of the machinery stays in ini (iniutil_local.h).
#ifndef INI_INIUTIL_LIB_H
#define INI_INIUTIL_LIB_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cmn/cmnerror.h"
#include "ini/inifile.h"

namespace hc::ini {

constexpr const char *kIniModule = "ini";
constexpr const char *kUtilModule = "iniutil";

// One line as read, whole. Its text is the line cut at its first CR or LF,
// found by the reader with the line's end.
struct Line {
    std::string_view raw;  // with its line end, when it has one
    int64_t begin = 0;     // file offset of its first byte
    int64_t end = 0;       // file offset after its line end
    size_t text = 0;       // length of the text
    // The line cut at its first CR or LF.
    std::string_view Text() const { return raw.substr(0, text); }
};

// What a handle keeps beside its public record (iniutil_local.h).
struct HandleState;

// Size of the blocks the file is read in.
constexpr size_t kBlock = size_t{64} * 1024;

enum : int { kNoLock = 0, kShared = 1, kExclusive = 2 };

// Holds a lock on the handle's file for the duration of one operation (see
// iniutil_lock.cpp): shared for reading, exclusive for a change. A lock the
// handle holds already (a change reading what it changes) is used as it is.
// Taking it undoes a change that a stopped process left half done. Failures
// are reported under `module` and kept in status(). kNoLock takes nothing
// until Acquire.
class Locked {
  public:
    Locked(IniFile *h, int kind, const char *module);
    ~Locked();
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
    ErrorCode status() const { return status_; }
    // Takes the lock of `kind` unless the handle holds one at least as strong.
    ErrorCode Acquire(int kind);

  private:
    IniFile *h_;
    const char *module_;
    bool taken_ = false;
    ErrorCode status_ = 0;
};

// Reads whole lines from a handle's file in blocks of kBlock bytes, from the
// stream's position at construction on, or, while the stream has not been
// moved since, from where the last enumeration of the handle left off. A
// reader from the file holds a shared lock (unless the handle holds one)
// and reads the file as it is now. A reader from the kept block goes on
// from the handle's position with the block the handle read last, when the
// position was left in that block (another operation may have read since):
// it serves the lines the block holds as they were read and takes the lock
// only when it must read the file, where it checks that its position still
// starts a line (a position that no longer does stands for the next line);
// it is a reader from the file when the program moved the stream. When the
// reader ends, the stream stands right after the line read last, or where
// Seek put it; or, left lazily, the handle keeps the position. Read
// failures are reported under `module` as 0x00040013 with the handle's
// path; running out of memory throws std::bad_alloc. A reader from the
// start reads the file from its first byte, as it is now, and leaves the
// stream and the handle's position as they were.
class LineReader {
  public:
    enum class From { kFile, kKeptBlock, kStart };
    LineReader(IniFile *h, const char *module, From from = From::kFile);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The lock or the position could not be taken (already reported).
    ErrorCode status() const { return status_; }
    // Reads the next line into *line (valid until the next call); *got is
    // false at the end of the file.
    ErrorCode Next(bool *got, Line *line);
    // Passes over the whole lines the block holds from the position on that
    // are not headers (a '[' after nothing but spaces), up to the block's
    // last line.
    void SkipNonHeaders();
    // *starts: whether `at` starts a line of the file as this reader reads
    // it (the byte before it is an LF), reading there when it must.
    ErrorCode StartsLine(int64_t at, bool *starts);
    // Goes on reading at `offset` (the stream moves there when the reader ends).
    void Seek(int64_t offset) { pos_ = offset; }
    // Gives the stream up: it is moved or closed by someone else from now.
    void Release() { end_ = End::kNone; }
    // Leaves the position in the handle for its next operation instead of
    // in the stream, which is parked out of the way (on a handle opened for
    // reading; one opened for update has its stream moved): no system call
    // per call of an enumeration.
    void LeaveLazily() { end_ = End::kLazy; }
    int64_t pos() const { return pos_; }
    IniFile *handle() const { return h_; }
    const char *module() const { return module_; }
    Locked &lock() { return lock_; }

  private:
    enum class End { kSeek, kLazy, kNone };
    ErrorCode ReadFailed(int line);
    ErrorCode Fill(int64_t at);
    ErrorCode Acquire();
    ErrorCode Resync();
    int64_t ReadFrom(int64_t at) const;
    void Emit(std::string_view raw, bool in_block, Line *line);
    void Leave(int64_t at);

    IniFile *h_;
    HandleState *s_;
    const char *module_;
    Locked lock_;
    bool holds_ = false;   // a lock is held and the block was read under it
    bool parked_ = false;  // the stream was parked when the reader began
    End end_ = End::kSeek;
    int64_t pos_ = 0;  // after the line read last
    ErrorCode status_ = 0;
    std::string spill_;  // a line longer than a block
};

// The next entry of the current section, of any length; *got false at the
// section's or the file's end. On 0x17040004 the line has been read.
ErrorCode NextEntry(LineReader &r, std::string *name, std::string *value, bool *got);

}  // namespace hc::ini

#endif

// SPDX-License-Identifier: MIT
// Helpers of the fuzz harnesses.
#include <ftw.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "device/device.h"
#include "tests/fuzz/harness_local.h"

namespace hctest {

namespace {

// Stays empty until the first ScratchDir call has made the directory, so an empty value also means
// that there is nothing to remove at exit.
std::string g_dir;

// Called by nftw for each entry; a nonzero result ends the walk.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return std::remove(path);
}

void RemoveScratch() {
    // FTW_DEPTH visits a directory after its contents, so it is already empty when std::remove
    // gets to it. FTW_PHYS does not follow symbolic links, so nothing outside the scratch
    // directory is touched.
    if (!g_dir.empty()) nftw(g_dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A hook cannot fail the run itself, so it leaves its finding in QuietHooks::broken for the
// harness to read afterwards. When several checks fail, the last one replaces the earlier texts.
void CountReport(ErrorCode code) {
    ++QuietHooks::reports;
    if (code & CMN_ERR_REPORTED) QuietHooks::broken = "a marked code reached the error hook";
    if ((code & CMN_ERR_SEVERITY) == 0) QuietHooks::broken = "a report without a severity";
    const char *text = CmnErrorMessage(code, nullptr, nullptr);
    if (text == nullptr) {
        QuietHooks::broken = "CmnErrorMessage gave NULL";
        return;
    }
    QuietHooks::message = text;
    // 511 characters and the closing NUL fill a 512-byte buffer exactly.
    if (QuietHooks::message.size() > 511) QuietHooks::broken = "a message over 511 characters";
}

void DropInfo(const char *, char **msg) {
    CmnFreeAndClear(msg);
}

}  // namespace

// These are static because the hooks are plain functions with no object to write to. The
// QuietHooks constructor clears them for the next run.
long QuietHooks::reports = 0;
std::string QuietHooks::message;
std::string QuietHooks::broken;

const std::string &ScratchDir() {
    if (g_dir.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/hcfuzz-XXXXXX";
        // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer.
        // g_dir is set only once this has worked.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("hcfuzz: mkdtemp");
            std::abort();
        }
        g_dir = pattern;
        // Registered inside the branch, so once per process however many inputs are run.
        std::atexit(RemoveScratch);
    }
    return g_dir;
}

bool WriteScratch(const std::string &name, const std::string &content) {
    std::string path = ScratchDir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // The file is closed even after a short write. The result of fclose counts too, since buffered
    // bytes may fail only when they are flushed.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened gives the same empty text as an empty file.
std::string ReadScratch(const std::string &name) {
    std::string out;
    FILE *f = std::fopen((ScratchDir() + "/" + name).c_str(), "rb");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

QuietHooks::QuietHooks() {
    reports = 0;
    message.clear();
    broken.clear();
    CmnHandleError = CountReport;
    CmnHandleDebug = nullptr;
    CmnInfoHandle = DropInfo;
    // A harness may return early with another debug level still set, so each run starts again from
    // 0.
    qxdebug = 0;
}

// A constructor has no result, so the caller must ask ok() before it uses relative paths.
InScratch::InScratch() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return;
    before_ = buf;
    ok_ = chdir(ScratchDir().c_str()) == 0;
}

InScratch::~InScratch() {
    if (ok_ && chdir(before_.c_str()) != 0) {
        // Going on in the wrong directory would misdirect every later relative path, so this ends
        // the process.
        std::perror("hcfuzz: chdir back");
        std::abort();
    }
}

Args::Args(const std::vector<std::string> &texts) {
    for (const std::string &t : texts) {
        // Each text gets a writable block of exactly its size plus the NUL, so that a memory
        // checker can notice a read beyond it.
        char *p = static_cast<char *>(std::malloc(t.size() + 1));
        if (p == nullptr) std::abort();
        std::memcpy(p, t.c_str(), t.size() + 1);
        v_.push_back(p);
    }
    // Closes the vector as argv is closed; the destructor can pass it to free, which ignores a
    // null pointer.
    v_.push_back(nullptr);
}

Args::~Args() {
    for (char *p : v_) std::free(p);
}

Table::Table() {
    if (CmdCreateTable(&t) != 0) t = nullptr;
}

Table::~Table() {
    CmdFreeTable(&t);
}

bool TeachHcsend(OptionTable *t) {
    return device_teach_options(t) == 0;  // the program's own table
}

// The chain stops at the first definition that is refused. Each parameter brings its own type,
// check and check arguments: "pair" takes a free integer and then one from -5 to 5.
bool TeachRich(OptionTable *t) {
    // clang-format off
    return CmdTeach(t, "JOB", -1) == 0 &&
           CmdTeach(t, "o", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE) == 0 &&
           CmdTeach(t, "mode", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 3, "fast", "fine", "FINAL") == 0 &&
           CmdTeach(t, "mode", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 1, "m_o_d\"e") == 0 &&
           CmdTeach(t, "export", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "all", "none") == 0 &&
           CmdTeach(t, "raw", 1, CMD_TYPE_RAW, CMD_CHECK_NONE) == 0 &&
           CmdTeach(t, "raw2", 1, CMD_TYPE_RAW2, CMD_CHECK_NONE) == 0 &&
           CmdTeach(t, "n", 1, CMD_TYPE_INT, CMD_CHECK_NONE) == 0 &&
           CmdTeach(t, "dmasize", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 1, 128) == 0 &&
           CmdTeach(t, "speed", 1, CMD_TYPE_INT, CMD_CHECK_ALLOWED, 3, 0, 2, -3) == 0 &&
           CmdTeach(t, "f", 1, CMD_TYPE_FLOAT, CMD_CHECK_NONE) == 0 &&
           CmdTeach(t, "scale", 1, CMD_TYPE_FLOAT, CMD_CHECK_RANGE, -1.5, 2.5) == 0 &&
           CmdTeach(t, "ratio", 1, CMD_TYPE_FLOAT, CMD_CHECK_ALLOWED, 2, 0.5, 1.0) == 0 &&
           CmdTeach(t, "size", 1, CMD_TYPE_SIZE, CMD_CHECK_NONE) == 0 &&
           CmdTeach(t, "ssize", 1, CMD_TYPE_SIZE, CMD_CHECK_ALLOWED, 2) == 0 &&
           CmdTeach(t, "geo", 1, CMD_TYPE_GEOMETRY, CMD_CHECK_NONE) == 0 &&
           CmdTeach(t, "off", 1, CMD_TYPE_OFFSET, CMD_CHECK_NONE) == 0 &&
           CmdTeach(t, "pair", 2, CMD_TYPE_INT, CMD_CHECK_NONE,
                    CMD_TYPE_INT, CMD_CHECK_RANGE, -5, 5) == 0 &&
           CmdTeach(t, "trio", 3, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "a", "b",
                    CMD_TYPE_SIZE, CMD_CHECK_NONE,
                    CMD_TYPE_FLOAT, CMD_CHECK_RANGE, 0.0, 1.0) == 0 &&
           CmdTeach(t, "ff", 0) == 0 && CmdTeach(t, "v", 0) == 0 &&
           CmdTeach(t, "verbose", 0) == 0 && CmdTeach(t, "version", 0) == 0;
    // clang-format on
}

Lists::~Lists() {
    CmdFreeValues(&values);
    CmdFreeFiles(&files);
}

// Returns the first broken rule after a parse, or "" when the lists fit the table they were parsed
// against.
std::string CheckLists(const OptionTable *t, const Lists &lists) {
    if (t->depth != 0) return "table depth " + std::to_string(t->depth) + " after the parse";
    std::set<std::string> seen;
    for (const OptionValue *v = lists.values; v != nullptr; v = v->next) {
        if (v->name == nullptr) return "an option value without a name";
        const OptionSpec *spec = t->specs;
        while (spec != nullptr && std::strcmp(spec->name, v->name) != 0) spec = spec->next;
        if (spec == nullptr) return std::string("value for an untaught name: ") + v->name;
        if (!seen.insert(v->name).second)
            return std::string("name twice in the values: ") + v->name;
        if (spec->nparam < 0) return std::string("the header key stored as a value: ") + v->name;
        // An option without parameters must have a null value and one with parameters must not:
        // nparam 0 with a text fails, and so does nparam 2 with null.
        if ((spec->nparam == 0) != (v->value == nullptr)) {
            return std::string("value presence does not fit the definition of ") + v->name;
        }
    }
    for (const StringList *f = lists.files; f != nullptr; f = f->next) {
        if (f->str == nullptr) return "an input file without a text";
    }
    return "";
}

// With max 2, the bytes of "a", NUL, "b", NUL, "c" give "a" and "b"; the rest is dropped. Empty
// input gives one empty text unless max is 0. A slash becomes an underscore, so no text can name a
// path through another directory.
std::vector<std::string> SplitAtNul(const uint8_t *data, size_t size, size_t max) {
    std::vector<std::string> out;
    if (max == 0) return out;
    out.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            if (out.size() == max) break;
            out.emplace_back();
        } else {
            out.back() += data[i] == '/' ? '_' : static_cast<char>(data[i]);
        }
    }
    return out;
}

// Unlike SplitAtNul, this keeps NUL bytes and the full length.
std::string Confined(const uint8_t *data, size_t size) {
    std::string out(reinterpret_cast<const char *>(data), size);
    for (char &c : out) {
        if (c == '/') c = '_';
    }
    return out;
}

}  // namespace hctest

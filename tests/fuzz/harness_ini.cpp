// SPDX-License-Identifier: MIT
// Fuzz harness of the ini files. A small model of the format (as the header
// ini/inifile.h describes it) says what each lookup, enumeration and change
// must give; where the model cannot be sure (invalid lines, NUL bytes,
// repeated names) only the rules that hold for every file are checked.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ini/ini.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/harness_local.h"

namespace hctest {

namespace {

enum class Kind { kBlank, kComment, kHeader, kVariable, kInvalid };

struct Line {
    // Kept with any CR and leading spaces, because the check after a change compares whole lines
    // as they stood.
    std::string raw;  // without its LF
    Kind kind = Kind::kBlank;
    std::string name;   // section or variable name
    std::string value;  // variable value
};

// Classifies a line: cut at its first CR, leading spaces skipped.
Line Classify(const std::string &raw) {
    Line line;
    line.raw = raw;
    // Without a CR, find gives npos and substr keeps the whole line.
    const std::string cut = raw.substr(0, raw.find('\r'));
    const size_t s = cut.find_first_not_of(' ');
    if (s == std::string::npos) return line;
    if (cut[s] == '#') {
        line.kind = Kind::kComment;
    } else if (cut[s] == '[') {
        // The first bracket closes the name, so "[a]b]" is section "a" and the rest of the line is
        // ignored.
        const size_t close = cut.find(']', s);
        if (close == std::string::npos) {
            line.kind = Kind::kInvalid;
        } else {
            line.kind = Kind::kHeader;
            line.name = cut.substr(s + 1, close - s - 1);
        }
    } else {
        // Only the first equals sign splits: "a=b=c" is variable "a" with value "b=c". Blanks
        // before the sign stay in the name.
        const size_t eq = cut.find('=', s);
        if (eq == std::string::npos) {
            line.kind = Kind::kInvalid;
        } else {
            line.kind = Kind::kVariable;
            line.name = cut.substr(s, eq - s);
            line.value = cut.substr(eq + 1);
        }
    }
    return line;
}

std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        // A last line without LF counts as a line, while a closing LF adds none: "a\nb" and
        // "a\nb\n" both give two lines. An empty line in the middle is kept.
        if (lf == std::string::npos) lf = text.size();
        out.push_back(text.substr(pos, lf - pos));
        pos = lf + 1;
    }
    return out;
}

// The file as the model reads it.
struct Model {
    std::vector<Line> lines;
    bool exact = true;  // no invalid line, no NUL byte

    explicit Model(const std::string &text) {
        exact = text.find('\0') == std::string::npos;
        for (const std::string &raw : SplitLines(text)) {
            lines.push_back(Classify(raw));
            if (lines.back().kind == Kind::kInvalid) exact = false;
        }
    }
    // [begin, end) of the first section called `section` (nullptr: the
    // unnamed one); begin is its header's index, or -1 for the unnamed one.
    bool Find(const char *section, long *begin, size_t *end) const {
        // The unnamed section always exists, even with no lines. For "a=1", "[s]", "b=2" it has
        // begin -1 and end 1, and "s" has begin 1 and end 3. In both cases begin + 1 is the first
        // line of the body.
        size_t i = 0;
        if (section == nullptr) {
            *begin = -1;
        } else {
            while (i < lines.size() &&
                   !(lines[i].kind == Kind::kHeader && lines[i].name == section)) {
                ++i;
            }
            if (i == lines.size()) return false;
            *begin = static_cast<long>(i++);
        }
        while (i < lines.size() && lines[i].kind != Kind::kHeader) ++i;
        *end = i;
        return true;
    }
    std::vector<std::string> Headers() const {
        std::vector<std::string> out;
        for (const Line &l : lines) {
            if (l.kind == Kind::kHeader) out.push_back(l.name);
        }
        return out;
    }
    // Variable names of a section in order (repeats kept).
    std::vector<std::string> Names(const char *section) const {
        std::vector<std::string> out;
        long b;
        size_t e;
        // A missing section gives an empty list, the same as a section without variables.
        if (!Find(section, &b, &e)) return out;
        for (size_t i = static_cast<size_t>(b + 1); i < e; ++i) {
            if (lines[i].kind == Kind::kVariable) out.push_back(lines[i].name);
        }
        return out;
    }
};

// An empty list and a single name count as unique.
bool Unique(std::vector<std::string> v) {
    for (size_t i = 0; i < v.size(); ++i) {
        for (size_t k = i + 1; k < v.size(); ++k) {
            if (v[i] == v[k]) return false;
        }
    }
    return true;
}

// A value of nothing but blanks, tabs and line ends counts as empty. Lookups expects the
// enumeration to pass over such a variable, while reading it by name must still work.
bool EmptyValue(const std::string &v) {
    return v.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string Hex(ErrorCode c) {
    char buf[16];
    // The longest result is "0x", eight digits and the NUL, 11 bytes in all.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(c));
    return buf;
}

// A handle that closes itself.
struct Handle {
    IniFile *h = nullptr;
    Handle() = default;
    ~Handle() {
        // Closes the file on every early return. A handle that was never opened, or is null again
        // after an explicit IniClose, is left alone.
        if (h != nullptr) IniClose(&h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

// A relative name: WriteScratch puts the file into the scratch directory, and the library and
// ReadBack find it there only while an InScratch object is alive.
const char *const kPath = "fuzz.ini";

std::string ReadBack() {
    std::string out;
    FILE *f = std::fopen(kPath, "rb");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Every lookup and enumeration on a read handle.
std::string Lookups(const Model &m, int report) {
    Handle r;
    ErrorCode rc = IniOpen(&r.h, kPath, 0, report);
    if (rc != 0 || r.h == nullptr) return "IniOpen of a readable file failed: " + Hex(rc);

    // Sections, with a name buffer that sometimes is too small.
    const std::vector<std::string> headers = m.Headers();
    // With repeated or doubtful names the order cannot be predicted, so then only termination and
    // the handling of the buffer are checked.
    const bool sections_exact = m.exact && Unique(headers);
    char out[600];
    std::string previous;
    size_t count = 0;
    for (;; ++count) {
        // A file with n headers can give at most n names, so getting this far means that the
        // enumeration goes round.
        if (count > headers.size()) return "IniNextSection does not come to an end";
        rc = IniNextSection(r.h, previous.c_str(), out, sizeof out);
        if (rc != 0) {
            // A name too long for the buffer must leave an empty text, not a cut one that could
            // pass for another section.
            if (CMN_ERR_PLAIN(rc) == INI_ERR_NO_SPACE && out[0] != '\0') {
                return "IniNextSection found no space but left a name";
            }
            break;
        }
        if (out[0] == '\0') break;
        if (sections_exact && (count >= headers.size() || headers[count] != out)) {
            return std::string("IniNextSection gave [") + out + "]";
        }
        // The name is copied because the next call writes into out while it still needs the
        // previous name to go on from.
        previous = out;
    }
    // Two early ends are legitimate: an empty header name looks just like the end mark, and a name
    // of 600 or more characters does not fit with its NUL.
    if (sections_exact && rc == 0 && count < headers.size() && !headers[count].empty() &&
        headers[count].size() < sizeof out) {
        return "IniNextSection ended early, before [" + headers[count] + "]";
    }
    // By kind: crash and termination only.
    const char *prev = nullptr;
    // The 64-byte buffer makes the lack of space more frequent here than with the 600 bytes above.
    for (size_t k = 0; k <= headers.size(); ++k) {
        if (IniNextSectionOfKind(r.h, nullptr, prev, out, 64) != 0 || out[0] == '\0') break;
        previous = out;
        prev = previous.c_str();
    }

    // Variables and lookups of the unnamed section and each first section.
    std::vector<const char *> sections = {nullptr};
    // The pointers refer to the strings in headers, which must not change while they are in use.
    for (const std::string &h : headers) sections.push_back(h.c_str());
    // Bounds the time for files with very many headers, since each section is read through several
    // times.
    if (sections.size() > 24) sections.resize(24);
    for (const char *section : sections) {
        long b;
        size_t e;
        if (!m.Find(section, &b, &e)) continue;  // a name holding a NUL byte
        if (section != nullptr && static_cast<size_t>(b) != 0) {
            // Only the first section of a name is addressed.
            bool first = true;
            for (size_t i = 0; i < static_cast<size_t>(b); ++i) {
                if (m.lines[i].kind == Kind::kHeader && m.lines[i].name == section) first = false;
            }
            if (!first) continue;
        }
        const std::vector<std::string> names = m.Names(section);
        const bool exact = m.exact && Unique(names) && Unique(headers);
        std::vector<std::string> expected;
        for (size_t i = static_cast<size_t>(b + 1); i < e; ++i) {
            const Line &l = m.lines[i];
            // Variables with an empty value are left out, because the enumeration must skip them.
            if (l.kind == Kind::kVariable && !EmptyValue(l.value)) expected.push_back(l.name);
        }
        std::string prev_name;
        size_t n = 0;
        for (;; ++n) {
            if (n > names.size()) {
                // Where names repeat, going on from a name may lead back to an earlier one, so
                // only an exact model treats this as an error.
                if (exact) return "IniNextVariable does not come to an end";
                break;
            }
            // A null name asks for the first variable; after that the last name found is handed
            // back.
            rc = IniNextVariable(r.h, section, n == 0 ? nullptr : prev_name.c_str(), out,
                                 sizeof out);
            if (rc != 0 || out[0] == '\0') break;
            if (exact && (n >= expected.size() || expected[n] != out)) {
                return std::string("IniNextVariable gave ") + out;
            }
            prev_name = out;
        }
        if (exact && rc == 0 && n < expected.size() && !expected[n].empty() &&
            expected[n].size() < sizeof out) {
            return "IniNextVariable ended early, before " + expected[n];
        }
        // Every name the model knows, looked up.
        for (const std::string &name : names) {
            if (name.empty()) continue;  // "=value": nothing to look up by
            std::string want;
            for (size_t i = static_cast<size_t>(b + 1); i < e; ++i) {
                if (m.lines[i].kind == Kind::kVariable && m.lines[i].name == name) {
                    // Later definitions overwrite earlier ones, so for "a=1" and "a=2" the lookup
                    // must give "2".
                    want = m.lines[i].value;
                }
            }
            char *value = nullptr;
            rc = IniReadVariable(r.h, section, name.c_str(), &value);
            // The read itself is still made for a file with doubtful lines; only its result is not
            // judged.
            if (!m.exact) continue;
            if (rc != 0) return "IniReadVariable of " + name + " failed: " + Hex(rc);
            if (value == nullptr || want != value) return "IniReadVariable of " + name;
        }
        char *value = nullptr;
        rc = IniReadVariable(r.h, section, "fz_none", &value);
        bool known = false;
        // The input may happen to define this very name, and then the lookup is right to find it.
        for (const std::string &name : names) known = known || name == "fz_none";
        if (m.exact && !known && CMN_ERR_PLAIN(rc) != INI_ERR_NO_VARIABLE) {
            return "a missing variable gave " + Hex(rc);
        }
    }
    // Reading on line by line from the start of the file.
    std::rewind(r.h->file);
    for (size_t k = 0; k <= m.lines.size(); ++k) {
        // An error or an empty name ends the loop only at the end of the file, so one bad line
        // does not hide those after it. The line count bounds the loop in any case.
        if (IniNextVariableName(r.h, out, 32) != 0 && std::feof(r.h->file)) break;
        if (out[0] == '\0' && std::feof(r.h->file)) break;
    }
    return "";
}

// Names, values and sections to change, valid and not.
// clang-format off
const char *const kNewNames[] = {"fz_name", "a", "name with blanks ", "x]", "=bad", " lead",
                                 "#c", "[s", "", "a\nb", "cr\r"};
// The null at the end stands for a removal, so a set can turn into one too.
const char *const kValues[] = {"v", "", "a=b", " spaced ", "[x]", "#not a comment",
                               "line\nbreak", "cr\r", nullptr};
const char *const kNewSections[] = {"fz-new", "", "with space", "br]acket", "lf\n"};
// clang-format on

bool Writable(const char *text, bool is_name, bool is_section) {
    // Null is a valid choice here: the unnamed section, or a value that asks for a removal.
    if (text == nullptr) return true;
    const std::string s(text);
    if (s.find_first_of("\r\n") != std::string::npos) return false;
    // A section name may be empty or hold blanks, but a bracket inside it would end the name early
    // when the line is read back.
    if (is_section) return s.find(']') == std::string::npos;
    if (is_name) {
        if (s.empty() || s.find('=') != std::string::npos) return false;
        // A line starting like this would not be read back as the same variable: a leading space
        // is skipped, "#" makes a comment and "[" starts a header.
        if (s[0] == ' ' || s[0] == '\t' || s[0] == '#' || s[0] == '[') return false;
    }
    return true;
}

std::vector<std::string> Raw(const std::vector<Line> &lines) {
    std::vector<std::string> out;
    for (const Line &l : lines) out.push_back(l.raw);
    return out;
}

}  // namespace

std::string RunIni(const uint8_t *data, size_t size) {
    if (size < 4) return "";
    // The low two bits pick the change and the next bit the report flag: a first byte of 6 gives
    // op 2 and report 1.
    const int op = data[0] % 4;
    const int report = (data[0] >> 2) & 1;
    const std::string content(reinterpret_cast<const char *>(data) + 4, size - 4);
    if (!WriteScratch(kPath, content)) return "cannot write the ini file";
    QuietHooks hooks;
    InScratch here;
    if (!here.ok()) return "cannot enter the scratch directory";
    // Built from the content before the change; all line indexes below refer to this state.
    const Model m(content);

    std::string broken = Lookups(m, report);
    // The findings of the error hook count only after the lookups themselves have passed.
    if (broken.empty()) broken = QuietHooks::broken;
    if (!broken.empty()) return broken;

    // The change's section, name and value.
    const std::vector<std::string> headers = m.Headers();
    const size_t nsec = headers.size() + 1 + sizeof kNewSections / sizeof kNewSections[0];
    // 0 is the unnamed section, then come the file's headers, then the five fixed names. With two
    // headers there are 8 choices, and a pick of 4 gives kNewSections[4 - 2 - 1], the empty name.
    const size_t pick = data[1] % nsec;
    const char *section = nullptr;
    bool new_section = false;
    if (pick >= 1 && pick <= headers.size()) {
        section = headers[pick - 1].c_str();
    } else if (pick > headers.size()) {
        section = kNewSections[pick - headers.size() - 1];
        new_section = true;
    }
    const std::vector<std::string> names = m.Names(section);
    const size_t nname = names.size() + sizeof kNewNames / sizeof kNewNames[0];
    const size_t pick_name = data[2] % nname;
    // The variables of the chosen section come first, then the fixed names, so both changes to
    // existing variables and additions occur.
    const char *name =
        pick_name < names.size() ? names[pick_name].c_str() : kNewNames[pick_name - names.size()];
    const char *value = kValues[data[3] % (sizeof kValues / sizeof kValues[0])];

    long b = -1;
    size_t e = 0;
    const bool exists = m.Find(section, &b, &e);
    if (new_section && exists) new_section = false;  // the file has one of that name already

    ErrorCode rc;
    {
        Handle w;
        // Opened for update only after Lookups has closed its own read handle.
        rc = IniOpen(&w.h, kPath, 1, 1);
        if (rc != 0 || w.h == nullptr) return "IniOpen for update failed: " + Hex(rc);
        switch (op) {
            case 0:
            case 1:
                // Op 0 removes as well when the value picked is null.
                rc = IniWriteVariable(w.h, section, name, op == 1 ? nullptr : value);
                break;
            case 2:
                rc = IniDeleteVariable(w.h, section, name);
                break;
            default:
                rc = IniDeleteSection(w.h, section);
                break;
        }
        if (!QuietHooks::broken.empty()) return QuietHooks::broken;
        // Closed before the file is read back, and with its result checked, which the destructor
        // could not pass on.
        if (w.h != nullptr && IniClose(&w.h) != 0) return "IniClose after the change failed";
    }
    const std::string after = ReadBack();
    if (rc != 0) {
        // Compared byte for byte, so a refused change may not even alter the line ends.
        if (after != content) return "a failed change (" + Hex(rc) + ") changed the file";
        if ((rc & CMN_ERR_REPORTED) == 0) return "a failed change was not reported: " + Hex(rc);
    }
    // Where the description leaves the outcome open, only the rules above
    // are checked: a name beginning with a tab (a blank or not), and a
    // removal by a NULL value of a name that could not be written.
    if (!m.exact || name[0] == '\t' || (op == 1 && !Writable(name, true, false))) return "";

    // What the change must leave, line by line.
    std::vector<std::string> want = Raw(m.lines);
    ErrorCode want_rc = 0;
    const char *written_value = op == 1 ? nullptr : value;
    if (op <= 1) {
        // Bad arguments are judged before the section is looked for, so an unwritable name gives
        // this code even when the section is missing.
        if (!Writable(name, true, false) || !Writable(written_value, false, false) ||
            !Writable(section, false, true)) {
            want_rc = INI_ERR_INVALID_LINE;
        } else if (!exists) {
            // A new section is set off by an empty line unless the file was empty. Setting fz_name
            // to "v" in a new section "fz-new" of a file "a=1" must give "a=1", "", "[fz-new]",
            // "fz_name=v".
            if (!content.empty()) want.push_back("");
            want.push_back(std::string("[") + section + "]");
            // A removal from a missing section still adds the header, followed by an empty line.
            want.push_back(written_value != nullptr ? std::string(name) + "=" + written_value : "");
        } else {
            std::vector<size_t> defs;
            // Ends up as the last variable of the section, so that a new one goes after it and
            // before trailing comments and blank lines.
            size_t last_var = static_cast<size_t>(b);  // the header, or -1 as size_t
            for (size_t i = static_cast<size_t>(b + 1); i < e; ++i) {
                if (m.lines[i].kind != Kind::kVariable) continue;
                last_var = i;
                if (m.lines[i].name == name) defs.push_back(i);
            }
            std::vector<std::string> next;
            const std::string line = std::string(name) + "=" + (written_value ? written_value : "");
            // The new line takes the place of the last definition, or else follows the last
            // variable or the header. For "[s]", "a=1", "b=2", "a=3", setting a to 9 drops both
            // definitions and gives "[s]", "b=2", "a=9".
            const size_t at = !defs.empty() ? defs.back()
                              : (b < 0 && last_var == static_cast<size_t>(-1))
                                  ? static_cast<size_t>(-1)
                                  : last_var;
            // The unnamed section has no header to follow, so without variables its first one goes
            // to the top of the file. This value of at matches no index in the loop.
            if (written_value != nullptr && at == static_cast<size_t>(-1)) next.push_back(line);
            for (size_t i = 0; i < want.size(); ++i) {
                bool is_def = false;
                for (size_t d : defs) is_def = is_def || d == i;
                // On a removal all definitions go and nothing takes their place; if there were
                // none, the file must stay as it was and the call must succeed.
                if (!is_def) next.push_back(want[i]);
                if (written_value != nullptr && i == at) next.push_back(line);
            }
            want = next;
        }
    } else if (op == 2) {
        // The value e means not found. Unlike a set, which replaces all definitions, this deletes
        // only the first, and a missing variable is an error.
        size_t def = e;
        if (exists) {
            for (size_t i = static_cast<size_t>(b + 1); i < e && def == e; ++i) {
                if (m.lines[i].kind == Kind::kVariable && m.lines[i].name == name) def = i;
            }
        }
        if (!exists) {
            want_rc = INI_ERR_NO_SECTION;
        } else if (def == e) {
            want_rc = INI_ERR_NO_VARIABLE;
        } else {
            want.erase(want.begin() + static_cast<long>(def));
        }
    } else {
        if (!exists) {
            want_rc = INI_ERR_NO_SECTION;
        } else {
            // Up to the next line beginning with '[' after blanks.
            size_t from = b < 0 ? 0 : static_cast<size_t>(b);
            // Starts behind the section's own header, which would otherwise end the search at
            // once. Comments and blank lines go with the section: deleting "a" from "[a]", "x=1",
            // "", "[b]" leaves "[b]".
            size_t to = b < 0 ? 0 : from + 1;
            while (to < m.lines.size()) {
                const std::string &raw = m.lines[to].raw;
                const size_t s = raw.find_first_not_of(' ');
                if (s != std::string::npos && raw[s] == '[') break;
                ++to;
            }
            want.erase(want.begin() + static_cast<long>(from),
                       want.begin() + static_cast<long>(to));
        }
    }
    // The returned code carries the reported mark, so it is compared without it.
    if (CMN_ERR_PLAIN(rc) != want_rc) {
        return "the change gave " + Hex(rc) + ", expected " + Hex(want_rc);
    }
    if (rc != 0) return "";
    // Compared by lines, so a missing LF at the end of the file makes no difference.
    if (SplitLines(after) != want) return "the file after the change is not what it must be";

    // A fresh handle sees the change.
    if (op <= 1) {
        // A new handle has to read the file itself, so nothing held by the closed one can hide a
        // wrong result.
        Handle r;
        if (IniOpen(&r.h, kPath, 0, 0) != 0 || r.h == nullptr) return "reopening failed";
        char *got = nullptr;
        rc = IniReadVariable(r.h, section, name, &got);
        if (written_value != nullptr) {
            if (rc != 0 || got == nullptr || std::strcmp(got, written_value) != 0) {
                return "the value written is not read back";
            }
        } else if (CMN_ERR_PLAIN(rc) != INI_ERR_NO_VARIABLE) {
            // After a successful removal no definition may be left, so the lookup must fail with
            // exactly this code.
            return "a removed variable is still read";
        }
    }
    // The reads just made may have set this as well.
    return QuietHooks::broken;
}

}  // namespace hctest

// SPDX-License-Identifier: MIT
// C++ face of the library, ini files: hccommon::ini_file owns an IniFile
// (ini/inifile.h) and closes it with IniClose. Every operation is one or a
// few of the C calls, with all they promise: the lock of each call, the
// journal and the flushes of each change, the undoing of a stopped change by
// the next call. The face keeps no copy of the file; a value is copied out of
// the handle's buffer into the std::string it returns.
//
//     hccommon::ini_file ini = hccommon::ini_file::open("app.ini", hccommon::open_mode::update);
//     std::optional<std::string> speed = ini.get("device", "speed");
//     ini.set("device", "speed", "3");
//     for (std::string_view section : ini.sections()) ...
//     for (const hccommon::ini_entry &e : ini.entries("device")) ...
//
// A section is named by its text, or hccommon::unnamed for the variables
// before the first header line.
//
// The listings go through the C enumerations, one C call per name, each call
// holding the file's lock for itself only, so another program may change the
// file between two of them. A name then comes from the file as it was or as
// it is, never from half of a change. sections() gives views of the names
// (IniNextSection), valid until the next increment; it reads up to 32 names
// ahead in one go (one lock of the face for all of them), and a C call may be
// answered from the block of the file the handle read last, so the names of
// a listing are those of the file as it was when they were read, up to 32
// steps and one block before they are given. entries() reads one name per
// step (IniNextVariable) and that name's value with IniReadVariable, each
// under its own lock, so the value is the one the file holds at that step.
// Each read continues after the name read last: what lies before it is not
// seen again, a section or variable added after it is seen once a read gets
// there, and when the name read last is no longer in the file the next read
// fails (INI_ERR_NO_SECTION, INI_ERR_NO_VARIABLE: the exception from the
// increment once the names read before it have been given, or the
// error_code of the listing, which then ends). A listing ends at a section
// with an empty name ("[]"), which the C enumeration cannot tell from the
// end. One section listing at a time per ini_file (the C calls share the
// resumption point); entry listings and changes through the same ini_file
// may run inside it (after erase_section the listing goes on in the file
// opened again). A change through the same ini_file while an entry listing
// runs makes its next step continue from where the changed file puts the
// name read last.
#ifndef HCCOMMON_INI_HPP
#define HCCOMMON_INI_HPP

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <hccommon/ini/inicodes.h>
#include <hccommon/ini/inifile.h>

#include "error.hpp"

namespace hccommon {

enum class open_mode {
    read,   // reading only
    update  // reading and changing; a missing file is created empty
};

struct unnamed_section {
    explicit constexpr unnamed_section() = default;
};
// The variables before the first header line.
inline constexpr unnamed_section unnamed{};

// A section: a name (a view, kept for the call) or the unnamed one.
class section_ref {
  public:
    section_ref(unnamed_section) noexcept {}
    section_ref(std::string_view name) noexcept : name_(name), named_(true) {}
    section_ref(const char *name) noexcept : name_(name), named_(true) {}
    section_ref(const std::string &name) noexcept : name_(name), named_(true) {}
    bool named() const noexcept { return named_; }
    std::string_view name() const noexcept { return name_; }

  private:
    std::string_view name_;
    bool named_ = false;
};

// One variable of a section: its name as written and its value exactly as
// written after the '=' (as IniReadVariable gives it).
struct ini_entry {
    std::string name;
    std::string value;
};

namespace detail {

// A section's text for the C calls: NULL for the unnamed one.
class c_section {
  public:
    explicit c_section(section_ref s) : text_(s.name()), named_(s.named()) {}
    bool ok() const noexcept { return text_.ok(); }
    const char *get() const noexcept { return named_ ? text_.get() : nullptr; }

  private:
    c_text text_;
    bool named_;
};

// A missing or unreadable file opened for reading: the C call makes no
// handle and reports nothing; the face fails with "Cannot open <path>".
inline ErrorCode refuse_absent(capture &c, std::string_view path) {
    std::string text = category().message(CMN_ERR_CANNOT_OPEN);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    c.note(CMN_ERR_CANNOT_OPEN, std::move(text));
    return CMN_ERR_CANNOT_OPEN;
}

// A name copied out of an enumeration's buffer, which grows while the C call
// says INI_ERR_NO_SPACE. `call(out, size)` makes the call; `again()` puts back
// what a refused call changed.
template <typename Call, typename Again>
ErrorCode enumerate(capture &c, std::string &buffer, Call &&call, Again &&again) {
    if (buffer.size() < 256) buffer.resize(256);
    for (;;) {
        const ErrorCode rc = call(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (CMN_ERR_PLAIN(rc) != INI_ERR_NO_SPACE || buffer.size() > 0x3fffffff) return rc;
        c.forget();
        again();
        buffer.resize(buffer.size() * 2);
    }
}

// The input iterator of a listing read as it goes: `Range` holds the current
// element in current_, makes the next one current with step() and sets done_
// at the end; an iterator at the end holds no range.
template <typename Range, typename Value>
class listing_iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value *;
    using reference = const Value &;

    listing_iterator() noexcept = default;
    const Value &operator*() const noexcept { return range_->current_; }
    const Value *operator->() const noexcept { return &range_->current_; }
    listing_iterator &operator++() {
        range_->step();
        if (range_->done_) range_ = nullptr;
        return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const listing_iterator &a, const listing_iterator &b) noexcept {
        return a.range_ == b.range_;
    }
    friend bool operator!=(const listing_iterator &a, const listing_iterator &b) noexcept {
        return a.range_ != b.range_;
    }

  private:
    friend Range;
    explicit listing_iterator(Range *range) noexcept : range_(range) {}
    Range *range_ = nullptr;
};

}  // namespace detail

class ini_file;

// The sections of a file in file order, both of one name included; input
// iterators, *it the section's name as a view, valid until the next
// increment. The names are read ahead, up to 32 C calls at a time, so that
// the lock the face takes around them is paid once for all of them. The
// throwing form throws from begin() and from ++ once the names read before
// a failure have been given; the error_code form then sets the code and ends
// the listing.
class section_range {
  public:
    using iterator = detail::listing_iterator<section_range, std::string_view>;

    // Starts the listing (the first C calls).
    iterator begin() {
        if (ec_ != nullptr) ec_->clear();
        step();
        return done_ ? iterator() : iterator(this);
    }
    iterator end() noexcept { return iterator(); }

  private:
    friend class ini_file;
    friend iterator;
    static constexpr int read_ahead = 32;

    // `h` is the owner's handle pointer, read at each call: the owner may
    // open its file again meanwhile (erase_section).
    section_range(IniFile *const *h, std::error_code *ec) noexcept : h_(h), ec_(ec) {}

    // Makes the next name current, or ends the listing.
    void step() {
        if (given_) {
            at_ += current_.size() + 1;
            ++index_;
        }
        if (at_ >= end_ && !ended_ && !failed_) fill();
        if (at_ < end_) {
            current_ = std::string_view(names_.data() + at_, sizes_[index_]);
            given_ = true;
            done_ = false;
            return;
        }
        done_ = true;
        if (!failed_) return;
        if (ec_ != nullptr) {
            *ec_ = make_error_code(failure_code_);
        } else if (failure_) {
            throw *failure_;
        }
    }

    // Reads the next names behind the last one read, which moves to the
    // front to continue from; a failure is kept for after the names read
    // before it.
    void fill() {
        if (ec_ != nullptr) {
            try {
                detail::capture c;
                failure_code_ = CMN_ERR_PLAIN(read(c));
            } catch (const std::bad_alloc &) {
                failure_code_ = CMN_ERR_NO_MEMORY;
            }
        } else {
            detail::capture c;
            failure_code_ = CMN_ERR_PLAIN(read(c));
            if (failure_code_ != 0) failure_.emplace(c.failure(failure_code_));
        }
        failed_ = failure_code_ != 0;
    }

    ErrorCode read(detail::capture &c) {
        std::size_t previous = 0;
        std::size_t pos = 0;
        if (started_) {
            const std::size_t n = last_size_;
            std::memmove(&names_[0], names_.data() + last_, n + 1);
            pos = n + 1;
        }
        at_ = pos;
        end_ = pos;
        index_ = 0;
        for (int k = 0; k < read_ahead; ++k) {
            if (names_.size() < pos + 256) names_.resize(std::max(pos + 256, names_.size() * 2));
            for (;;) {
                const std::size_t room = std::min<std::size_t>(names_.size() - pos, 0x7fffffff);
                const ErrorCode rc =
                    IniNextSection(*h_, started_ ? names_.data() + previous : nullptr, &names_[pos],
                                   static_cast<std::int32_t>(room));
                if (CMN_ERR_PLAIN(rc) == INI_ERR_NO_SPACE && names_.size() < 0x3fffffff) {
                    c.forget();
                    names_.resize(names_.size() * 2);
                    continue;
                }
                if (CMN_ERR_PLAIN(rc) != 0) return rc;
                break;
            }
            const std::size_t n = std::strlen(names_.data() + pos);
            if (n == 0) {
                ended_ = true;
                return 0;
            }
            started_ = true;
            previous = pos;
            last_ = pos;
            last_size_ = n;
            sizes_[static_cast<std::size_t>(k)] = n;
            pos += n + 1;
            end_ = pos;
        }
        return 0;
    }

    IniFile *const *h_;
    std::error_code *ec_;
    std::string names_;     // the names read ahead, each ending in its NUL
    std::size_t at_ = 0;    // where the current name starts
    std::size_t end_ = 0;   // past the last name read
    std::size_t last_ = 0;  // where the last name read starts
    std::size_t last_size_ = 0;
    std::size_t sizes_[read_ahead] = {};  // the lengths of the names read
    std::size_t index_ = 0;               // the current name's among them
    std::string_view current_;
    std::optional<error> failure_;
    ErrorCode failure_code_ = 0;
    bool started_ = false;  // a name was read: the C calls continue after it
    bool given_ = false;    // current_ holds a name
    bool ended_ = false;    // the C enumeration reached the end
    bool failed_ = false;
    bool done_ = true;
};

// The variables of a section whose value is not empty, in file order (a name
// defined twice comes twice, with the value a lookup gives); input iterators,
// *it an ini_entry. Throws or ends as section_range does.
class entry_range {
  public:
    using iterator = detail::listing_iterator<entry_range, ini_entry>;

    iterator begin() {
        if (ec_ != nullptr) ec_->clear();
        step();
        return done_ ? iterator() : iterator(this);
    }
    iterator end() noexcept { return iterator(); }

  private:
    friend class ini_file;
    friend iterator;
    entry_range(IniFile *const *h, section_ref s, std::error_code *ec)
        : h_(h), ec_(ec), section_(s.name()), named_(s.named()) {}

    void step() {
        done_ = true;
        if (ec_ != nullptr) {
            detail::run(*ec_, [&](detail::capture &c) { return next(c); });
            if (*ec_) done_ = true;
        } else {
            detail::run([&](detail::capture &c) { return next(c); });
        }
    }
    ErrorCode next(detail::capture &c) {
        if (!section_.ok()) return detail::refuse_text(c);
        const char *section = named_ ? section_.get() : nullptr;
        const char *previous = started_ ? current_.name.c_str() : nullptr;
        IniFile *h = *h_;
        const std::int32_t lines = h != nullptr ? h->lines : 0;
        ErrorCode rc = detail::enumerate(
            c, buffer_,
            [&](char *out, std::int32_t size) {
                return IniNextVariable(h, section, previous, out, size);
            },
            [&] { h->lines = lines; });
        if (CMN_ERR_PLAIN(rc) != 0) return rc;
        started_ = true;
        const std::size_t n = std::strlen(buffer_.data());
        if (n == 0) return 0;
        current_.name.assign(buffer_.data(), n);
        char *value = nullptr;
        rc = IniReadVariable(h, section, current_.name.c_str(), &value);
        if (CMN_ERR_PLAIN(rc) != 0) return rc;
        current_.value.assign(value);
        done_ = false;
        return 0;
    }

    IniFile *const *h_;
    std::error_code *ec_;
    detail::c_text section_;
    bool named_;
    std::string buffer_;
    ini_entry current_;
    bool started_ = false;
    bool done_ = true;
};

class ini_file {
  public:
    // No file; every operation but open fails with INI_ERR_INTERNAL.
    ini_file() noexcept = default;
    // Takes over a handle made by IniOpen. The face's messages have their
    // arguments when the handle's `report` is 1, as open() makes it.
    explicit ini_file(IniFile *adopt) noexcept : h_(adopt) {}
    ~ini_file() {
        if (h_ != nullptr) {
            detail::capture quiet;  // a failed close is only shown by close()
            IniClose(&h_);
        }
    }
    ini_file(ini_file &&other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    ini_file &operator=(ini_file &&other) noexcept {
        if (this != &other) {
            ini_file gone(std::exchange(h_, std::exchange(other.h_, nullptr)));
        }
        return *this;
    }
    ini_file(const ini_file &) = delete;
    ini_file &operator=(const ini_file &) = delete;

    // IniOpen with `report` 1; a file missing or unreadable for reading fails
    // with CMN_ERR_CANNOT_OPEN "Cannot open <path>" (the C call gives no
    // handle then and reports nothing). Fails as IniOpen does otherwise
    // (INI_ERR_IS_DIRECTORY, CMN_ERR_CANNOT_WRITE, CMN_ERR_CANNOT_OPEN,
    // CMN_ERR_NO_MEMORY); nothing is created then.
    static ini_file open(std::string_view path, open_mode mode = open_mode::read) {
        ini_file f;
        detail::run([&](detail::capture &c) { return f.open(c, path, mode); });
        return f;
    }
    static ini_file open(std::string_view path, open_mode mode, std::error_code &ec) noexcept {
        ini_file f;
        detail::run(ec, [&](detail::capture &c) { return f.open(c, path, mode); });
        return f;
    }

    // The value of the last line of `section` that defines `name`, exactly as
    // written after the '=' (IniReadVariable); nothing when the section or the
    // variable is missing. Fails with the reading failures (CMN_ERR_CANNOT_READ,
    // CMN_ERR_NO_MEMORY, INI_ERR_FILE_BUSY) and INI_ERR_INVALID_LINE.
    std::optional<std::string> get(section_ref section, std::string_view name) {
        std::optional<std::string> value;
        detail::run([&](detail::capture &c) { return get(c, section, name, value); });
        return value;
    }
    std::optional<std::string> get(section_ref section, std::string_view name,
                                   std::error_code &ec) noexcept {
        std::optional<std::string> value;
        detail::run(ec, [&](detail::capture &c) { return get(c, section, name, value); });
        return value;
    }

    // Sets `name` to `value` in `section` (IniWriteVariable: the section made
    // when missing; locked, journalled and flushed; all or nothing). Fails as
    // IniWriteVariable does; the file is then as it was.
    void set(section_ref section, std::string_view name, std::string_view value) {
        detail::run([&](detail::capture &c) { return set(c, section, name, value); });
    }
    void set(section_ref section, std::string_view name, std::string_view value,
             std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return set(c, section, name, value); });
    }

    // Removes the first line of `section` that defines `name`
    // (IniDeleteVariable). Returns false when there is none (nothing changes).
    bool erase(section_ref section, std::string_view name) {
        bool erased = false;
        detail::run([&](detail::capture &c) { return erase(c, section, name, erased); });
        return erased;
    }
    bool erase(section_ref section, std::string_view name, std::error_code &ec) noexcept {
        bool erased = false;
        detail::run(ec, [&](detail::capture &c) { return erase(c, section, name, erased); });
        return erased;
    }

    // Removes the first section called `section` with its lines
    // (IniDeleteSection); false when there is none. The C call leaves the
    // handle without its stream, so the file is opened again for update and
    // the ini_file stays usable; when that fails the section is gone, the
    // ini_file is closed and the opening's failure is the result.
    bool erase_section(section_ref section) {
        bool erased = false;
        detail::run([&](detail::capture &c) { return erase_section(c, section, erased); });
        return erased;
    }
    bool erase_section(section_ref section, std::error_code &ec) noexcept {
        bool erased = false;
        detail::run(ec, [&](detail::capture &c) { return erase_section(c, section, erased); });
        return erased;
    }

    // The listings (see the top of this header). The ranges refer to this
    // ini_file (and `ec`), which must outlive them.
    section_range sections() noexcept { return section_range(&h_, nullptr); }
    section_range sections(std::error_code &ec) noexcept { return section_range(&h_, &ec); }
    entry_range entries(section_ref section) { return entry_range(&h_, section, nullptr); }
    entry_range entries(section_ref section, std::error_code &ec) {
        return entry_range(&h_, section, &ec);
    }

    // Closes the file (IniClose); the ini_file is then empty whatever the
    // result. Fails with CMN_ERR_CANNOT_WRITE when closing a file opened for
    // update fails; the destructor closes silently.
    void close() {
        detail::run([&](detail::capture &) { return h_ != nullptr ? IniClose(&h_) : 0; });
    }
    void close(std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &) { return h_ != nullptr ? IniClose(&h_) : 0; });
    }

    bool is_open() const noexcept { return h_ != nullptr; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    // The path as given to open(); empty when closed.
    std::string_view path() const noexcept {
        return h_ != nullptr ? std::string_view(h_->path) : std::string_view();
    }
    IniFile *c_handle() const noexcept { return h_; }
    IniFile *release() noexcept { return std::exchange(h_, nullptr); }

  private:
    ErrorCode open(detail::capture &c, std::string_view path, open_mode mode) {
        detail::c_text p(path);
        if (!p.ok()) return detail::refuse_text(c);
        IniFile *h = nullptr;
        const ErrorCode rc = IniOpen(&h, p.get(), mode == open_mode::update ? 1 : 0, 1);
        if (CMN_ERR_PLAIN(rc) != 0) return rc;
        if (h == nullptr) return detail::refuse_absent(c, path);
        ini_file gone(std::exchange(h_, h));
        return 0;
    }
    ErrorCode get(detail::capture &c, section_ref section, std::string_view name,
                  std::optional<std::string> &out) {
        detail::c_section s(section);
        detail::c_text n(name);
        if (!s.ok() || !n.ok()) return detail::refuse_text(c);
        char *value = nullptr;
        const ErrorCode rc = IniReadVariable(h_, s.get(), n.get(), &value);
        switch (CMN_ERR_PLAIN(rc)) {
            case 0:
                out.emplace(value);
                return 0;
            case INI_ERR_NO_SECTION:
            case INI_ERR_NO_VARIABLE:
                return 0;
            default:
                return rc;
        }
    }
    ErrorCode set(detail::capture &c, section_ref section, std::string_view name,
                  std::string_view value) {
        detail::c_section s(section);
        detail::c_text n(name);
        detail::c_text v(value);
        if (!s.ok() || !n.ok() || !v.ok()) return detail::refuse_text(c);
        return IniWriteVariable(h_, s.get(), n.get(), v.get());
    }
    ErrorCode erase(detail::capture &c, section_ref section, std::string_view name, bool &erased) {
        detail::c_section s(section);
        detail::c_text n(name);
        if (!s.ok() || !n.ok()) return detail::refuse_text(c);
        const ErrorCode rc = IniDeleteVariable(h_, s.get(), n.get());
        const ErrorCode plain = CMN_ERR_PLAIN(rc);
        if (plain == INI_ERR_NO_SECTION || plain == INI_ERR_NO_VARIABLE) return 0;
        erased = plain == 0;
        return rc;
    }
    ErrorCode erase_section(detail::capture &c, section_ref section, bool &erased) {
        detail::c_section s(section);
        if (!s.ok()) return detail::refuse_text(c);
        const ErrorCode rc = IniDeleteSection(h_, s.get());
        const ErrorCode plain = CMN_ERR_PLAIN(rc);
        if (plain == INI_ERR_NO_SECTION) return 0;
        erased = plain == 0;
        if (h_ == nullptr || h_->file != nullptr) return rc;
        // The stream is closed (the section is gone): the same file again.
        const std::string path(h_->path);
        IniClose(&h_);
        IniFile *again = nullptr;
        const ErrorCode reopened = IniOpen(&again, path.c_str(), 1, 1);
        h_ = again;
        return plain != 0 ? rc : reopened;
    }

    IniFile *h_ = nullptr;
};

}  // namespace hccommon

#endif

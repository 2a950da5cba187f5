// SPDX-License-Identifier: MIT
// C++ face of the library, options: hccommon::option_table owns an
// OptionTable (cmd/cmdteach.h) and teaches it in types that the compiler
// checks, hccommon::option_values owns a parsed-option list (which an ini
// section can add to), and parse() gives a parse_result with the values and
// the input files.
//
//     hccommon::option_table table;                    // installs ZorKleenex, as CmdCreateTable
//     table.key("o").text();                           // one text
//     table.key("speed").integer(0, 3);                // an integer in 0..3
//     table.key("scale").real(0.5, 2.5);               // a float in 0.5..2.5
//     table.key("mode").text().one_of({"slow", "fast"});
//     table.key("copies").one_of({1, 2, 4});           // permitted integers
//     table.flag("ff");
//     hccommon::parse_result r = table.parse(argc, argv);
//
// A teaching passes CmdTeach the argument types its variable list reads: int
// bounds and values for integer(), double ones for real(), texts for
// one_of(). What would be read wrongly, or what the parser cannot check, does
// not compile: integer(0.5, 2.5), integer("0", "3"), text().one_of({1, 2}),
// one_of({1, 2.5}), real().one_of(...). Teaching the
// same name again follows CmdTeach's rules (permitted texts are added).
//
// A key_builder (what key() returns) keeps the name as a view: use it in the
// same expression. The views a parse_result hands out (names, values, file
// names) live as long as its lists, until they are changed.
#ifndef HCCOMMON_OPTIONS_HPP
#define HCCOMMON_OPTIONS_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <hccommon/cmd/cmdparse.h>
#include <hccommon/cmd/cmdparse_ini.h>
#include <hccommon/cmd/cmdteach.h>

#include "error.hpp"
#include "ini.hpp"
#include "list.hpp"

namespace hccommon {

namespace detail {

// Permitted values go through CmdTeach's variable list in one call, so their
// number is fixed at compile time: one instance per count up to this.
inline constexpr std::size_t max_permitted = 32;

template <typename T, std::size_t... I>
ErrorCode teach_values(OptionTable *t, const char *name, int type, const T *v,
                       std::index_sequence<I...>) {
    return CmdTeach(t, name, 1, type, CMD_CHECK_ALLOWED, static_cast<int>(sizeof...(I)), v[I]...);
}

template <typename T, std::size_t N>
ErrorCode teach_n(OptionTable *t, const char *name, int type, const T *v) {
    return teach_values(t, name, type, v, std::make_index_sequence<N>());
}

template <typename T, std::size_t... N>
constexpr auto teach_table(std::index_sequence<N...>) {
    using fn = ErrorCode (*)(OptionTable *, const char *, int, const T *);
    return std::array<fn, sizeof...(N)>{&teach_n<T, N>...};
}

// CmdTeach(t, name, 1, type, CMD_CHECK_ALLOWED, n, v[0], ..., v[n-1]), with
// T the promoted type the list reads (int, double or const char *).
template <typename T>
ErrorCode teach_permitted(OptionTable *t, const char *name, int type, const T *v, std::size_t n) {
    static constexpr auto table = teach_table<T>(std::make_index_sequence<max_permitted + 1>());
    return table[n](t, name, type, v);
}

// The note for a teaching that CmdTeach cannot take.
inline ErrorCode refuse_teaching(capture &c) {
    c.note(CMD_ERR_INTERNAL, category().message(CMD_ERR_INTERNAL));
    return CMD_ERR_INTERNAL;
}

template <typename T>
constexpr bool is_int_bound = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <typename T>
constexpr bool fits_int(T v) noexcept {
    if constexpr (std::is_signed_v<T>) {
        return static_cast<long long>(v) >= -2147483647LL - 1 &&
               static_cast<long long>(v) <= 2147483647LL;
    } else {
        return static_cast<unsigned long long>(v) <= 2147483647ULL;
    }
}

}  // namespace detail

class option_table;

// A key with a text parameter, taught; one_of() adds the texts it permits.
class text_key {
  public:
    // Adds permitted texts (each cut to CMD_MAX_ALLOWED_TEXT characters by
    // CmdTeach); any number, in calls of up to 32. On failure the key keeps
    // the texts added before it, or takes any text when none was added.
    void one_of(std::initializer_list<std::string_view> texts) {
        detail::run([&](detail::capture &c) { return add(c, texts); });
    }
    // Does nothing (ec as it was) when the teaching before it failed.
    void one_of(std::initializer_list<std::string_view> texts, std::error_code &ec) noexcept {
        if (!taught_) return;
        detail::run(ec, [&](detail::capture &c) { return add(c, texts); });
    }

  private:
    friend class key_builder;
    text_key(OptionTable *table, std::string_view name, bool taught) noexcept
        : table_(table), name_(name), taught_(taught) {}

    ErrorCode add(detail::capture &c, std::initializer_list<std::string_view> texts);

    OptionTable *table_;
    std::string_view name_;
    bool taught_;
};

// What option_table::key() gives: the parameter's type and check, taught by
// the call that names them. Each has the throwing and the error_code form;
// a failure leaves the definition as CmdTeach leaves it.
class [[nodiscard]] key_builder {
  public:
    key_builder(const key_builder &) = delete;
    key_builder &operator=(const key_builder &) = delete;
    key_builder(key_builder &&) = delete;
    key_builder &operator=(key_builder &&) = delete;
    ~key_builder() = default;

    // A text: any text (CMD_TYPE_TEXT, CMD_CHECK_NONE); .one_of() then limits it.
    text_key text() {
        detail::run([&](detail::capture &c) { return teach(c, CMD_TYPE_TEXT, CMD_CHECK_NONE); });
        return text_key(table_, name_, true);
    }
    text_key text(std::error_code &ec) noexcept {
        detail::run(ec,
                    [&](detail::capture &c) { return teach(c, CMD_TYPE_TEXT, CMD_CHECK_NONE); });
        return text_key(table_, name_, !ec);
    }

    // An integer: any (CMD_CHECK_NONE), or within [lo, hi] (CMD_CHECK_RANGE with
    // int bounds). Bounds must be integers that fit an int.
    void integer() {
        detail::run([&](detail::capture &c) { return teach(c, CMD_TYPE_INT, CMD_CHECK_NONE); });
    }
    void integer(std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return teach(c, CMD_TYPE_INT, CMD_CHECK_NONE); });
    }
    template <typename L, typename H>
    void integer(L lo, H hi) {
        static_assert(detail::is_int_bound<L> && detail::is_int_bound<H>,
                      "hccommon: integer() takes integer bounds; a float range is real()");
        detail::run([&](detail::capture &c) { return int_range(c, lo, hi); });
    }
    template <typename L, typename H>
    void integer(L lo, H hi, std::error_code &ec) noexcept {
        static_assert(detail::is_int_bound<L> && detail::is_int_bound<H>,
                      "hccommon: integer() takes integer bounds; a float range is real()");
        detail::run(ec, [&](detail::capture &c) { return int_range(c, lo, hi); });
    }

    // A float: any, or within [lo, hi] (CMD_CHECK_RANGE with double bounds; an
    // integer bound is taken as the number it is).
    void real() {
        detail::run([&](detail::capture &c) { return teach(c, CMD_TYPE_FLOAT, CMD_CHECK_NONE); });
    }
    void real(std::error_code &ec) noexcept {
        detail::run(ec,
                    [&](detail::capture &c) { return teach(c, CMD_TYPE_FLOAT, CMD_CHECK_NONE); });
    }
    template <typename L, typename H>
    void real(L lo, H hi) {
        static_assert(std::is_arithmetic_v<L> && std::is_arithmetic_v<H>,
                      "hccommon: real() takes number bounds");
        detail::run([&](detail::capture &c) {
            return teach(c, CMD_TYPE_FLOAT, CMD_CHECK_RANGE, static_cast<double>(lo),
                         static_cast<double>(hi));
        });
    }
    template <typename L, typename H>
    void real(L lo, H hi, std::error_code &ec) noexcept {
        static_assert(std::is_arithmetic_v<L> && std::is_arithmetic_v<H>,
                      "hccommon: real() takes number bounds");
        detail::run(ec, [&](detail::capture &c) {
            return teach(c, CMD_TYPE_FLOAT, CMD_CHECK_RANGE, static_cast<double>(lo),
                         static_cast<double>(hi));
        });
    }

    // Permitted values, their type the key's: integers (CMD_TYPE_INT, at most
    // 32) or texts (CMD_TYPE_TEXT, any number). A float key has no list: the
    // parser takes none.
    void one_of(std::initializer_list<int> values) {
        detail::run([&](detail::capture &c) { return numbers(c, CMD_TYPE_INT, values); });
    }
    void one_of(std::initializer_list<int> values, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return numbers(c, CMD_TYPE_INT, values); });
    }
    void one_of(std::initializer_list<std::string_view> texts) {
        detail::run(
            [&](detail::capture &c) { return text_key(table_, name_, true).add(c, texts); });
    }
    void one_of(std::initializer_list<std::string_view> texts, std::error_code &ec) noexcept {
        detail::run(
            ec, [&](detail::capture &c) { return text_key(table_, name_, true).add(c, texts); });
    }

    // The other forms, each with no check: "<X>x<Y>", "<X>x<Y>+<OX>+<OY>",
    // "<OX>+<OY>", and a text stored unchanged.
    void size() { typed(CMD_TYPE_SIZE); }
    void size(std::error_code &ec) noexcept { typed(CMD_TYPE_SIZE, ec); }
    void geometry() { typed(CMD_TYPE_GEOMETRY); }
    void geometry(std::error_code &ec) noexcept { typed(CMD_TYPE_GEOMETRY, ec); }
    void offset() { typed(CMD_TYPE_OFFSET); }
    void offset(std::error_code &ec) noexcept { typed(CMD_TYPE_OFFSET, ec); }
    void raw() { typed(CMD_TYPE_RAW); }
    void raw(std::error_code &ec) noexcept { typed(CMD_TYPE_RAW, ec); }

  private:
    friend class option_table;
    key_builder(OptionTable *table, std::string_view name) noexcept : table_(table), name_(name) {}

    // CmdTeach(table, name, 1, args...): the arguments as its list reads them.
    template <typename... Args>
    ErrorCode teach(detail::capture &c, Args... args) {
        detail::c_text n(name_);
        if (!n.ok()) return detail::refuse_text(c);
        return CmdTeach(table_, n.get(), 1, args...);
    }
    template <typename L, typename H>
    ErrorCode int_range(detail::capture &c, L lo, H hi) {
        if (!detail::fits_int(lo) || !detail::fits_int(hi)) return detail::refuse_teaching(c);
        return teach(c, CMD_TYPE_INT, CMD_CHECK_RANGE, static_cast<int>(lo), static_cast<int>(hi));
    }
    template <typename T>
    ErrorCode numbers(detail::capture &c, int type, std::initializer_list<T> values) {
        detail::c_text n(name_);
        if (!n.ok()) return detail::refuse_text(c);
        if (values.size() > detail::max_permitted) return detail::refuse_teaching(c);
        return detail::teach_permitted<T>(table_, n.get(), type, values.begin(), values.size());
    }
    void typed(int type) {
        detail::run([&](detail::capture &c) { return teach(c, type, CMD_CHECK_NONE); });
    }
    void typed(int type, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return teach(c, type, CMD_CHECK_NONE); });
    }

    OptionTable *table_;
    std::string_view name_;
};

inline ErrorCode text_key::add(detail::capture &c, std::initializer_list<std::string_view> texts) {
    detail::c_text n(name_);
    if (!n.ok()) return detail::refuse_text(c);
    std::vector<std::string> copies;
    copies.reserve(texts.size());
    std::vector<const char *> pointers;
    pointers.reserve(texts.size());
    for (std::string_view t : texts) {
        if (t.find('\0') != t.npos) return detail::refuse_text(c);
        copies.emplace_back(t);
    }
    for (const std::string &t : copies) pointers.push_back(t.c_str());
    if (pointers.empty()) {
        return CmdTeach(table_, n.get(), 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 0);
    }
    for (std::size_t at = 0; at < pointers.size(); at += detail::max_permitted) {
        const std::size_t count = std::min(detail::max_permitted, pointers.size() - at);
        const ErrorCode rc = detail::teach_permitted<const char *>(table_, n.get(), CMD_TYPE_TEXT,
                                                                   pointers.data() + at, count);
        if (CMN_ERR_PLAIN(rc) != 0) return rc;
    }
    return 0;
}

// One parsed key or flag: its name as taught and its value (empty for a
// flag); views into the list that holds it.
class option_value {
  public:
    explicit option_value(const OptionValue *entry) noexcept : entry_(entry) {}
    std::string_view name() const noexcept { return entry_->name; }
    std::string_view value() const noexcept {
        return entry_->value != nullptr ? std::string_view(entry_->value) : std::string_view();
    }
    bool is_flag() const noexcept { return entry_->value == nullptr; }
    const OptionValue *c_handle() const noexcept { return entry_; }

  private:
    const OptionValue *entry_;
};

// The parsed-option list, in order of first addition; freed with
// CmdFreeValues.
class option_values {
  public:
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
#if __cplusplus >= 202002L
        using iterator_concept = std::forward_iterator_tag;
#endif
        using value_type = option_value;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = option_value;

        iterator() noexcept = default;
        explicit iterator(const OptionValue *entry) noexcept : entry_(entry) {}
        option_value operator*() const noexcept {
            return option_value(entry_);
        }
        iterator &operator++() noexcept {
            entry_ = entry_->next;
            return *this;
        }
        iterator operator++(int) noexcept {  // NOLINT(cert-dcl21-cpp): as the standard ones
            iterator before = *this;
            entry_ = entry_->next;
            return before;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept {
            return a.entry_ == b.entry_;
        }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept {
            return a.entry_ != b.entry_;
        }

      private:
        const OptionValue *entry_ = nullptr;
    };

    option_values() noexcept = default;
    explicit option_values(OptionValue *adopt) noexcept : head_(adopt) {}
    ~option_values() {
        CmdFreeValues(&head_);
    }
    option_values(option_values &&other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
    option_values &operator=(option_values &&other) noexcept {
        if (this != &other) {
            CmdFreeValues(&head_);
            head_ = std::exchange(other.head_, nullptr);
        }
        return *this;
    }
    option_values(const option_values &) = delete;
    option_values &operator=(const option_values &) = delete;

    // Whether `name` (exactly as taught) was given.
    bool contains(std::string_view name) const noexcept {
        return find(name) != nullptr;
    }
    // The value of `name`: nothing when it was not given, "" for a flag.
    std::optional<std::string> value(std::string_view name) const {
        const OptionValue *e = find(name);
        if (e == nullptr) return std::nullopt;
        return std::string(e->value != nullptr ? e->value : "");
    }
    // Adds `name` or replaces its value (CmdSetValue; a flag when `value` is
    // nothing).
    void set(std::string_view name, std::optional<std::string_view> value = std::nullopt) {
        detail::run([&](detail::capture &c) { return set(c, name, value); });
    }
    void set(std::string_view name, std::optional<std::string_view> value,
             std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return set(c, name, value); });
    }

    // Adds every variable of the first section called `section` of the file
    // (CmdAddIniSection: the search and the reading under one lock of the
    // file) as an entry: the name exactly as written, the value less the
    // blanks right after the '='; a later entry of a name replaces the value
    // of an earlier one, from the file or the command line. Invalid lines
    // are passed over; a missing section adds nothing. The search starts at
    // the top of the file. On failure the entries added before it stay.
    void add_ini_section(ini_file &file, section_ref section) {
        detail::run([&](detail::capture &c) { return add_ini(c, file, section); });
    }
    void add_ini_section(ini_file &file, section_ref section, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return add_ini(c, file, section); });
    }

    bool empty() const noexcept {
        return head_ == nullptr;
    }
    iterator begin() const noexcept {
        return iterator(head_);
    }
    iterator end() const noexcept {
        return iterator();
    }

    OptionValue *c_handle() const noexcept {
        return head_;
    }
    OptionValue **c_address() noexcept {
        return &head_;
    }
    OptionValue *release() noexcept {
        return std::exchange(head_, nullptr);
    }

  private:
    const OptionValue *find(std::string_view name) const noexcept {
        for (const OptionValue *e = head_; e != nullptr; e = e->next) {
            if (name == e->name) return e;
        }
        return nullptr;
    }
    ErrorCode add_ini(detail::capture &c, ini_file &file, section_ref section) {
        detail::c_section s(section);
        if (!s.ok()) return detail::refuse_text(c);
        IniFile *h = file.c_handle();
        if (h == nullptr) {
            c.note(INI_ERR_INTERNAL, category().message(INI_ERR_INTERNAL));
            return INI_ERR_INTERNAL;
        }
        // The C call searches from where the stream stands.
        if (h->file != nullptr) (void)std::fseek(h->file, 0, SEEK_SET);
        return CmdAddIniSection(h, s.get(), &head_);
    }
    ErrorCode set(detail::capture &c, std::string_view name,
                  std::optional<std::string_view> value) {
        detail::c_text n(name);
        detail::c_text v(value.value_or(std::string_view()));
        if (!n.ok() || !v.ok()) return detail::refuse_text(c);
        return CmdSetValue(&head_, n.get(), value ? v.get() : nullptr);
    }

    OptionValue *head_ = nullptr;
};

// What a parse gives: the keys and flags, the input files, and the index of
// the argument at fault (-1 when none). After a failure the lists hold what
// was added before it.
struct parse_result {
    option_values values;
    string_list files;
    std::int32_t error_index = -1;
};

class option_table {
  public:
    // A new table (CmdCreateTable, which installs ZorKleenex for SIGINT unless
    // SIGINT is ignored). Fails with CMN_ERR_NO_MEMORY; the error_code form
    // then leaves the object empty.
    option_table() {
        detail::run([&](detail::capture &) { return CmdCreateTable(&table_); });
    }
    explicit option_table(std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &) { return CmdCreateTable(&table_); });
    }
    // Takes over a table made by the C calls.
    explicit option_table(OptionTable *adopt) noexcept : table_(adopt) {}
    ~option_table() { CmdFreeTable(&table_); }
    option_table(option_table &&other) noexcept : table_(std::exchange(other.table_, nullptr)) {}
    option_table &operator=(option_table &&other) noexcept {
        if (this != &other) {
            CmdFreeTable(&table_);
            table_ = std::exchange(other.table_, nullptr);
        }
        return *this;
    }
    option_table(const option_table &) = delete;
    option_table &operator=(const option_table &) = delete;

    // A key with one parameter (given without "-"); its type is taught by
    // the call that follows. `name` must live until then.
    key_builder key(std::string_view name) noexcept { return key_builder(table_, name); }

    // A flag (CmdTeach with count 0).
    option_table &flag(std::string_view name) {
        detail::run([&](detail::capture &c) { return teach(c, name, 0); });
        return *this;
    }
    option_table &flag(std::string_view name, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return teach(c, name, 0); });
        return *this;
    }
    // The header key of response files (CmdTeach with count -1).
    option_table &header(std::string_view name) {
        detail::run([&](detail::capture &c) { return teach(c, name, -1); });
        return *this;
    }
    option_table &header(std::string_view name, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return teach(c, name, -1); });
        return *this;
    }

    // Parses argv[1..argc-1] (CmdParse, every rejected argument a failure,
    // "@file" read as a response file). argv's texts may be changed in place
    // as CmdParse changes them (an 'X' of a size turned into 'x'). A failure
    // throws, or sets `ec` and leaves the lists as far as they got in the
    // result.
    parse_result parse(int argc, char **argv) {
        parse_result r;
        detail::run([&](detail::capture &) { return parse(argc, argv, r); });
        return r;
    }
    parse_result parse(int argc, char **argv, std::error_code &ec) noexcept {
        parse_result r;
        detail::run(ec, [&](detail::capture &) { return parse(argc, argv, r); });
        return r;
    }
    // The same on copies of `args` (args[0] the program's name, as in argv).
    parse_result parse(const std::vector<std::string> &args) {
        parse_result r;
        detail::run([&](detail::capture &c) { return parse(c, args, r); });
        return r;
    }
    parse_result parse(const std::vector<std::string> &args, std::error_code &ec) noexcept {
        parse_result r;
        detail::run(ec, [&](detail::capture &c) { return parse(c, args, r); });
        return r;
    }

    OptionTable *c_handle() const noexcept { return table_; }
    OptionTable *release() noexcept { return std::exchange(table_, nullptr); }

  private:
    ErrorCode teach(detail::capture &c, std::string_view name, int count) {
        detail::c_text n(name);
        if (!n.ok()) return detail::refuse_text(c);
        return CmdTeach(table_, n.get(), count);
    }
    ErrorCode parse(int argc, char **argv, parse_result &r) {
        ErrorCode rc = CmdParse(table_, argc, argv, &r.error_index, r.values.c_address(),
                                r.files.c_address(), 0, nullptr, 1);
        // In report mode a rejected argument always comes with its code.
        if (CMN_ERR_PLAIN(rc) == 0 && r.error_index >= 0) rc = CMD_ERR_INTERNAL;
        return rc;
    }
    ErrorCode parse(detail::capture &c, const std::vector<std::string> &args, parse_result &r) {
        if (args.size() > 0x7fffffffu) return detail::refuse_text(c);
        std::vector<std::string> copies(args);
        std::vector<char *> argv;
        argv.reserve(copies.size() + 1);
        for (std::string &a : copies) {
            if (a.find('\0') != a.npos) return detail::refuse_text(c);
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        return parse(static_cast<int>(copies.size()), argv.data(), r);
    }

    OptionTable *table_ = nullptr;
};

}  // namespace hccommon

#endif

// SPDX-License-Identifier: MIT
// C++ face of the library, errors: the error category "hccommon", the
// exception hccommon::error, and the capture of the library's reports that
// every operation of the face runs under.
//
// Every operation of the face comes in two forms, as in std::filesystem: one
// throws hccommon::error (a std::system_error of the category hccommon, whose
// what() is the message as the library would have shown it, its arguments
// filled in), the other takes a std::error_code& and never throws. Nothing the
// face calls shows anything by itself: while a C call of the face runs, the
// error hook CmnHandleError is replaced by the face's own, which keeps the
// reports; the program's hook is back before the operation returns, so a
// program that set hooks for its own C calls keeps them as they were. The
// debug hook and the debug level are left alone: debug output a program asked
// for (qxdebug above 0) still goes where it goes. A severity the program
// silenced (CmnErrorSuppress) never reaches a hook: its message is then the
// catalogue text with its placeholders unexpanded.
//
// Threads: the hooks are process-wide, so the face's calls into the library
// take one process-wide lock each; face calls from several
// threads are safe as far as the library's own state goes, each object being
// used from one thread at a time. A report that another thread makes through
// the C calls while a face call runs goes to the hook the program had set. The
// C rule stays: reports made through the C calls are serialized by the
// program. Header-only: each shared object that includes the face has its own
// lock and its own copy of the category.
#ifndef HCCOMMON_ERROR_HPP
#define HCCOMMON_ERROR_HPP

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <hccommon/cmn/cmnerror.h>
#include <hccommon/ini/inicodes.h>

namespace hccommon {

namespace detail {

class category_impl final : public std::error_category {
  public:
    const char *name() const noexcept override { return "hccommon"; }

    // The catalogue text of the code, placeholders as they stand; the last row
    // of a code counts, as when the library builds a message.
    std::string message(int value) const override {
        const auto code = static_cast<ErrorCode>(value);
        if (code == 0) return "Success";
        for (std::size_t i = CmnErrorCatalogueCount; i-- > 0;) {
            if (CmnErrorCatalogue[i].code == code) return CmnErrorCatalogue[i].text;
        }
        char unknown[40];
        std::snprintf(unknown, sizeof unknown, "Unknown Error 0x%lX",
                      static_cast<unsigned long>(code));
        return unknown;
    }

    // The codes that mean what a generic one means compare equal to it
    // (ec == std::errc::not_enough_memory).
    std::error_condition default_error_condition(int value) const noexcept override {
        switch (static_cast<ErrorCode>(value)) {
            case CMN_ERR_NO_MEMORY:
                return std::errc::not_enough_memory;
            case CMN_ERR_INVALID_ARGUMENT:
                return std::errc::invalid_argument;
            case INI_ERR_IS_DIRECTORY:
                return std::errc::is_a_directory;
            case INI_ERR_FILE_BUSY:
                return std::errc::device_or_resource_busy;
            default:
                return {value, *this};
        }
    }
};

}  // namespace detail

// The category of the library's codes; an error_code's value is the code
// without the reported mark.
inline const std::error_category &category() noexcept {
    static const detail::category_impl instance;
    return instance;
}

// `code` (the mark ignored) as an error_code of the category hccommon; 0 gives
// the empty error_code.
inline std::error_code make_error_code(ErrorCode code) noexcept {
    code = CMN_ERR_PLAIN(code);
    if (code == 0) return {};
    return {static_cast<int>(code), category()};
}

// The library's code in `ec`; 0 when `ec` is empty or of another category.
inline ErrorCode code_of(const std::error_code &ec) noexcept {
    return ec.category() == category() ? static_cast<ErrorCode>(ec.value()) : 0;
}

// What a throwing operation of the face throws: the code, its message as the
// library would have shown it (what()), and every line that the library's
// default hook would have written for the whole operation (shown()), each
// ending in a newline, e.g. "Error: Parameter 4 to '-speed' not in range\n".
// Copies share the texts, so copying never throws.
class error : public std::system_error {
  public:
    error(std::error_code ec, std::string message, std::string shown = {})
        : std::system_error(ec),
          texts_(std::make_shared<const texts>(texts{std::move(message), std::move(shown)})) {}

    const char *what() const noexcept override { return texts_->message.c_str(); }
    // The library's code, without the mark.
    ErrorCode library_code() const noexcept { return code_of(code()); }
    const std::string &shown() const noexcept { return texts_->shown; }

  private:
    struct texts {
        std::string message;
        std::string shown;
    };
    std::shared_ptr<const texts> texts_;
};

namespace detail {

// "Error: " and the like: how the default hook begins a line of `code`.
inline const char *severity_prefix(ErrorCode code) noexcept {
    switch (code & CMN_ERR_SEVERITY) {
        case CMN_SEV_INFO:
            return "Info: ";
        case CMN_SEV_WARNING:
            return "Warning: ";
        case CMN_SEV_ERROR:
            return "Error: ";
        default:
            return "Internal Error: ";
    }
}

// The library's reports kept while the object lives, in place of the error
// hook; the hook the program had is back when it goes. Nested captures (of one
// thread) each keep their own and put back the one before.
class capture {
  public:
    capture() : outer_(active()) {
        // The lock is held once per thread: a nested capture already has it.
        if (outer_ == nullptr) mutex().lock();
        saved_ = CmnHandleError;
        if (outer_ == nullptr && program_hook().load(std::memory_order_relaxed) != saved_)
            program_hook().store(saved_, std::memory_order_relaxed);
        active() = this;
        CmnHandleError = &hook;
    }
    ~capture() {
        CmnHandleError = saved_;
        active() = outer_;
        if (outer_ == nullptr) mutex().unlock();
    }
    capture(const capture &) = delete;
    capture &operator=(const capture &) = delete;

    // A failure the face finds itself, kept as if reported.
    void note(ErrorCode code, std::string message) {
        reports_.push_back({CMN_ERR_PLAIN(code), std::move(message)});
    }

    // Forgets what was kept (a step that is tried again).
    void forget() noexcept { reports_.clear(); }

    // The exception for `rc` (mark ignored): the message of its last report,
    // else its catalogue text; shown() every report kept.
    error failure(ErrorCode rc) const {
        const ErrorCode code = CMN_ERR_PLAIN(rc);
        std::string message;
        std::string shown;
        bool found = false;
        for (const report &r : reports_) {
            shown.append(severity_prefix(r.code)).append(r.message).push_back('\n');
            if (r.code == code) {
                message = r.message;
                found = true;
            }
        }
        if (!found) {
            message = category().message(static_cast<int>(code));
            shown.append(severity_prefix(code)).append(message).push_back('\n');
        }
        return error(make_error_code(code), std::move(message), std::move(shown));
    }

  private:
    struct report {
        ErrorCode code;
        std::string message;
    };

    static std::mutex &mutex() noexcept {
        static std::mutex instance;
        return instance;
    }
    static capture *&active() noexcept {
        thread_local capture *current = nullptr;
        return current;
    }
    // The program's hook, for reports that other threads make meanwhile.
    static std::atomic<CmnErrorHook> &program_hook() noexcept {
        static std::atomic<CmnErrorHook> hook{nullptr};
        return hook;
    }

    // Called by the library inside a report, where the message can still be
    // built with its arguments. Nothing may leave it: no exception passes
    // through the library.
    static void hook(ErrorCode code) noexcept {
        capture *c = active();
        if (c == nullptr) {
            if (CmnErrorHook h = program_hook().load(std::memory_order_relaxed)) h(code);
            return;
        }
        try {
            c->reports_.push_back({CMN_ERR_PLAIN(code), CmnErrorMessage(code, nullptr, nullptr)});
        } catch (...) {
            // Out of memory: the message goes; the code still comes back.
        }
    }

    capture *outer_;
    CmnErrorHook saved_ = nullptr;
    std::vector<report> reports_;
};

// Runs `body(capture &)`, which makes the C calls and returns the code of the
// operation, under a capture: the throwing form throws what the capture makes
// of a failure; the non-throwing one sets `ec` and turns the face's own
// std::bad_alloc into CMN_ERR_NO_MEMORY.
#if defined(__GNUC__)
#define HCCOMMON_COLD __attribute__((cold, noinline))
#else
#define HCCOMMON_COLD
#endif

// The failure path, out of the way of the calls that succeed.
[[noreturn]] HCCOMMON_COLD inline void raise(const capture &c, ErrorCode rc) {
    throw c.failure(rc);
}

template <typename Body>
void run(Body &&body) {
    capture c;
    const ErrorCode rc = body(c);
    if (CMN_ERR_PLAIN(rc) != 0) raise(c, rc);
}

template <typename Body>
void run(std::error_code &ec, Body &&body) noexcept {
    try {
        capture c;
        ec = make_error_code(body(c));
    } catch (const std::bad_alloc &) {
        ec = make_error_code(CMN_ERR_NO_MEMORY);
    }
}

// A zero-terminated copy of a text for the C calls. A text holding a NUL
// cannot be passed whole: refused with CMN_ERR_INVALID_ARGUMENT.
class c_text {
  public:
    explicit c_text(std::string_view text) : text_(text), ok_(text.find('\0') == text.npos) {}
    bool ok() const noexcept { return ok_; }
    const char *get() const noexcept { return text_.c_str(); }

  private:
    std::string text_;
    bool ok_;
};

// The note for a text the C calls cannot take.
inline ErrorCode refuse_text(capture &c) {
    c.note(CMN_ERR_INVALID_ARGUMENT, category().message(CMN_ERR_INVALID_ARGUMENT));
    return CMN_ERR_INVALID_ARGUMENT;
}

}  // namespace detail
}  // namespace hccommon

#endif

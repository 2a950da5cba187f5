// SPDX-License-Identifier: MIT
// C++ face of the library, string lists: hccommon::string_list owns a
// StringList (cmn/cmnstr.h) and frees it with CmnStrFreeList; range-for gives
// each node's text as a std::string_view, valid while the node is in the list.
#ifndef HCCOMMON_LIST_HPP
#define HCCOMMON_LIST_HPP

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include <hccommon/cmn/cmnstr.h>

#include "error.hpp"

namespace hccommon {

class string_list {
  public:
    // Walks the nodes in order; *it is the node's text.
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
#if __cplusplus >= 202002L
        using iterator_concept = std::forward_iterator_tag;
#endif
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        iterator() noexcept = default;
        explicit iterator(const StringList *node) noexcept : node_(node) {}
        std::string_view operator*() const noexcept {
            return node_->str;
        }
        iterator &operator++() noexcept {
            node_ = node_->next;
            return *this;
        }
        iterator operator++(int) noexcept {  // NOLINT(cert-dcl21-cpp): as the standard ones
            iterator before = *this;
            node_ = node_->next;
            return before;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept {
            return a.node_ == b.node_;
        }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept {
            return a.node_ != b.node_;
        }
        // The node itself, for the C calls.
        const StringList *c_node() const noexcept {
            return node_;
        }

      private:
        const StringList *node_ = nullptr;
    };
    using const_iterator = iterator;
    using value_type = std::string_view;

    string_list() noexcept = default;
    // Takes over a list made by the C calls (NULL: empty).
    explicit string_list(StringList *adopt) noexcept : head_(adopt) {}
    // The texts in order (throws on a text the C calls cannot take).
    string_list(std::initializer_list<std::string_view> texts) {
        for (std::string_view t : texts) push_back(t);
    }
    ~string_list() {
        CmnStrFreeList(&head_);
    }
    string_list(string_list &&other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
    string_list &operator=(string_list &&other) noexcept {
        if (this != &other) {
            CmnStrFreeList(&head_);
            head_ = std::exchange(other.head_, nullptr);
        }
        return *this;
    }
    string_list(const string_list &) = delete;
    string_list &operator=(const string_list &) = delete;

    // Appends a copy of `text` (CmnStrAppend); on failure the list is as it
    // was. Fails with CMN_ERR_NO_MEMORY, or CMN_ERR_INVALID_ARGUMENT for a
    // text holding a NUL.
    void push_back(std::string_view text) {
        detail::run([&](detail::capture &c) { return push_back(c, text); });
    }
    void push_back(std::string_view text, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return push_back(c, text); });
    }

    // Appends the fields of `text` between `sep` characters, empty ones
    // included (CmnStrSplit); on failure the fields appended before it stay.
    void split(std::string_view text, char sep) {
        detail::run([&](detail::capture &c) { return split(c, text, sep); });
    }
    void split(std::string_view text, char sep, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return split(c, text, sep); });
    }

    // Appends the words of `text` between runs of blanks and tabs
    // (CmnStrSplitWords); on failure the words appended before it stay.
    void split_words(std::string_view text) {
        detail::run([&](detail::capture &c) { return split_words(c, text); });
    }
    void split_words(std::string_view text, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return split_words(c, text); });
    }

    // Removes every node whose text equals `text` (CmnStrRemove); a text
    // holding a NUL equals none.
    void remove(std::string_view text) {
        detail::run([&](detail::capture &c) { return remove(c, text); });
    }
    void remove(std::string_view text, std::error_code &ec) noexcept {
        detail::run(ec, [&](detail::capture &c) { return remove(c, text); });
    }

    // Keeps only the nodes whose text is in `other` (CmnStrKeepCommon); cannot
    // fail.
    void keep_common(const string_list &other) noexcept {
        CmnStrKeepCommon(&head_, other.head_);
    }

    // Whether a node holds exactly `text`.
    bool contains(std::string_view text) const noexcept {
        for (std::string_view t : *this) {
            if (t == text) return true;
        }
        return false;
    }

    bool empty() const noexcept {
        return head_ == nullptr;
    }
    // Counts the nodes (a walk of the list).
    std::size_t size() const noexcept {
        std::size_t n = 0;
        for (const StringList *p = head_; p != nullptr; p = p->next) ++n;
        return n;
    }
    iterator begin() const noexcept {
        return iterator(head_);
    }
    iterator end() const noexcept {
        return iterator();
    }
    void clear() noexcept {
        CmnStrFreeList(&head_);
    }

    // The first node, for the C calls that read a list; the list keeps it.
    StringList *c_handle() const noexcept {
        return head_;
    }
    // The head pointer, for the C calls that add to a list.
    StringList **c_address() noexcept {
        return &head_;
    }
    // Hands the nodes over: the caller frees them with CmnStrFreeList.
    StringList *release() noexcept {
        return std::exchange(head_, nullptr);
    }

  private:
    ErrorCode push_back(detail::capture &c, std::string_view text) {
        detail::c_text t(text);
        if (!t.ok()) return detail::refuse_text(c);
        return CmnStrAppend(&head_, t.get());
    }
    ErrorCode split(detail::capture &c, std::string_view text, char sep) {
        detail::c_text t(text);
        if (!t.ok()) return detail::refuse_text(c);
        return CmnStrSplit(t.get(), sep, &head_);
    }
    ErrorCode split_words(detail::capture &c, std::string_view text) {
        detail::c_text t(text);
        if (!t.ok()) return detail::refuse_text(c);
        return CmnStrSplitWords(t.get(), &head_);
    }
    ErrorCode remove(detail::capture &, std::string_view text) {
        detail::c_text t(text);
        if (!t.ok()) return 0;  // no node holds a NUL
        return CmnStrRemove(&head_, t.get());
    }

    StringList *head_ = nullptr;
};

}  // namespace hccommon

#endif

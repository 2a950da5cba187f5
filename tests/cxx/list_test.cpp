// SPDX-License-Identifier: MIT
// The face's string lists: each operation against what the list then holds,
// ownership, and the failures in both forms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <hccommon/list.hpp>

#include "tests/support/failalloc.h"
#include "tests/support/faultloop.h"
#include "tests/support/texts.h"

namespace {

using hctest::Texts;

// Copies each string_view into an owned text, so the result can still be compared after the list
// changes. It walks the wrapper's iterators, while hctest::Of reads the raw handle.
Texts Of(const hccommon::string_list &list) {
    Texts texts;
    for (std::string_view t : list) texts.emplace_back(t);
    return texts;
}

TEST(CxxListTest, OperationsLeaveTheListAsTheCCallsDo) {
    struct Row {
        const char *what;
        std::function<void(hccommon::string_list &)> op;
        Texts expect;
    };
    // Each row starts from a, b, a, so the repeated "a" shows how duplicates fare: remove takes
    // both and leaves only b, and keep_common keeps both. Splitting "x,,y" adds an empty middle
    // text, but splitting "" adds nothing, and split_words drops the runs of blanks and tabs.
    const Row rows[] = {
        {"push_back", [](auto &l) { l.push_back("c"); }, {"a", "b", "a", "c"}},
        {"split", [](auto &l) { l.split("x,,y", ','); }, {"a", "b", "a", "x", "", "y"}},
        {"split empty", [](auto &l) { l.split("", ','); }, {"a", "b", "a"}},
        {"split_words", [](auto &l) { l.split_words(" p \tq  "); }, {"a", "b", "a", "p", "q"}},
        {"remove", [](auto &l) { l.remove("a"); }, {"b"}},
        {"remove none", [](auto &l) { l.remove("z"); }, {"a", "b", "a"}},
        {"keep_common",
         [](auto &l) {
             // The right-hand list is a temporary that lives until the call returns. Its "q"
             // matches nothing and must not be added.
             l.keep_common(hccommon::string_list{"a", "q"});
         },
         {"a", "a"}},
        {"clear", [](auto &l) { l.clear(); }, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        hccommon::string_list list{"a", "b", "a"};
        r.op(list);
        EXPECT_EQ(Of(list), r.expect);
        // The same expectation is read again through the C handle, so the iterators and the
        // underlying chain cannot disagree unnoticed.
        EXPECT_EQ(hctest::Of(list.c_handle()), r.expect);
        EXPECT_EQ(list.size(), r.expect.size());
        EXPECT_EQ(list.empty(), r.expect.empty());
    }
}

TEST(CxxListTest, OwnershipMovesAndReleases) {
    hccommon::string_list a{"x", "y"};
    EXPECT_TRUE(a.contains("y"));
    EXPECT_FALSE(a.contains("z"));
    hccommon::string_list b = std::move(a);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(Of(b), (Texts{"x", "y"}));
    // b still holds x and y here, so the move assignment has to replace the old contents, not
    // append to them.
    b = hccommon::string_list{"z"};
    EXPECT_EQ(Of(b), (Texts{"z"}));
    // From here until the adopting constructor below, the raw pointer is the only owner of the
    // chain.
    StringList *raw = b.release();
    EXPECT_TRUE(b.empty());
    hccommon::string_list adopted(raw);
    EXPECT_EQ(Of(adopted), (Texts{"z"}));
    StringList *c = nullptr;
    ASSERT_EQ(CmnStrAppend(&c, "w"), 0u);
    // c_address lets a C call change the chain that the wrapper owns, so the appended "v" shows up
    // in adopted and is released with it.
    CmnStrAppend(adopted.c_address(), "v");
    hccommon::string_list more(c);
    EXPECT_EQ(Of(adopted), (Texts{"z", "v"}));
    EXPECT_EQ(Of(more), (Texts{"w"}));
}

// A text holding a NUL cannot reach the C calls whole: refused, the list as
// it was, in both forms.
TEST(CxxListTest, TextWithANulIsRefusedInBothForms) {
    using namespace std::string_literals;
    // The s suffix keeps all three characters. A plain C literal would end at the NUL and arrive
    // as the valid text "a".
    const std::string bad = "a\0b"s;
    const std::function<void(hccommon::string_list &)> throwing[] = {
        [&](auto &l) { l.push_back(bad); },
        [&](auto &l) { l.split(bad, ','); },
        [&](auto &l) { l.split_words(bad); },
    };
    const std::function<void(hccommon::string_list &, std::error_code &)> quiet[] = {
        [&](auto &l, auto &ec) { l.push_back(bad, ec); },
        [&](auto &l, auto &ec) { l.split(bad, ',', ec); },
        [&](auto &l, auto &ec) { l.split_words(bad, ec); },
    };
    // One index drives both tables, so row i must be the same operation in each.
    for (size_t i = 0; i < std::size(throwing); ++i) {
        hccommon::string_list list{"k"};
        try {
            throwing[i](list);
            ADD_FAILURE() << "row " << i << ": no exception";
        } catch (const hccommon::error &e) {
            EXPECT_EQ(e.library_code(), CMN_ERR_INVALID_ARGUMENT);
            EXPECT_STREQ(e.what(), "Invalid argument");
        }
        std::error_code ec;
        quiet[i](list, ec);
        // Comparing with std::errc tests a portable condition, so a code from the library's own
        // category can match as well.
        EXPECT_EQ(ec, std::errc::invalid_argument) << "row " << i;
        EXPECT_EQ(Of(list), (Texts{"k"}));
    }
    hccommon::string_list list{"a"};
    list.remove(bad);  // equals no node
    EXPECT_EQ(Of(list), (Texts{"a"}));
}

// Every allocation failing in turn: the throwing form throws the library's
// CMN_ERR_NO_MEMORY or std::bad_alloc, the error_code form sets no memory and
// never throws; the list is as it was, nothing leaks, nothing is shown.
TEST(CxxListTest, AllocationFailuresInBothForms) {
    for (bool throwing : {true, false}) {
        SCOPED_TRACE(throwing ? "throwing" : "error_code");
        hccommon::string_list list;
        std::error_code ec;
        bool refused = false;
        hctest::FaultSteps steps;
        steps.prepare = [&] { list.push_back("kept"); };
        steps.run = [&] {
            // The flag outlives a run. Without this reset, a refusal in one run would still read
            // as true after a later push_back that succeeds without throwing.
            refused = false;
            if (throwing) {
                try {
                    list.push_back("new");
                } catch (const hccommon::error &e) {
                    refused = e.library_code() == CMN_ERR_NO_MEMORY;
                } catch (const std::bad_alloc &) {
                    refused = true;
                }
            } else {
                // ec is reused from run to run, so the call must clear an old failure when it
                // succeeds, or the clean run would count as refused.
                list.push_back("new", ec);
                refused = ec == std::errc::not_enough_memory;
            }
        };
        steps.check = [&](const hctest::FaultRun &run) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(refused, run.failed);
            EXPECT_EQ(Of(list), (run.failed ? Texts{"kept"} : Texts{"kept", "new"}));
        };
        steps.cleanup = [&] { list.clear(); };
        // At least two allocations must have been made to fail, so a loop that injects nothing
        // cannot pass.
        const long runs = hctest::FaultLoop(hctest::AllocSeam(), steps);
        EXPECT_GE(runs, 2);
    }
}

}  // namespace

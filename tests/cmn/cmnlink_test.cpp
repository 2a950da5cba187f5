// SPDX-License-Identifier: MIT
// Link lists and two-level link lists: placement, lookup, removal, release,
// and allocation failures that leave the list as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cmn/cmn.h"
#include "tests/support/failalloc.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The list calls get only a record size and untyped pointers, so the link has to be the first
// member. A record's address is then also the address of its next pointer, which lets a record
// stand in for the address of a head.
struct Rec {
    Rec *next;
    int id;
    // Filler that the append test reads back to see that the whole record was zeroed, beyond the
    // link and id.
    char pad[20];
};

// The sub-list head follows the link directly. The two-level calls are told only the node's size,
// so keep both pointers in front, in this order.
struct Node {
    Node *next;
    Node *child;
    int id;
};

std::vector<int> Ids(const Rec *first) {
    std::vector<int> ids;
    for (; first != nullptr; first = first->next) ids.push_back(first->id);
    return ids;
}

// Passes a failed allocation on as null instead of writing the id through it.
Rec *Add(Rec **head, int id) {
    auto *rec = static_cast<Rec *>(CmnLinkAppend(head, sizeof(Rec)));
    if (rec != nullptr) rec->id = id;
    return rec;
}

std::vector<Rec *> Build(Rec **head, const std::vector<int> &ids) {
    std::vector<Rec *> recs;
    for (int id : ids) recs.push_back(Add(head, id));
    return recs;
}

// Writes the id without a null check, so use it only where the allocation is expected to succeed.
Node *Add2(Node **head, int id) {
    auto *node = static_cast<Node *>(CmnLink2Append(head, sizeof(Node)));
    node->id = id;
    return node;
}

// Formats the address with the same %p conversion, so the expected line matches whatever address
// the list head has in this run.
std::string OutOfRange(const void *start, int n) {
    char line[128];
    snprintf(line, sizeof line, "CmnLinkGetEntry: OUT OF RANGE, ptr:%p entry:%d\n", start, n);
    return line;
}

TEST(CmnLinkTest, CountOfNoneAndOfOne) {
    EXPECT_EQ(CmnLinkCount(nullptr), 0);
    EXPECT_EQ(CmnLink2Count(nullptr), 0);
    Rec *head = nullptr;
    Add(&head, 1);
    // Counting starts at the record passed in, so this takes the head's value, while the calls
    // that change the list take its address.
    EXPECT_EQ(CmnLinkCount(head), 1);
    CmnLinkFree(&head);
}

TEST(CmnLinkTest, AppendKeepsOrderAndZeroFills) {
    Rec *head = nullptr;
    std::vector<Rec *> recs = Build(&head, {1, 2, 3});
    EXPECT_EQ(Ids(head), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(recs[0], head);
    EXPECT_EQ(recs[2]->next, nullptr);
    for (Rec *r : recs) {
        for (char c : r->pad) EXPECT_EQ(c, 0);
    }
    CmnLinkFree(&head);
}

TEST(CmnLinkTest, InsertPositions) {
    struct Case {
        std::vector<int> before;
        // The number of records that stay in front of the new one. A value past the end appends,
        // as 7 does on two records, and a negative one acts like 1, so -4 on {1, 2} gives {1, 9,
        // 2}. On an empty list every position tried gives a single record.
        int pos;
        std::vector<int> after;  // 9 is the new record
    };
    // clang-format off
    const Case cases[] = {
        {{1, 2}, 0, {9, 1, 2}},
        {{1, 2}, 1, {1, 9, 2}},
        {{1, 2}, 2, {1, 2, 9}},
        {{1, 2}, 7, {1, 2, 9}},
        {{1, 2}, -4, {1, 9, 2}},
        {{1, 2, 3}, 2, {1, 2, 9, 3}},
        {{1, 2, 3}, -1, {1, 9, 2, 3}},
        {{1}, 1, {1, 9}},
        {{}, 0, {9}},
        {{}, 1, {9}},
        {{}, 5, {9}},
        {{}, -3, {9}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE("pos " + std::to_string(c.pos) + " on " + std::to_string(c.before.size()));
        Rec *head = nullptr;
        Build(&head, c.before);
        auto *rec = static_cast<Rec *>(CmnLinkInsert(&head, sizeof(Rec), c.pos));
        ASSERT_NE(rec, nullptr);
        // The id is still zero here because inserted records come zero-filled like appended ones;
        // 9 is set only afterwards to mark the new record.
        EXPECT_EQ(rec->id, 0);
        rec->id = 9;
        EXPECT_EQ(Ids(head), c.after);
        CmnLinkFree(&head);
    }
}

TEST(CmnLinkTest, RecordServesAsAnchor) {
    Rec *head = nullptr;
    std::vector<Rec *> recs = Build(&head, {1, 2, 3});
    CmnLinkInsert(recs[0], sizeof(Rec), 0);  // directly behind record 1
    EXPECT_EQ(Ids(head), (std::vector<int>{1, 0, 2, 3}));
    CmnLinkRemove(recs[0], 0);
    EXPECT_EQ(Ids(head), (std::vector<int>{1, 2, 3}));
    // Record 2 is the anchor, so it survives and its link is cleared. recs[2] dangles from here
    // on.
    CmnLinkFree(recs[1]);  // frees 3 only
    EXPECT_EQ(Ids(head), (std::vector<int>{1, 2}));
    CmnLinkFree(&head);
}

TEST(CmnLinkTest, GetEntry) {
    Rec *head = nullptr;
    std::vector<Rec *> recs = Build(&head, {1, 2});
    // Entry numbers start at 1 for the first record; zero and negative numbers give back the
    // anchor itself.
    EXPECT_EQ(CmnLinkGetEntry(&head, 0), static_cast<void *>(&head));
    EXPECT_EQ(CmnLinkGetEntry(&head, -2), static_cast<void *>(&head));
    EXPECT_EQ(CmnLinkGetEntry(&head, 1), recs[0]);
    EXPECT_EQ(CmnLinkGetEntry(&head, 2), recs[1]);
    EXPECT_EQ(CmnLinkGetEntry(recs[0], 1), recs[1]);

    CaptureStderr();
    EXPECT_EQ(CmnLinkGetEntry(&head, 3), nullptr);
    EXPECT_EQ(GetCapturedStderr(), OutOfRange(&head, 3));
    CaptureStderr();
    // The lookup follows only the next links, so a plain list works here too. On failure the
    // two-level call adds its own line after the one from the plain lookup.
    EXPECT_EQ(CmnLink2GetEntry(&head, 3), nullptr);
    EXPECT_EQ(GetCapturedStderr(), OutOfRange(&head, 3) + "(called from CmnLink2GetEntry)\n");
    CaptureStderr();
    EXPECT_EQ(CmnLink2GetEntry(&head, 2), recs[1]);
    EXPECT_EQ(GetCapturedStderr(), "");
    CmnLinkFree(&head);
}

TEST(CmnLinkTest, RemoveByIndex) {
    struct Case {
        std::vector<int> before;
        // Counts from zero, unlike the entry numbers of CmnLinkGetEntry. Negative or too large
        // values remove nothing, so index 2 on {1, 2} leaves both.
        int index;
        std::vector<int> after;
    };
    // clang-format off
    const Case cases[] = {
        {{1, 2}, 2, {1, 2}},
        {{1, 2}, 0, {2}},
        {{1, 2}, 1, {1}},
        {{1, 2}, -1, {1, 2}},
        {{1, 2, 3}, 1, {1, 3}},
        {{}, 0, {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        Rec *head = nullptr;
        Build(&head, c.before);
        // Counting begins after the list is built, so a release drives the live count below zero.
        // Removing index 0 from {1, 2} gives -1, negated to 1, which equals 2 - 1.
        hctest::AllocSeam::StartCounting();
        CmnLinkRemove(&head, c.index);
        long freed = -hctest::AllocSeam::Live();
        hctest::AllocSeam::Disarm();
        EXPECT_EQ(Ids(head), c.after);
        EXPECT_EQ(freed, static_cast<long>(c.before.size() - c.after.size()));
        CmnLinkFree(&head);
    }
}

TEST(CmnLinkTest, FreeClearsTheHeadAndRepeats) {
    Rec *head = nullptr;
    CmnLinkFree(&head);
    EXPECT_EQ(head, nullptr);
    // Started before the build, so three allocations and three releases must cancel out to zero.
    hctest::AllocSeam::StartCounting();
    Build(&head, {1, 2, 3});
    CmnLinkFree(&head);
    EXPECT_EQ(hctest::AllocSeam::Live(), 0);
    hctest::AllocSeam::Disarm();
    EXPECT_EQ(head, nullptr);
    CmnLinkFree(&head);
    EXPECT_EQ(head, nullptr);
}

// A failed allocation returns none and leaves the list as it was.
TEST(CmnLinkTest, AllocationFailureLeavesListUnchanged) {
    Rec *head = nullptr;
    Build(&head, {1, 2});
    // clang-format off
    const std::function<void *()> adds[] = {
        [&] { return CmnLinkAppend(&head, sizeof(Rec)); },
        [&] { return CmnLinkInsert(&head, sizeof(Rec), 0); },
        [&] { return CmnLinkInsert(&head, sizeof(Rec), 1); },
        [&] { return CmnLinkInsert(&head, sizeof(Rec), 5); },
        [&] { return CmnLink2Append(&head, sizeof(Node)); },
    };
    // clang-format on
    for (const auto &add : adds) {
        // Armed anew for each call. Reached then shows that the call really tried to allocate, so
        // the null result comes from the forced failure. For the same reason no Node ever joins
        // this list of Rec.
        hctest::AllocSeam::FailNth(1);
        void *rec = add();
        EXPECT_TRUE(hctest::AllocSeam::Reached());
        hctest::AllocSeam::Disarm();
        EXPECT_EQ(rec, nullptr);
        EXPECT_EQ(Ids(head), (std::vector<int>{1, 2}));
    }
    CmnLinkFree(&head);
}

// Tree: 1 (children 10, 11 (child 110)), 2, 3 (child 30).
class CmnLink2TreeTest : public testing::Test {
  protected:
    // Counting starts before the first node and stays on through the test body, so the live count
    // equals the nodes still held: 1, 10, 11, 110, 2, 3 and 30 make 7.
    void SetUp() override {
        hctest::AllocSeam::StartCounting();
        Node *one = Add2(&head_, 1);
        Add2(&one->child, 10);
        Node *eleven = Add2(&one->child, 11);
        Add2(&eleven->child, 110);
        Add2(&head_, 2);
        Node *three = Add2(&head_, 3);
        Add2(&three->child, 30);
        ASSERT_EQ(hctest::AllocSeam::Live(), 7);
    }
    // Releases whatever the test left behind; a count other than zero afterwards means a node was
    // lost or freed outside the tree.
    void TearDown() override {
        CmnLink2Free(&head_);
        EXPECT_EQ(head_, nullptr);
        EXPECT_EQ(hctest::AllocSeam::Live(), 0);
        hctest::AllocSeam::Disarm();
    }
    // Follows next only, so it lists one level; pass a child pointer to list a sub-list.
    static std::vector<int> Top(const Node *n) {
        std::vector<int> ids;
        for (; n != nullptr; n = n->next) ids.push_back(n->id);
        return ids;
    }
    Node *head_ = nullptr;
};

TEST_F(CmnLink2TreeTest, AppendStartsWithoutChild) {
    EXPECT_EQ(Top(head_), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(head_->next->child, nullptr);
    EXPECT_EQ(Top(head_->child), (std::vector<int>{10, 11}));
}

TEST_F(CmnLink2TreeTest, CountIgnoresSubLists) {
    EXPECT_EQ(CmnLink2Count(head_), 3);
}

TEST_F(CmnLink2TreeTest, RemoveTakesTheSubTree) {
    // Four of the seven nodes go with record 1, leaving 2, 3 and 30. With two top records left,
    // the valid indexes are 0 and 1.
    CmnLink2Remove(&head_, 0);
    EXPECT_EQ(Top(head_), (std::vector<int>{2, 3}));
    EXPECT_EQ(hctest::AllocSeam::Live(), 3);  // 1, 10, 11 and 110 went
    CmnLink2Remove(&head_, 2);                // out of range
    CmnLink2Remove(&head_, -1);
    EXPECT_EQ(Top(head_), (std::vector<int>{2, 3}));
    EXPECT_EQ(hctest::AllocSeam::Live(), 3);
}

TEST_F(CmnLink2TreeTest, FreeBehindARecordKeepsTheRecord) {
    // Passing the head's value makes record 1 the anchor; passing its address would release the
    // whole tree. Three nodes go, so 7 - 3 = 4 remain.
    CmnLink2Free(head_);  // frees 2 and 3 (with 30), keeps 1 and its sub-tree
    EXPECT_EQ(Top(head_), (std::vector<int>{1}));
    EXPECT_EQ(hctest::AllocSeam::Live(), 4);
    // Here the address of the child pointer is passed, so the sub-list is emptied and the pointer
    // in node 11 is cleared, leaving 1, 10 and 11 for TearDown.
    CmnLink2Free(&head_->child->next->child);  // 110
    EXPECT_EQ(head_->child->next->child, nullptr);
    EXPECT_EQ(hctest::AllocSeam::Live(), 3);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Link lists: caller-defined records chained through a leading `next` link,
// and two-level lists whose records also own a `child` sub-list.
#include "cmn/cmnlink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Any anchor or record, seen through its leading link.
CmnLinkEntry *AsLink(void *p) {
    return static_cast<CmnLinkEntry *>(p);
}

// A zero-filled record of `size` bytes, never smaller than `least`.
void *NewRecord(size_t size, size_t least) {
    return calloc(1, std::max(size, least));
}

CmnLinkEntry *Last(CmnLinkEntry *anchor) {
    while (anchor->next != nullptr) anchor = anchor->next;
    return anchor;
}

// Follows `next` n times from `start`; NULL with the OUT OF RANGE line when
// the chain ends first.
void *Follow(void *start, int n) {
    CmnLinkEntry *p = AsLink(start);
    for (int i = 0; i < n; ++i) {
        if (p == nullptr || p->next == nullptr) {
            fprintf(stderr, "CmnLinkGetEntry: OUT OF RANGE, ptr:%p entry:%d\n", start, n);
            return nullptr;
        }
        p = p->next;
    }
    return p;
}

void FreeTree(CmnLink2Entry *first) {
    while (first != nullptr) {
        CmnLink2Entry *next = first->next;
        FreeTree(first->child);
        free(first);
        first = next;
    }
}

// Unlinks the record at `index` after the anchor and hands it to `release`;
// an index out of range changes nothing.
template <typename Release>
void RemoveAt(void *anchor, int index, Release release) {
    CmnLinkEntry *prev = AsLink(anchor);
    if (index < 0 || index >= CmnLinkCount(prev->next)) return;
    for (int i = 0; i < index; ++i) prev = prev->next;
    CmnLinkEntry *victim = prev->next;
    prev->next = victim->next;
    release(victim);
}

}  // namespace

extern "C" {

void *CmnLinkAppend(void *anchor, size_t size) {
    auto *rec = static_cast<CmnLinkEntry *>(NewRecord(size, sizeof(CmnLinkEntry)));
    if (rec == nullptr) return nullptr;
    Last(AsLink(anchor))->next = rec;
    return rec;
}

void *CmnLinkInsert(void *anchor, size_t size, int pos) {
    auto *rec = static_cast<CmnLinkEntry *>(NewRecord(size, sizeof(CmnLinkEntry)));
    if (rec == nullptr) return nullptr;
    CmnLinkEntry *prev = AsLink(anchor);
    if (prev->next != nullptr && pos != 0) {
        // pos 1 or negative: behind the first record; pos >= 2: behind the
        // record at pos - 1, or the last one when the list is shorter.
        prev = prev->next;
        for (int i = 1; i < pos && prev->next != nullptr; ++i) prev = prev->next;
    }
    rec->next = prev->next;
    prev->next = rec;
    return rec;
}

void CmnLinkFree(void *anchor) {
    CmnLinkEntry *p = AsLink(anchor)->next;
    while (p != nullptr) {
        CmnLinkEntry *next = p->next;
        free(p);
        p = next;
    }
    AsLink(anchor)->next = nullptr;
}

void *CmnLinkGetEntry(void *start, int n) {
    return Follow(start, n);
}

int CmnLinkCount(const void *first) {
    int n = 0;
    for (auto *p = static_cast<const CmnLinkEntry *>(first); p != nullptr; p = p->next) ++n;
    return n;
}

void CmnLinkRemove(void *anchor, int index) {
    RemoveAt(anchor, index, [](CmnLinkEntry *rec) { free(rec); });
}

void *CmnLink2Append(void *anchor, size_t size) {
    return CmnLinkAppend(anchor, std::max(size, sizeof(CmnLink2Entry)));
}

void CmnLink2Free(void *anchor) {
    auto *a = static_cast<CmnLink2Entry *>(anchor);
    FreeTree(a->next);
    a->next = nullptr;
}

void *CmnLink2GetEntry(void *start, int n) {
    void *rec = Follow(start, n);
    if (rec == nullptr) fprintf(stderr, "(called from CmnLink2GetEntry)\n");
    return rec;
}

int CmnLink2Count(const void *first) {
    return CmnLinkCount(first);
}

void CmnLink2Remove(void *anchor, int index) {
    RemoveAt(anchor, index, [](CmnLinkEntry *rec) {
        auto *r = reinterpret_cast<CmnLink2Entry *>(rec);
        FreeTree(r->child);
        free(r);
    });
}

}  // extern "C"

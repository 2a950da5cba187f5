// SPDX-License-Identifier: MIT
// What every option table must be, whatever failed while it was taught.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "cmd/cmdteach.h"

namespace hctest {

// Every definition has a unique name; a definition without parameters has no
// arrays; a permitted-text array holds nallowed texts of at most 80 characters.
inline void ExpectSaneTable(const OptionTable *t) {
    std::set<std::string> names;
    for (const OptionSpec *s = t->specs; s != nullptr; s = s->next) {
        ASSERT_NE(s->name, nullptr);
        EXPECT_TRUE(names.insert(s->name).second) << s->name;
        if (s->nparam < 1) {
            EXPECT_EQ(s->type, nullptr) << s->name;
            EXPECT_EQ(s->strallowed, nullptr) << s->name;
            continue;
        }
        if (s->strallowed == nullptr) continue;  // teaching failed part-way
        for (int i = 0; i < s->nparam; ++i) {
            if (s->strallowed[i] == nullptr) continue;
            for (int k = 0; k < s->nallowed[i]; ++k) {
                ASSERT_NE(s->strallowed[i][k], nullptr) << s->name << " " << i << " " << k;
                EXPECT_LE(strlen(s->strallowed[i][k]), 80u);
            }
        }
    }
}

}  // namespace hctest

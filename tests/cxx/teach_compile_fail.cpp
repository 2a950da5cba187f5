// SPDX-License-Identifier: MIT
// Teachings that must not compile, one per HC_CASE (see CMakeLists.txt);
// case 0 is the same teachings with the right types, which must compile.
#include <hccommon/hccommon.hpp>

#ifndef HC_CASE
#define HC_CASE 0
#endif

void Teach(hccommon::option_table &table) {
    table.key("speed").integer(0, 3);
    table.key("scale").real(0.5, 2.5);
    table.key("mode").text().one_of({"slow", "fast"});
    table.key("copies").one_of({1, 2, 4});
    table.flag("ff");
#if HC_CASE == 1
    table.key("speed").integer(0.5, 2.5);  // a float range taught as integers
#elif HC_CASE == 2
    table.key("speed").integer("0", "3");  // texts as integer bounds
#elif HC_CASE == 3
    table.key("scale").real("0.5", "2.5");  // texts as float bounds
#elif HC_CASE == 4
    table.key("mode").text().one_of({1, 2});  // numbers permitted for a text
#elif HC_CASE == 5
    table.key("copies").one_of({1, 2.5});  // permitted values of two types
#elif HC_CASE == 6
    table.flag("ff", 1);  // a flag takes no parameter
#elif HC_CASE == 7
    table.key("scale").one_of({0.5, 1.5});  // a float list, which the parser cannot check
#endif
}

#if __cplusplus >= 202002L
#include <iterator>
// The lists walk forward as often as wanted; the ini listings once.
static_assert(std::forward_iterator<hccommon::string_list::iterator>);
static_assert(std::forward_iterator<hccommon::option_values::iterator>);
static_assert(std::input_iterator<hccommon::section_range::iterator>);
static_assert(std::input_iterator<hccommon::entry_range::iterator>);
#endif

// SPDX-License-Identifier: MIT
// Date variables: today's date and the date some days ahead as twenty
// environment variables whose entries this module owns (putenv style).
#include "cmn/cmndate.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cmn/cmndate_seam.h"
#include "cmn/cmninfo.h"
#include "cmn/cmnstr.h"
#include "cmn/cmnstr_lib.h"

namespace {

constexpr int kPerSet = 10;
constexpr int kVariables = 2 * kPerSet;
constexpr int kDefaultAdvanceDays = 28;

// How each variable of a set gets its value, in the order they are set.
enum class Kind { kDay, kMonth, kTimeFormat };
struct Field {
    Kind kind;
    const char *format;  // for kTimeFormat
};
constexpr Field kFields[kPerSet] = {
    {Kind::kDay, nullptr},     {Kind::kTimeFormat, "%d"}, {Kind::kTimeFormat, "%a"},
    {Kind::kTimeFormat, "%A"}, {Kind::kMonth, nullptr},   {Kind::kTimeFormat, "%m"},
    {Kind::kTimeFormat, "%b"}, {Kind::kTimeFormat, "%B"}, {Kind::kTimeFormat, "%y"},
    {Kind::kTimeFormat, "%Y"},
};

// The empty entries put into the environment before an old entry is freed.
// putenv takes a char *, so they are writable arrays; nothing writes to them.
char g_blank[kVariables][12] = {
    "D_D=",    "D_DD=",  "D_DDD=",  "D_DDDD=",  "D_M=",   "D_MM=",    "D_MMM=",
    "D_MMMM=", "D_YY=",  "D_YYYY=", "DA_D=",    "DA_DD=", "DA_DDD=",  "DA_DDDD=",
    "DA_M=",   "DA_MM=", "DA_MMM=", "DA_MMMM=", "DA_YY=", "DA_YYYY=",
};
// The heap entries the environment refers to; each lives until the next call.
char *g_slot[kVariables];

time_t SystemClock() {
    return time(nullptr);
}

// The value of field `i` for `tm`, or "" when there is no date.
void FormatField(int i, const struct tm *tm, char (&value)[80]) {
    value[0] = '\0';
    if (tm == nullptr) return;
    const Field &f = kFields[i];
    switch (f.kind) {
        case Kind::kDay:
            snprintf(value, sizeof value, "%d", tm->tm_mday);
            break;
        case Kind::kMonth:
            snprintf(value, sizeof value, "%d", tm->tm_mon + 1);
            break;
        case Kind::kTimeFormat:
            // 0 means the text did not fit (or was empty): the buffer's
            // content is then unspecified, so it must not be used.
            // The formats are this file's own literals, in the table above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            if (strftime(value, sizeof value, f.format, tm) == 0) value[0] = '\0';
#pragma GCC diagnostic pop
            break;
    }
}

// Sets the ten variables from `first` on to the fields of `tm` (empty
// values when it is NULL).
void Publish(int first, const struct tm *tm) {
    for (int i = 0; i < kPerSet; ++i) {
        const int k = first + i;
        // The blank entry first takes the place of the old one; only then
        // may the old one go. If it cannot be placed the old one stays.
        if (putenv(g_blank[k]) != 0) continue;
        CmnFreeAndClear(&g_slot[k]);
        char value[80];
        FormatField(i, tm, value);
        CmnMsgAppend(&g_slot[k], "%s%s", g_blank[k], value);
        if (putenv(g_slot[k]) != 0) CmnFreeAndClear(&g_slot[k]);
    }
}

}  // namespace

time_t (*hc::cmn::DateClock)() = SystemClock;

extern "C" {

void CmnDateSetEnv(void) {
    long long days = kDefaultAdvanceDays;
    if (const char *text = getenv("QX_ADAYS")) {
        // Read like atoi, saturated at the int range instead of overflowing.
        int64_t value = 0;
        CmnStrDecimal(text, hc::cmn::kIntBits, CMN_DECIMAL_SATURATE, &value, nullptr);
        days = value;
    }
    // 64 bits: 86400 times any int fits, where 32 bits would overflow beyond
    // about 68 years.
    const long long advance = days * 86400LL;

    tzset();  // localtime_r need not notice a changed TZ by itself
    const time_t now = hc::cmn::DateClock();
    struct tm today {};
    Publish(0, localtime_r(&now, &today));

    time_t ahead = 0;
    struct tm later {};
    const struct tm *later_ok = nullptr;
    if (!__builtin_add_overflow(now, advance, &ahead)) later_ok = localtime_r(&ahead, &later);
    Publish(kPerSet, later_ok);
}

}  // extern "C"

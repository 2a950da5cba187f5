// SPDX-License-Identifier: MIT
// Date variables: a fixed date and its advances, huge advances, repeated
// calls (no leak, no entry the environment still refers to is freed), and
// what a child process sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "cmn/cmn.h"
#include "cmn/cmndate_seam.h"
#include "tests/support/env.h"
#include "tests/support/failalloc.h"

extern char **environ;

namespace {

constexpr const char *kNames[20] = {
    "D_D",  "D_DD",  "D_DDD",  "D_DDDD",  "D_M",  "D_MM",  "D_MMM",  "D_MMMM",  "D_YY",  "D_YYYY",
    "DA_D", "DA_DD", "DA_DDD", "DA_DDDD", "DA_M", "DA_MM", "DA_MMM", "DA_MMMM", "DA_YY", "DA_YYYY",
};
using Values = std::array<std::string, 10>;

// The civil date `days` after 1970-01-01 (proleptic Gregorian), worked out
// by day arithmetic alone: the oracle the module's seconds are checked against.
struct Civil {
    long long year;
    int month, day, weekday;  // weekday 0 = Sunday
};
Civil CivilFromDays(long long z) {
    const long long shifted = z + 719468;
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long doe = shifted - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int weekday = static_cast<int>(((z % 7) + 7 + 4) % 7);
    return {yoe + era * 400 + (month <= 2), month, day, weekday};
}
long long DaysFromCivil(long long y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The ten values of a date in the POSIX locale.
Values Expected(const Civil &c) {
    static const char *const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    static const char *const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    char dd[8], mm[8], yy[8];
    snprintf(dd, sizeof dd, "%02d", c.day);
    snprintf(mm, sizeof mm, "%02d", c.month);
    snprintf(yy, sizeof yy, "%02d", static_cast<int>(((c.year % 100) + 100) % 100));
    const std::string day = kDays[c.weekday], month = kMonths[c.month - 1];
    return {std::to_string(c.day),
            dd,
            day.substr(0, 3),
            day,
            std::to_string(c.month),
            mm,
            month.substr(0, 3),
            month,
            yy,
            std::to_string(c.year)};
}

Values Current(int first) {
    Values v;
    for (size_t i = 0; i < 10; ++i) {
        const char *value = getenv(kNames[static_cast<size_t>(first) + i]);
        v[i] = value ? value : "(unset)";
    }
    return v;
}

time_t g_now;
time_t FixedClock() {
    return g_now;
}

// Local noon of a date: a day's advance may cross a summer-time change
// without changing the date.
time_t LocalNoon(int year, int month, int day) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Fixes the clock at 5 March 2016, noon, in a zone with summer time
// (it begins on 27 March), and restores clock, zone and QX_ADAYS.
class CmnDateTest : public testing::Test {
  protected:
    void SetUp() override {
        env_.Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        env_.Unset("QX_ADAYS");
        saved_clock_ = hc::cmn::DateClock;
        hc::cmn::DateClock = FixedClock;
        g_now = LocalNoon(2016, 3, 5);
    }
    void TearDown() override {
        hc::cmn::DateClock = saved_clock_;
        env_.Restore();
        tzset();
    }
    void SetAdvance(const char *adays) { env_.SetOrUnset("QX_ADAYS", adays); }

    time_t (*saved_clock_)(void) = nullptr;
    hctest::EnvGuard env_;
};

const Values kMarch5 = {"5", "05", "Sat", "Saturday", "3", "03", "Mar", "March", "16", "2016"};

TEST_F(CmnDateTest, FixedDateAndItsAdvances) {
    struct Row {
        const char *adays;  // nullptr: unset
        Values ahead;
    };
    // clang-format off
    const Row kRows[] = {
        {nullptr,  {"2", "02", "Sat", "Saturday", "4", "04", "Apr", "April", "16", "2016"}},
        {"28",     {"2", "02", "Sat", "Saturday", "4", "04", "Apr", "April", "16", "2016"}},
        {"0",      kMarch5},
        {"-1",     {"4", "04", "Fri", "Friday", "3", "03", "Mar", "March", "16", "2016"}},
        {"abc",    kMarch5},
        {"",       kMarch5},
        {"  +365", {"5", "05", "Sun", "Sunday", "3", "03", "Mar", "March", "17", "2017"}},
        {"-66x",   {"30", "30", "Wed", "Wednesday", "12", "12", "Dec", "December", "15", "2015"}},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.adays ? row.adays : "(unset)");
        SetAdvance(row.adays);
        CmnDateSetEnv();
        EXPECT_EQ(Current(0), kMarch5);
        EXPECT_EQ(Current(10), row.ahead);
    }
}

// Advances whose seconds do not fit 32 bits give their true date; a day
// count beyond the int range counts as INT_MAX or INT_MIN days.
TEST_F(CmnDateTest, HugeAdvancesGiveTheirTrueDate) {
    const long long base = DaysFromCivil(2016, 3, 5);
    ASSERT_EQ(Expected(CivilFromDays(base)), kMarch5);  // the oracle agrees with the table
    struct Row {
        const char *adays;
        long long days;
    };
    // clang-format off
    const Row kRows[] = {
        {"24855",        24855},       // still fits 32-bit seconds
        {"24856",        24856},       // the first that does not
        {"-24856",       -24856},
        {"100000",       100000},
        {"2147483647",   2147483647},
        {"99999999999",  2147483647},
        {"-2147483648",  -2147483648LL},
        {"-99999999999", -2147483648LL},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.adays);
        SetAdvance(row.adays);
        CmnDateSetEnv();
        const Civil c = CivilFromDays(base + row.days);
        Values want = Expected(c);
        Values got = Current(10);
        if (c.year < 0) {
            // Below year 0 only the day, the month and their names are compared.
            for (size_t i : {size_t{8}, size_t{9}}) want[i] = got[i];
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(Current(0), kMarch5);
    }
}

TEST_F(CmnDateTest, SecondCallReplacesEveryVariableOnce) {
    CmnDateSetEnv();
    g_now = LocalNoon(1999, 12, 31);
    SetAdvance("1");
    CmnDateSetEnv();
    EXPECT_EQ(Current(0),
              (Values{"31", "31", "Fri", "Friday", "12", "12", "Dec", "December", "99", "1999"}));
    EXPECT_EQ(Current(10),
              (Values{"1", "01", "Sat", "Saturday", "1", "01", "Jan", "January", "00", "2000"}));
    for (const char *name : kNames) {
        const std::string prefix = std::string(name) + "=";
        int count = 0;
        for (char **e = environ; *e != nullptr; ++e)
            count += strncmp(*e, prefix.c_str(), prefix.size()) == 0;
        EXPECT_EQ(count, 1) << name;
    }
}

// Every entry of the environment is read whole after each call: under the
// sanitizer build an entry that was freed while still referred to is caught.
size_t WalkEnvironment() {
    size_t total = 0;
    for (char **e = environ; *e != nullptr; ++e) total += strlen(*e);
    return total;
}

TEST_F(CmnDateTest, ManyCallsLeakNothingAndKeepTheEnvironmentSound) {
    const long long base = DaysFromCivil(2016, 3, 5);
    CmnDateSetEnv();  // the first call creates the entries that later calls replace
    hctest::AllocSeam::StartCounting();
    for (int i = 0; i < 300; ++i) {
        g_now = LocalNoon(2016, 3, 5) + static_cast<time_t>(i) * 37 * 86400;
        const std::string adays = std::to_string(i - 150);
        SetAdvance(adays.c_str());
        CmnDateSetEnv();
        EXPECT_GT(WalkEnvironment(), 0u);
        const Civil today = CivilFromDays(base + 37LL * i);
        const Civil ahead = CivilFromDays(base + 37LL * i + (i - 150));
        ASSERT_EQ(Current(0), Expected(today)) << i;
        ASSERT_EQ(Current(10), Expected(ahead)) << i;
    }
    EXPECT_EQ(hctest::AllocSeam::Live(), 0) << "each call frees what the one before made";
    hctest::AllocSeam::Disarm();
}

TEST_F(CmnDateTest, ForeignChangesToTheVariablesAreHarmless) {
    CmnDateSetEnv();
    static char foreign[] = "D_M=foreign";
    setenv("D_MM", "elsewhere", 1);
    unsetenv("DA_D");
    putenv(foreign);
    CmnDateSetEnv();
    WalkEnvironment();
    EXPECT_EQ(Current(0), kMarch5);
    EXPECT_STREQ(foreign, "D_M=foreign");  // a text the module does not own is left alone
    unsetenv("D_YYYY");
    CmnDateSetEnv();
    WalkEnvironment();
    EXPECT_EQ(Current(0), kMarch5);
}

TEST_F(CmnDateTest, ChildProcessSeesAllTwentyValues) {
    SetAdvance("-1");
    CmnDateSetEnv();
    FILE *p = popen("env", "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::vector<std::string>> seen;
    char line[4096];
    while (fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        const size_t eq = s.find('=');
        if (eq != std::string::npos) seen[s.substr(0, eq)].push_back(s.substr(eq + 1));
    }
    ASSERT_EQ(pclose(p), 0);
    const Values yesterday = {"4", "04", "Fri", "Friday", "3", "03", "Mar", "March", "16", "2016"};
    for (size_t i = 0; i < 20; ++i) {
        const std::string &want = i < 10 ? kMarch5[i] : yesterday[i - 10];
        EXPECT_EQ(seen[kNames[i]], std::vector<std::string>{want}) << kNames[i];
    }
}

TEST_F(CmnDateTest, RunningOutOfMemoryTakesThePanicExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            hctest::AllocSeam::FailNth(1);
            CmnDateSetEnv();
        },
        "Panic in line [0-9]+ of file cmninfo: Out of memory");
}

}  // namespace
